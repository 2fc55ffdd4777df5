// The buffered, decrypting reader over the entry's compressed data, and the
// stored copy.
#pragma once

#include "common/SFXwin.h"

constexpr DWORD InputBufferSize = 32768;
// One read and one write of the stored copy: an eighth of the calls that
// 32 KB takes, and a tenth less time on a large stored entry; larger chunks
// gained nothing more (1 MB lost under Wine), and even at 5 MB/s one chunk
// takes about one pump interval of the window (50 ms).
constexpr DWORD StoredChunkSize = 256 * 1024;

extern BYTE* InputBuffer;  // allocated by Inflate for one deflated entry
extern DWORD InputCount;
extern WORD InputIndex;

int NextInputByte();     // 0..255, or -1 when the entry's data is used up
int ReadBufferedByte();  // only NextInputByte calls this
void CopyStored();       // method 0: archive to OutputHandle in chunks of StoredChunkSize
// Writes count bytes to OutputHandle; false, with WriteError set, when they
// did not all reach the file.
bool WriteOutput(const BYTE* bytes, DWORD count);

// The extraction driver's (extract/), called after every piece written to
// OutputHandle (each chunk of the stored copy, each window flush): it keeps
// the window answering, and once a stop was asked it ends the entry's data
// (RemainingCompressed = 0), so both decoders finish at once.
void OutputWritten();
