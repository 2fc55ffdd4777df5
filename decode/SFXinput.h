// The buffered, decrypting reader over the entry's compressed data, and the
// stored copy.
#pragma once

#include "common/SFXwin.h"

constexpr DWORD InputBufferSize = 32768;

extern BYTE* InputBuffer;  // allocated by Inflate for one deflated entry
extern DWORD InputCount;
extern WORD InputIndex;

int NextInputByte();     // 0..255, or -1 when the entry's data is used up
int ReadBufferedByte();  // only NextInputByte calls this
void CopyStored();       // method 0: archive to OutputHandle in chunks of 32 KB

// The extraction driver's (extract/), called after every piece written to
// OutputHandle (each chunk of the stored copy, each window flush): it keeps
// the window answering, and once a stop was asked it ends the entry's data
// (RemainingCompressed = 0), so both decoders finish at once.
void OutputWritten();
