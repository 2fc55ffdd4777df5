// Start-up, shutdown, the option header and the default folder.
#pragma once

#include "common/SFXwin.h"

// Program entry: no arguments, never returns; the process ends in Shutdown.
extern "C" void SFX();

// Positions ArchiveHandle (method 0 begin, 1 current, 2 end) and remembers the
// result in LastSeekPos, which it also returns (0xFFFFFFFF when it failed).
DWORD SeekArchive(LONG position, DWORD method);

// Releases everything start-up took and ends the process with exit code 0.
[[noreturn]] void Shutdown();

// Reads SfxHeader behind the stub image into the option settings; may end the
// process (bad signature, failed size check, declined start message).
void ParseOptionHeader();
void ArchiveSizeCheck();

// Turns DefaultDirText (registry reference, "><" marker or literal) into the
// folder the main dialog offers, in place.
void ResolveDefaultDir();
