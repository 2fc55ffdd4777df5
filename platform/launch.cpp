// Stand-in: ShellExecuteA and WinExec start nothing here; they record what
// they were asked, so tests can check the texts built for them.
#include "platform/launch.h"

namespace {
std::vector<StandinShellCall> shellCalls;
std::vector<StandinWinExecCall> winExecCalls;
std::vector<DWORD> versionQuerySizes;
DWORD platformFamily = VER_PLATFORM_WIN32_NT;
bool versionQueryFails = false;
UINT launchResult = 33;

std::string Text(LPCSTR text) { return text ? text : "<null>"; }
}  // namespace

const std::vector<StandinShellCall>& StandinShellCalls() { return shellCalls; }
const std::vector<StandinWinExecCall>& StandinWinExecCalls() { return winExecCalls; }
const std::vector<DWORD>& StandinVersionQuerySizes() { return versionQuerySizes; }

void StandinSetPlatformFamily(DWORD platformId) { platformFamily = platformId; }
void StandinFailVersionQuery(bool fail) { versionQueryFails = fail; }
void StandinSetLaunchResult(UINT result) { launchResult = result; }

void StandinResetShortPaths();

void StandinResetLaunch() {
  shellCalls.clear();
  winExecCalls.clear();
  versionQuerySizes.clear();
  platformFamily = VER_PLATFORM_WIN32_NT;
  versionQueryFails = false;
  launchResult = 33;
  StandinResetShortPaths();
}

HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                               LPCSTR directory, INT show) {
  shellCalls.push_back({owner, Text(verb), Text(file), Text(parameters), Text(directory), show});
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(launchResult));
}

UINT WINAPI WinExec(LPCSTR commandLine, UINT show) {
  winExecCalls.push_back({Text(commandLine), show});
  return launchResult;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  versionQuerySizes.push_back(info->dwOSVersionInfoSize);
  if (versionQueryFails || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
  info->dwMajorVersion = platformFamily == VER_PLATFORM_WIN32_NT ? 5 : 4;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 0;
  info->dwPlatformId = platformFamily;
  info->szCSDVersion[0] = 0;
  return TRUE;
}
