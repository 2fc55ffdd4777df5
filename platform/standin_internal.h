// What the stand-in's own sources share with each other.
#pragma once

#include <string>

#include "platform/win32.h"

struct StandinHandle {
  enum Kind { File, Find, Process, Closed } kind;
  int fd;
  std::string posixPath;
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
bool StandinCloseFails();
