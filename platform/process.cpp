// Stand-in: heap, process end, module file.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/standin.h"

namespace {
jmp_buf* runningProgram = nullptr;
int exitCode = 0;
std::string moduleFile;
char processHeap;  // any address serves as the heap's handle
}  // namespace

HANDLE WINAPI GetProcessHeap(void) { return &processHeap; }

LPVOID WINAPI HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
  void* block = (flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
  return block;
}

BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID block) {
  free(block);
  return TRUE;
}

void WINAPI ExitProcess(UINT code) {
  if (runningProgram) {
    exitCode = static_cast<int>(code);
    longjmp(*runningProgram, 1);
  }
  fflush(stdout);
  exit(static_cast<int>(code));
}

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

HMODULE WINAPI GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(&processHeap + 1); }

void StandinSetModuleFile(const std::string& windowsPath) { moduleFile = windowsPath; }

DWORD WINAPI GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  if (size == 0) return 0;
  std::u16string wide = StandinWide(moduleFile);
  DWORD n = static_cast<DWORD>(wide.size());
  if (n >= size) n = size - 1;  // Win32 truncates and terminates
  wide.copy(buffer, n);
  buffer[n] = 0;
  return n;
}
