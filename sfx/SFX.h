// Start-up, shutdown, the option header and the default folder.
#pragma once

#include "common/SFXwin.h"

// Program entry: no arguments, never returns; the process ends in Shutdown.
extern "C" void SFX();

// Positions ArchiveHandle and remembers the new position in LastSeekPos, which
// it also returns. Method 0 (from the beginning) takes an unsigned position up
// to 4 GiB - 1; methods 1 (from the current position) and 2 (from the end)
// take a signed distance. SeekFailed when it failed; that is also the
// position 4 GiB - 1, the end of the largest file positions can describe,
// where nothing is left to read: callers take both for the end.
DWORD SeekArchive(DWORD position, DWORD method);
constexpr DWORD SeekFailed = 0xFFFFFFFF;

// Releases everything start-up took and ends the process with ExitCode.
[[noreturn]] void Shutdown();

// Reads SfxHeader behind the stub image into the option settings; may end the
// process (bad signature, failed size check, declined start message).
void ParseOptionHeader();
void ArchiveSizeCheck(const DWORD certificateTable[2]);

// Turns DefaultDirText (registry reference, "><" marker or literal) into the
// folder the main dialog offers, in place.
void ResolveDefaultDir();

// The command line (SFXargs.cpp): ReadCommandLine takes it into the settings
// first thing; ParseSwitches is its pure part. ApplySwitches, once the
// header is read, lets them change its settings, forgets them when the
// header forbids switches, or shows the usage box and ends the program.
void ReadCommandLine();
bool ParseSwitches(const char* line);  // false: a switch it does not know
void ApplySwitches();

// The header's extra record, behind the four texts and within HeaderSize:
// "TSXO", a length byte n >= 1, then n bytes, the first of them these bits.
// A header without it (or older stubs, which never read there) means all clear.
constexpr char ExtraRecordTag[] = "TSXO";
enum : BYTE { ExtraWait = 0x01, ExtraTemporary = 0x02, ExtraNoSwitches = 0x04 };
