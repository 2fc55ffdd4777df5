// The stand-in's shell opening, command start, version query and 8.3 names:
// every call is recorded with its exact texts, for tests.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

struct StandinShellCall {
  HWND owner;
  std::string verb, file, parameters, directory;  // a null pointer records as "<null>"
  INT show;
};
struct StandinWinExecCall {
  std::string commandLine;
  UINT show;
};

const std::vector<StandinShellCall>& StandinShellCalls();
const std::vector<StandinWinExecCall>& StandinWinExecCalls();
// The size field of each record handed to GetVersionExA, in call order.
const std::vector<DWORD>& StandinVersionQuerySizes();

// The platform family GetVersionExA reports (default 2, the NT family).
void StandinSetPlatformFamily(DWORD platformId);
void StandinFailVersionQuery(bool fail);
// What GetSystemDirectoryA and GetWindowsDirectoryA answer (default
// C:\Windows\System32 and C:\Windows); an empty text makes the call fail.
void StandinSetSystemFolders(const std::string& system, const std::string& windows);
// What ShellExecuteA and WinExec answer (default 33: started).
void StandinSetLaunchResult(UINT result);

// Gives an existing path a short form (Windows paths, matched exactly).
// Paths without one are their own short form.
void StandinSetShortPath(const std::string& longPath, const std::string& shortPath);

void StandinResetLaunch();
