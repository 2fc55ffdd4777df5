// What the stand-in's own sources share with each other.
#pragma once

#include <string>

#include "platform/win32.h"

struct StandinHandle {
  enum Kind { File, Find, Closed } kind;
  int fd;
  std::string posixPath;
};

StandinHandle* StandinFileHandle(HANDLE file);  // null unless an open file
void StandinSetLastError(DWORD error);

// Fault injection for tests (platform/faults.cpp).
DWORD StandinWriteLimit(StandinHandle* handle);  // most bytes one WriteFile writes
bool StandinCloseFails();
