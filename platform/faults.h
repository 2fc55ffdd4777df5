// Faults tests can switch on in the stand-in.
#pragma once

#include "platform/win32.h"

// Every WriteFile writes at most this much and still reports success: a
// short write that only the count shows.
void StandinLimitWrites(DWORD bytesPerWrite);
// Once `bytes` more bytes have been written (all files together), a write
// that does not fit writes nothing and fails with `error`: ERROR_DISK_FULL
// for a full disk, any other code for another failure.
void StandinFailWritesAfter(uint64_t bytes, DWORD error);
void StandinFailCloses(bool fail);             // CloseHandle answers FALSE
void StandinFailMoves(DWORD error);            // MoveFileExW fails with this error (0: no fault)
// Writes of nothing but zero bytes leave a hole instead (the file reads the
// same and takes no room): outputs of gigabytes without the disk.
void StandinSparseZeroWrites(bool sparse);
void StandinClearFaults();
