// Stand-in: ShellExecuteW and CreateProcessW start nothing here; they record
// what they were asked, so tests can check the texts built for them. The system
// and Windows folders are texts the tests choose.
#include "platform/launch.h"

#include "platform/standin.h"
#include "platform/standin_internal.h"

namespace {
// Each ShellExecuteW or ShellExecuteExW call appends one record here, in call order.
// StandinResetLaunch empties this and the other two logs.
std::vector<StandinShellCall> shellCalls;
std::vector<StandinProcessCall> processCalls;
std::vector<DWORD> versionQuerySizes;
DWORD platformFamily = VER_PLATFORM_WIN32_NT;
bool versionQueryFails = false;
// 33 lets a launch succeed. A value of 32 or less makes ShellExecuteExW and CreateProcessW fail
// with it as the last error. ShellExecuteW returns it as its instance value either way.
UINT launchResult = 33;
DWORD launchExitCode = 0;
int processWaits = 0;
std::string commandLine;
bool commandLineSet = false;
// Owns the text GetCommandLineW hands out, so the returned pointer stays usable until the next
// call rebuilds it.
std::u16string wideCommandLine;
const char* const DefaultSystemFolder = "C:\\Windows\\System32";
const char* const DefaultWindowsFolder = "C:\\Windows";
// Changed only by StandinSetSystemFolders. The reset puts both back to the defaults above.
std::string systemFolder = DefaultSystemFolder, windowsFolder = DefaultWindowsFolder;

// As Win32 answers: the length without the NUL, or the size needed (NUL
// included) when the buffer is too small, or 0 when the call fails.
UINT FolderAnswer(const std::string& folder, LPWSTR buffer, UINT size) {
  return folder.empty() ? 0 : StandinAnswerWide(folder, size, buffer);
}

// A null pointer records as "<null>", so a test can tell null from an empty text.
std::string Text(LPCWSTR text) { return text ? StandinUtf8(text) : "<null>"; }
}  // namespace

const std::vector<StandinShellCall>& StandinShellCalls() { return shellCalls; }
const std::vector<StandinProcessCall>& StandinProcessCalls() { return processCalls; }
const std::vector<DWORD>& StandinVersionQuerySizes() { return versionQuerySizes; }

void StandinSetPlatformFamily(DWORD platformId) { platformFamily = platformId; }
void StandinFailVersionQuery(bool fail) { versionQueryFails = fail; }
void StandinSetLaunchResult(UINT result) { launchResult = result; }
void StandinSetLaunchExitCode(DWORD code) { launchExitCode = code; }
int StandinProcessWaits() { return processWaits; }
void StandinSetCommandLine(const std::string& line) {
  commandLine = line;
  commandLineSet = true;
}

LPWSTR WINAPI GetCommandLineW(void) {
  WCHAR module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  // GetModuleFileNameW runs, and is logged among the loader calls, even when a test has set the
  // command line.
  wideCommandLine = commandLineSet ? StandinWide(commandLine) : u"\"" + std::u16string(module) + u"\"";
  return &wideCommandLine[0];
}

namespace {
// The handle copies launchExitCode at start, so a later StandinSetLaunchExitCode does not change a
// process already started. An fd of -1 marks that it has no descriptor.
HANDLE NewProcess() { return new StandinHandle{StandinHandle::Process, -1, std::string(), 0, launchExitCode, {}}; }
}  // namespace

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD) {
  auto* handle = static_cast<StandinHandle*>(object);
  // There is no real process, so a Process handle is finished at once. Only such waits are
  // counted. Null or another kind answers WAIT_FAILED without counting.
  if (!handle || handle->kind != StandinHandle::Process) return 0xFFFFFFFFu;  // WAIT_FAILED
  ++processWaits;
  return WAIT_OBJECT_0;
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto* handle = static_cast<StandinHandle*>(process);
  // exitCode is written without a check, so the caller must pass a valid pointer.
  if (!handle || handle->kind != StandinHandle::Process) return FALSE;
  *exitCode = handle->exitCode;
  return TRUE;
}
void StandinSetSystemFolders(const std::string& system, const std::string& windows) {
  systemFolder = system;
  windowsFolder = windows;
}

UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) { return FolderAnswer(systemFolder, buffer, size); }
UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return FolderAnswer(windowsFolder, buffer, size); }

void StandinResetShortPaths();

// commandLine keeps its text, but clearing commandLineSet makes GetCommandLineW ignore it again.
// The short-path table is cleared here too.
void StandinResetLaunch() {
  shellCalls.clear();
  processCalls.clear();
  versionQuerySizes.clear();
  platformFamily = VER_PLATFORM_WIN32_NT;
  versionQueryFails = false;
  launchResult = 33;
  launchExitCode = 0;
  processWaits = 0;
  commandLineSet = false;
  StandinSetSystemFolders(DefaultSystemFolder, DefaultWindowsFolder);
  StandinResetShortPaths();
}

HINSTANCE WINAPI ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                               LPCWSTR directory, INT show) {
  shellCalls.push_back({owner, Text(verb), Text(file), Text(parameters), Text(directory), show});
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(launchResult));
}

BOOL WINAPI ShellExecuteExW(LPSHELLEXECUTEINFOW info) {
  shellCalls.push_back({info->hwnd, Text(info->lpVerb), Text(info->lpFile), Text(info->lpParameters),
                        Text(info->lpDirectory), info->nShow});
  // Cleared first, so a failing call, or one without SEE_MASK_NOCLOSEPROCESS, leaves no handle
  // behind.
  info->hProcess = nullptr;
  if (launchResult <= 32) {
    // A result of 0 is reported as error 2, so a failure never leaves 0 as the last error.
    StandinSetLastError(launchResult ? launchResult : 2);
    return FALSE;
  }
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = NewProcess();
  return TRUE;
}

BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process) {
  // The check runs before recording, so calls rejected here leave no record. Calls that pass are
  // recorded even when launchResult then makes them fail.
  if (application || !commandLine || !startup || !process || startup->cb != sizeof(STARTUPINFOW)) {
    StandinSetLastError(87);  // ERROR_INVALID_PARAMETER: the stand-in knows only the command-line form
    return FALSE;
  }
  // Without STARTF_USESHOWWINDOW in dwFlags, the record shows 5, whatever wShowWindow holds.
  processCalls.push_back({Text(commandLine), startup->dwFlags & STARTF_USESHOWWINDOW ? startup->wShowWindow : 5u});
  if (launchResult <= 32) {
    StandinSetLastError(launchResult ? launchResult : 2);
    return FALSE;
  }
  // The process and the thread each get a separate Process handle. CloseHandle deletes each one.
  for (HANDLE* handle : {&process->hProcess, &process->hThread}) *handle = NewProcess();
  process->dwProcessId = process->dwThreadId = 4242;
  return TRUE;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  versionQuerySizes.push_back(info->dwOSVersionInfoSize);
  // The size is logged before this test. A record whose size differs from OSVERSIONINFOA, such as
  // an extended one, fails.
  if (versionQueryFails || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
  // The NT family answers 5.0; any other family answers 4.0.
  info->dwMajorVersion = platformFamily == VER_PLATFORM_WIN32_NT ? 5 : 4;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 0;
  info->dwPlatformId = platformFamily;
  info->szCSDVersion[0] = 0;
  return TRUE;
}
