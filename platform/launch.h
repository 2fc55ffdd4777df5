// The stand-in's shell opening, process start, version query and 8.3 names:
// every call is recorded with its exact texts (in UTF-8), for tests.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

struct StandinShellCall {
  HWND owner;
  std::string verb, file, parameters, directory;  // a null pointer records as "<null>"
  INT show;
};
struct StandinProcessCall {
  std::string commandLine;
  UINT show;  // wShowWindow, when STARTF_USESHOWWINDOW was given; else SW_SHOW
};

const std::vector<StandinShellCall>& StandinShellCalls();
const std::vector<StandinProcessCall>& StandinProcessCalls();
// The size field of each record handed to GetVersionExA, in call order.
const std::vector<DWORD>& StandinVersionQuerySizes();

// The platform family GetVersionExA reports (default 2, the NT family).
void StandinSetPlatformFamily(DWORD platformId);
void StandinFailVersionQuery(bool fail);
// What GetSystemDirectoryW and GetWindowsDirectoryW answer (UTF-8; default
// C:\Windows\System32 and C:\Windows); an empty text makes the call fail.
void StandinSetSystemFolders(const std::string& system, const std::string& windows);
// Whether a launch starts (default 33: started); ShellExecuteExW and
// CreateProcessW fail for any result of 32 or less.
void StandinSetLaunchResult(UINT result);
// The exit code a started process ends with (default 0), and how often the
// program waited for one.
void StandinSetLaunchExitCode(DWORD code);
int StandinProcessWaits();
// What GetCommandLineW answers (default: the module file, quoted).
void StandinSetCommandLine(const std::string& line);

// Gives an existing path a short form (Windows paths, matched exactly).
// Paths without one are their own short form.
void StandinSetShortPath(const std::string& longPath, const std::string& shortPath);

void StandinResetLaunch();
