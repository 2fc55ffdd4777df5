// The local entry reader: one ZIP local file header at a time, read into
// EntryHeader exactly as it lies in the file (30 bytes, little-endian).
//
// Format notes:
// - A header starts 50 4B 03 04 (LocalHeaderSignature, set by each walk so the
//   bytes never stand in the image) or, from some writers, 00 00 00 50.
// - 50 4B 07 08 starts a 16-byte data descriptor (signature, CRC, sizes) that
//   may stand between one entry's data and the next header; it is stepped over.
// - Anything else, a header cut short included, is not an entry: the walk ends.
// - The name is UTF-8 when flag bit 11 is set. Without it, an Info-ZIP Unicode
//   Path extra field (ID 0x7075: version 1, the CRC-32 of the header's name,
//   the name in UTF-8) gives the name when its CRC-32 matches the header's
//   name, which older readers see; otherwise the name is in the ANSI code page.
#include "extract/SFXwalk.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"
#include "sfx/SFX.h"

namespace {
constexpr DWORD OtherHeaderSignature = 0x50000000;
constexpr WORD UnicodePathId = 0x7075;
constexpr DWORD UnicodePathVersion = 1;
constexpr DWORD UnicodePathFixed = 5;  // version byte and CRC-32 before the name

// A UTF-8 name the walk can take: valid, not empty, and short enough.
bool UsableUtf8(const char* name) {
  int units = Utf8Units(name);
  return units > 0 && units <= NameUnitsMax;
}

// Looks through the extra field (the file at its start) for the Unicode Path
// field; true, with its name in `name`, when it is of version 1 and the
// CRC-32 it holds is `nameCrc`, the header's name's. Only the first
// ExtraWindow bytes of the extra field are read, behind the name in its
// buffer: writers put the field among a few small records. Every record is
// stepped over by its own length; one that runs past what was read ends the
// search. A name longer than the buffer is given as an empty one, which the
// walk refuses.
bool ReadUnicodePath(DWORD nameCrc, char* name) {
  BYTE* extra = reinterpret_cast<BYTE*>(name + NameBufferSize);
  DWORD got = 0;
  ReadFile(ArchiveHandle, extra, EntryHeader.ExtraLength < ExtraWindow ? EntryHeader.ExtraLength : ExtraWindow,
           &got, nullptr);
  for (DWORD at = 0; got - at >= 4;) {
    const BYTE* record = extra + at;
    DWORD size = record[2] | record[3] << 8;
    at += 4;
    if (size > got - at) return false;
    if ((record[0] | record[1] << 8) == UnicodePathId) {
      const BYTE* field = record + 4;
      if (size < UnicodePathFixed) return false;
      DWORD crc = field[1] | field[2] << 8 | field[3] << 16 | static_cast<DWORD>(field[4]) << 24;
      if (field[0] != UnicodePathVersion || crc != nameCrc) return false;
      size -= UnicodePathFixed;
      TextFromBuffer(field + UnicodePathFixed, static_cast<WORD>(size < NameBufferSize ? size : 0), name);
      return true;
    }
    at += size;
  }
  return false;
}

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

bool DecodeEntryName(char* name, DWORD got) {
  if (EntryHeader.NameLength >= NameBufferSize) return false;  // only part of it was read
  if (EntryHeader.Flags & FlagUtf8Name) return UsableUtf8(name);
  DWORD crc = 0xFFFFFFFF;
  UpdateCrcBuffer(reinterpret_cast<const BYTE*>(name), static_cast<LONG>(got), crc);
  if (ReadUnicodePath(crc ^ 0xFFFFFFFF, name)) return UsableUtf8(name);
  AnsiToUtf8(name, NameBufferSize);
  return name[0] && TextUnits(name) <= NameUnitsMax;
}

void TextFromBuffer(const BYTE* bytes, WORD length, char* out) {
  memmove(out, bytes, length);  // callers may make the text in place
  out[length] = 0;
}
