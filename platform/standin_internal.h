// What the stand-in's own sources share with each other.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/win32.h"

struct StandinHandle {
  enum Kind { File, Find, Closed } kind;
  int fd;
  std::string posixPath;
  int64_t sparseEnd = 0;  // end of the last hole a sparse zero write left, made real at the close
};

StandinHandle* StandinFileHandle(HANDLE file);  // null unless an open file
void StandinSetLastError(DWORD error);

// Fault injection for tests (platform/faults.cpp).
DWORD StandinWriteLimit(StandinHandle* handle);  // most bytes one WriteFile writes
// Takes room for a write of `bytes`: 0, or the error the write fails with.
DWORD StandinTakeWriteRoom(DWORD bytes);
bool StandinSparseZeros();  // all-zero writes leave holes
bool StandinCloseFails();
DWORD StandinMoveError();  // 0, or the error MoveFileExA fails with
