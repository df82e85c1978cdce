#pragma once
// The link library keeps its state in process-wide globals (registries, devCfg_mem, Glb_RxBuf,
// the reply counters' companions); tests that share a program start each from the same blank.
#include <cstring>

#include "link/Vornet_lib.h"

namespace vtest {

inline void resetLibraryState() {
  Cls_devices();
  Del_deviceList();
  Remove_usrBrowseList();
  std::memset(devCfg_mem, 0, sizeof devCfg_mem);
  std::memset(&ThisDevice_mem, 0, sizeof ThisDevice_mem);
  std::memset(Glb_RxBuf, 0, sizeof Glb_RxBuf);
  Glb_RxLen = 0;
  expectUsrNdx = 0;
  FW_Client_Ack = 0;
}

}  // namespace vtest
