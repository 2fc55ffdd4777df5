// Stand-in: heap, process end, module file, and the loader's calls that set
// the DLL search (recorded in order with the module calls, for tests).
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/standin.h"

namespace {
// Points at the innermost StandinRunProgram's jump target. It is null outside any run, and then
// ExitProcess really ends the process.
jmp_buf* runningProgram = nullptr;
int exitCode = 0;
std::string moduleFile;
// Only its address matters. GetModuleHandleA answers the address one past it, a non-null value
// distinct from the heap handle.
char processHeap;  // any address serves as the heap's handle
std::vector<std::string> loaderCalls;
// Chosen by StandinSetDllSearchCalls. The two have-flags decide what GetProcAddress finds; the
// third decides what SetDefaultDllDirectories returns.
bool haveSetDefaultDllDirectories = true, haveSetDllDirectory = true, setDefaultSucceeds = true;

std::string Text(LPCSTR text) { return text ? text : "<null>"; }

BOOL WINAPI SetDefaultDllDirectories(DWORD flags) {
  char call[48];
  // Logs the flags as eight hex digits: flags 0x800 logs "SetDefaultDllDirectories(00000800)".
  snprintf(call, sizeof call, "SetDefaultDllDirectories(%08X)", static_cast<unsigned>(flags));
  loaderCalls.push_back(call);
  return setDefaultSucceeds;
}

BOOL WINAPI SetDllDirectoryA(LPCSTR folder) {
  loaderCalls.push_back("SetDllDirectoryA(" + Text(folder) + ")");
  return TRUE;
}
}  // namespace

void StandinSetDllSearchCalls(bool setDefaultDllDirectories, bool setDllDirectory, bool defaultSucceeds) {
  haveSetDefaultDllDirectories = setDefaultDllDirectories;
  haveSetDllDirectory = setDllDirectory;
  setDefaultSucceeds = defaultSucceeds;
}

const std::vector<std::string>& StandinLoaderCalls() { return loaderCalls; }

void StandinResetLoader() {
  loaderCalls.clear();
  StandinSetDllSearchCalls(true, true, true);
}

// Every lookup is logged first, a null name included. Only these two names resolve, each only
// while enabled, and each to the local recorder above.
FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR name) {
  loaderCalls.push_back("GetProcAddress(" + Text(name) + ")");
  if (!name) return nullptr;
  if (haveSetDefaultDllDirectories && strcmp(name, "SetDefaultDllDirectories") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(SetDefaultDllDirectories));
  if (haveSetDllDirectory && strcmp(name, "SetDllDirectoryA") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(SetDllDirectoryA));
  return nullptr;
}

HANDLE WINAPI GetProcessHeap(void) { return &processHeap; }

DWORD WINAPI GetCurrentProcessId(void) { return 4711; }

LPVOID WINAPI HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
  // A request for zero bytes asks for one, so a successful zero-size allocation still returns a
  // distinct block.
  void* block = (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  return block;
}

BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID block) {
  free(block);
  return TRUE;
}

// Inside a run, the code is stored and control jumps back to the setjmp in StandinRunProgram.
// Outside one, stdout is flushed before the real exit.
void WINAPI ExitProcess(UINT code) {
  if (runningProgram) {
    exitCode = static_cast<int>(code);
    longjmp(*runningProgram, 1);
  }
  fflush(stdout);
  exit(static_cast<int>(code));
}

// Returns -1 when body returns normally, or the ExitProcess code (ExitProcess(3) gives 3). The
// outer target is saved and restored, so runs can nest.
int StandinRunProgram(const std::function<void()>& body) {
  jmp_buf here;
  jmp_buf* outer = runningProgram;
  runningProgram = &here;
  int result = -1;
  if (setjmp(here) == 0) {
    body();
  } else {
    result = exitCode;
  }
  runningProgram = outer;
  return result;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  loaderCalls.push_back("GetModuleHandleA(" + Text(name) + ")");
  return reinterpret_cast<HMODULE>(&processHeap + 1);
}

void StandinSetModuleFile(const std::string& windowsPath) { moduleFile = windowsPath; }

// Size 0 writes nothing. Otherwise the name is cut to fit with its NUL. "Z:\a.exe" with size 5
// copies "Z:\a" and returns 4.
DWORD WINAPI GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  loaderCalls.push_back("GetModuleFileNameW");
  if (size == 0) return 0;
  std::u16string wide = StandinWide(moduleFile);
  DWORD n = static_cast<DWORD>(wide.size());
  if (n >= size) n = size - 1;  // Win32 truncates and terminates
  wide.copy(buffer, n);
  buffer[n] = 0;
  return n;
}
