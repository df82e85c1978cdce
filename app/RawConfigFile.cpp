/*
 * Copies devCfg_mem into a Configuration of equal size, checked at compile time, for
 * writeRecordFile to store.
 */
#include "app/RawConfigFile.h"

#include <cstring>

#include "config/RecordFile.h"
#include "link/Vornet_lib.h"

bool writeRawConfigFile(const std::string& path) {
  static_assert(sizeof(Configuration) == sizeof devCfg_mem);
  Configuration record;
  std::memcpy(&record, devCfg_mem, sizeof record);
  return writeRecordFile(path, record);
}
