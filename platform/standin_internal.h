// What the stand-in's own sources share with each other.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

struct StandinHandle {
  enum Kind { File, Find, Process, Closed } kind;
  int fd;
  std::string posixPath;
  int64_t sparseEnd = 0;  // end of the last hole a sparse zero write left, made real at the close
  DWORD exitCode = 0;     // a process's
  std::vector<std::pair<std::string, DWORD>> listing;  // a find's names and attributes still to answer
};

StandinHandle* StandinFileHandle(HANDLE file);  // null unless an open file
void StandinSetLastError(DWORD error);

// The POSIX path of a wide Windows path.
std::string StandinPosixPathW(LPCWSTR windowsPath);
// Hands a UTF-8 text to a caller's buffer of `size` units as the W calls do:
// the length without the NUL, or the size needed when it does not fit.
DWORD StandinAnswerWide(const std::string& utf8, DWORD size, LPWSTR buffer);

// Fault injection for tests (platform/faults.cpp).
DWORD StandinWriteLimit(StandinHandle* handle);  // most bytes one WriteFile writes
// Takes room for a write of `bytes`: 0, or the error the write fails with.
DWORD StandinTakeWriteRoom(DWORD bytes);
bool StandinSparseZeros();  // all-zero writes leave holes
bool StandinCloseFails();
DWORD StandinMoveError();  // 0, or the error MoveFileExW fails with
