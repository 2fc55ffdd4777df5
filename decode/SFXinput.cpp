// The entry's compressed data as a byte source, and the stored copy.
// Reads never go past RemainingCompressed, so the next local header is never
// touched; encrypted entries are decrypted in place as each run is read, the
// key stream running on unbroken from the encryption header. The stored copy
// hands over to the driver's OutputWritten after every chunk it writes.
// Memory: InputBuffer (32 KB, owned by Inflate for one entry) and the chunk
// buffer of CopyStored (released on every way out).
#include "decode/SFXinput.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"
#include "decode/SFXcrypt.h"

BYTE* InputBuffer = nullptr;
DWORD InputCount = 0;
WORD InputIndex = 0;

static DWORD ChunkSize() {
  return RemainingCompressed < static_cast<LONG>(InputBufferSize) ? static_cast<DWORD>(RemainingCompressed)
                                                                  : InputBufferSize;
}

// One read of at most what is left of the entry, decrypted when it is
// encrypted. Answers the byte count read (0 when the read failed).
static DWORD ReadRun(BYTE* buffer) {
  DWORD got = 0;
  if (!ReadFile(ArchiveHandle, buffer, ChunkSize(), &got, nullptr)) got = 0;
  if (got > ChunkSize()) got = 0;  // a reader that claims more than asked is not trusted
  if (EntryHeader.Flags & FlagEncrypted) DecryptBlock(buffer, got);
  return got;
}

int ReadBufferedByte() {
  if (InputIndex >= InputCount) {
    InputCount = ReadRun(InputBuffer);
    InputIndex = 0;
  }
  if (InputCount == 0) {
    RemainingCompressed = 0;  // the data ended early: -1 from now on
    InputIndex = 0;
    return -1;
  }
  return InputBuffer[InputIndex++];
}

int NextInputByte() {
  if (RemainingCompressed <= 0) return -1;
  int r = ReadBufferedByte();
  if (r >= 0) --RemainingCompressed;
  return r;
}

void CopyStored() {
  if (RemainingCompressed <= 0) return;
  BYTE* chunk = static_cast<BYTE*>(SfxAlloc(ChunkSize()));
  do {
    DWORD got = ReadRun(chunk);
    if (got == 0) break;
    RemainingCompressed -= static_cast<LONG>(got);
    DWORD written = 0;
    WriteFile(OutputHandle, chunk, got, &written, nullptr);
    if (written > got) written = got;
    // Only what reached the file counts, so a short write fails the CRC.
    UpdateCrcBuffer(chunk, static_cast<LONG>(written), RunningCrc);
    OutputWritten();
  } while (RemainingCompressed > 0);
  SfxFree(chunk);
}
