// The buffers that the library shares with the program; zeroed at load, alive for the process.
#include "link/Vornet_lib.h"

alignas(8) unsigned char devCfg_mem[CONFIGURATION_SIZE] = {};
device_info ThisDevice_mem = {};
alignas(8) unsigned char Glb_RxBuf[2048] = {};
std::int32_t Glb_RxLen = 0;
std::int16_t expectUsrNdx = 0;
alignas(8) unsigned char TFTP_RxBuf[1024] = {};
int FW_Client_Ack = 0;
