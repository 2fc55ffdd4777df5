// The local entry reader: one ZIP local file header at a time, read into
// EntryHeader exactly as it lies in the file (30 bytes, little-endian).
//
// Format notes:
// - A header starts 50 4B 03 04 (LocalHeaderSignature, set by each walk so the
//   bytes never stand in the image) or, from some writers, 00 00 00 50.
// - 50 4B 07 08 starts a 16-byte data descriptor (signature, CRC, sizes) that
//   may stand between one entry's data and the next header; it is stepped over.
// - Anything else, a header cut short included, is not an entry: the walk ends.
#include "extract/SFXwalk.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "sfx/SFX.h"

namespace {
constexpr DWORD OtherHeaderSignature = 0x50000000;
constexpr DWORD DescriptorSize = 16;
// Writers put at most one descriptor between two entries; a longer run is
// no archive of ours.
constexpr int MaxDescriptorRun = 64;
}  // namespace

bool ReadLocalHeader() {
  for (int descriptors = 0; descriptors <= MaxDescriptorRun; ++descriptors) {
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
    if (signature != DataDescriptorSignature) return false;
    if (SeekArchive(LastSeekPos + DescriptorSize, FILE_BEGIN) == SeekFailed) return false;
  }
  return false;
}

void TextFromBuffer(const BYTE* bytes, WORD length, char* out) {
  memmove(out, bytes, length);  // callers may make the text in place
  out[length] = 0;
}
