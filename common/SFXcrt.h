// The few C library routines the stub uses. The Windows build links no C
// runtime, so common/SFXcrt.cpp supplies these there; the native build takes
// them from libc. Memory comes from the process heap in both builds.
#pragma once

#include <string.h>

#include "common/SFXwin.h"

// Both out of line: copied into each caller they took some 500 bytes more of
// the 32-bit image.
__attribute__((noinline)) inline void* SfxAlloc(DWORD bytes) {
  void* block = HeapAlloc(GetProcessHeap(), 0, bytes);
  if (!block) ExitProcess(1);  // out of memory is not handled: the process ends
  return block;
}

__attribute__((noinline)) inline void SfxFree(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}
