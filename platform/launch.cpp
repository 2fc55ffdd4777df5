// Stand-in: ShellExecuteA and WinExec start nothing here; they record what
// they were asked, so tests can check the texts built for them. The system
// and Windows folders are texts the tests choose.
#include "platform/launch.h"

namespace {
std::vector<StandinShellCall> shellCalls;
std::vector<StandinWinExecCall> winExecCalls;
std::vector<DWORD> versionQuerySizes;
DWORD platformFamily = VER_PLATFORM_WIN32_NT;
bool versionQueryFails = false;
UINT launchResult = 33;
const char* const DefaultSystemFolder = "C:\\Windows\\System32";
const char* const DefaultWindowsFolder = "C:\\Windows";
std::string systemFolder = DefaultSystemFolder, windowsFolder = DefaultWindowsFolder;

// As Win32 answers: the length without the NUL, or the size needed (NUL
// included) when the buffer is too small, or 0 when the call fails.
UINT FolderAnswer(const std::string& folder, LPSTR buffer, UINT size) {
  if (folder.empty()) return 0;
  if (folder.size() + 1 > size) return static_cast<UINT>(folder.size() + 1);
  folder.copy(buffer, folder.size());
  buffer[folder.size()] = 0;
  return static_cast<UINT>(folder.size());
}

std::string Text(LPCSTR text) { return text ? text : "<null>"; }
}  // namespace

const std::vector<StandinShellCall>& StandinShellCalls() { return shellCalls; }
const std::vector<StandinWinExecCall>& StandinWinExecCalls() { return winExecCalls; }
const std::vector<DWORD>& StandinVersionQuerySizes() { return versionQuerySizes; }

void StandinSetPlatformFamily(DWORD platformId) { platformFamily = platformId; }
void StandinFailVersionQuery(bool fail) { versionQueryFails = fail; }
void StandinSetLaunchResult(UINT result) { launchResult = result; }
void StandinSetSystemFolders(const std::string& system, const std::string& windows) {
  systemFolder = system;
  windowsFolder = windows;
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) { return FolderAnswer(systemFolder, buffer, size); }
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) { return FolderAnswer(windowsFolder, buffer, size); }

void StandinResetShortPaths();

void StandinResetLaunch() {
  shellCalls.clear();
  winExecCalls.clear();
  versionQuerySizes.clear();
  platformFamily = VER_PLATFORM_WIN32_NT;
  versionQueryFails = false;
  launchResult = 33;
  StandinSetSystemFolders(DefaultSystemFolder, DefaultWindowsFolder);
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
