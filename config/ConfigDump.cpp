#include "config/ConfigDump.h"

#include <cstdio>

int DumpConfiguration(Configuration record, const char* path) {
  (void)record;
  if (path == nullptr) return -2;
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return -2;
  return std::fclose(f) == 0 ? 1 : -3;
}
