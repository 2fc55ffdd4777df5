// The local entry reader: one ZIP local file header at a time, read into
// EntryHeader exactly as it lies in the file (30 bytes, little-endian).
//
// Format notes:
// - A header starts 50 4B 03 04 (LocalHeaderSignature, set by each walk so the
//   bytes never stand in the image) or, from some writers, 00 00 00 50.
// - 50 4B 07 08 starts a 16-byte data descriptor (signature, CRC, sizes) that
//   may stand between one entry's data and the next header; it is stepped
//   over, and so is a run of them however long, one after another (a loop, not
//   a recursion). A descriptor cut short by the end of the file ends the run.
// - Anything else, a header cut short included, is not an entry: the walk ends.
#include "extract/SFXwalk.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "sfx/SFX.h"

namespace {
constexpr DWORD OtherHeaderSignature = 0x50000000;
constexpr DWORD DescriptorSize = 16;
}  // namespace

bool ReadLocalHeader() {
  for (;;) {
    EntryHeader.Signature = 0;  // a read at the end of the file leaves no old signature
    DWORD got = 0;
    ReadFile(ArchiveHandle, &EntryHeader, sizeof EntryHeader, &got, nullptr);
    DWORD signature = EntryHeader.Signature;
    // A header cut short would mix new bytes with the previous entry's fields.
    if (got == sizeof EntryHeader &&
        (signature == LocalHeaderSignature || signature == OtherHeaderSignature)) {
      RemainingCompressed = EntryHeader.CompressedSize;
      return true;
    }
    RemainingCompressed = 0;
    // Each step moves 16 bytes on, so the run ends at the end of the file.
    if (signature != DataDescriptorSignature) return false;
    if (ArchiveSeekFailed(SeekArchive(LastSeekPos + DescriptorSize, FILE_BEGIN))) return false;
  }
}

void TextFromBuffer(const BYTE* bytes, WORD length, char* out) {
  memmove(out, bytes, length);  // callers may make the text in place
  out[length] = 0;
}
