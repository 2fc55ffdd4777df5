// The entry's compressed data as a byte source, the stored copy, and the one
// write to the output file that both decoders use.
// Reads never go past RemainingCompressed, so the next local header is never
// touched; encrypted entries are decrypted in place as each run is read, the
// key stream running on unbroken from the encryption header. The stored copy
// hands over to the driver's OutputWritten after every chunk it writes.
// Memory: InputBuffer (32 KB, owned by Inflate for one entry) and the chunk
// buffer of CopyStored (256 KB at most, released on every way out).
#include "decode/SFXinput.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"
#include "decode/SFXcrypt.h"

BYTE* InputBuffer = nullptr;
DWORD InputCount = 0;
WORD InputIndex = 0;

static DWORD RunSize(DWORD limit) { return RemainingCompressed < limit ? RemainingCompressed : limit; }

// One read of at most `limit` bytes and at most what is left of the entry,
// decrypted when it is encrypted. Answers the byte count read (0 when the
// read failed).
static DWORD ReadRun(BYTE* buffer, DWORD limit) {
  DWORD size = RunSize(limit);
  DWORD got = 0;
  if (!ReadFile(ArchiveHandle, buffer, size, &got, nullptr)) got = 0;
  if (got > size) got = 0;  // a reader that claims more than asked is not trusted
  if (EntryHeader.Flags & FlagEncrypted) DecryptBlock(buffer, got);
  return got;
}

int ReadBufferedByte() {
  if (InputIndex >= InputCount) {
    InputCount = ReadRun(InputBuffer, InputBufferSize);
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
  if (!RemainingCompressed) return -1;
  int r = ReadBufferedByte();
  if (r >= 0) --RemainingCompressed;
  return r;
}

bool WriteOutput(const BYTE* bytes, DWORD count) {
  DWORD written = 0;
  BOOL done = WriteFile(OutputHandle, bytes, count, &written, nullptr);
  if (done && written == count) return true;
  // A short write that claims success leaves no error code of its own: on a
  // disk file it means that the disk is full.
  WriteError = done ? ERROR_DISK_FULL : GetLastError();
  return false;
}

void CopyStored() {
  if (!RemainingCompressed) return;
  BYTE* chunk = static_cast<BYTE*>(SfxAlloc(RunSize(StoredChunkSize)));
  do {
    DWORD got = ReadRun(chunk, StoredChunkSize);
    if (got == 0) break;
    RemainingCompressed -= got;
    // Bytes that did not reach the file fail the entry: copying more is futile.
    if (!WriteOutput(chunk, got)) break;
    UpdateCrcBuffer(chunk, static_cast<LONG>(got), RunningCrc);
    OutputWritten();
  } while (RemainingCompressed);
  SfxFree(chunk);
}
