// The option header behind the stub image, the archive size check and the
// start message.
//
// SfxHeader, where the stub's PE image ends (see ReadImageLayout), little-endian:
//   0  "MPV"          signature
//   3  OptionFlags    see DecodeOptionFlags
//   4  reserved word  "U8" (Utf8TextsTag): the texts are UTF-8; any other
//                     value: they are in the ANSI code page
//   6  HeaderSize     whole header in bytes; the archive starts behind it
//   8  four counted texts (length byte, bytes): caption, default folder,
//      command, start message; then up to HeaderSize the extra record
//      (ExtraRecordTag, SFX.h) or padding, which is never read otherwise.
// Every read is checked for its count: a header cut short leaves empty fields
// (zero lengths, texts ending where the bytes ended), never stale bytes.
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "sfx/SFX.h"
#include "ui/Dialog.h"

namespace {

// Largest tail that can hold the end record: 22 fixed bytes, a comment of at
// most 65,535 bytes, plus one.
constexpr DWORD MaxEndRecordTail = 65558;
constexpr DWORD EndRecordFixedSize = 22;

// The stub's own PE headers tell where its image ends: at the furthest end of
// a section's raw data, behind which the option header starts. A signer pads
// the file with zeros to a multiple of 8 bytes, then appends its certificate
// table and names it in data directory 4 (file offset, size), behind the
// optional header's fixed part of 96 bytes (PE32) or 112 (PE32+).
constexpr DWORD PeHeaderPointer = 0x3C;
constexpr DWORD OptionalHeaderAt = 24;  // behind "PE\0\0" and the file header
constexpr DWORD SectionEntrySize = 40, RawSizeInSection = 16;
constexpr DWORD HeadersRead = 4096;  // the headers and section table lie in the first page
constexpr WORD Pe32Magic = 0x10B, Pe32PlusMagic = 0x20B;
constexpr DWORD Pe32CertificateEntry = 96 + 4 * 8, Pe32PlusCertificateEntry = 112 + 4 * 8;
constexpr DWORD MaxSignerPadding = 7;

// The end-record signature is 'P' 'K' 5 6; its last two bytes are read from
// here at run time (set by the size check) so the signature never stands in
// the image as a constant.
volatile BYTE EndRecordTag;

DWORD ReadArchive(void* to, DWORD count) {
  DWORD got = 0;
  if (!ReadFile(ArchiveHandle, to, count, &got, nullptr)) return 0;
  return got;
}

BYTE ReadLength() {
  BYTE length = 0;
  ReadArchive(&length, 1);
  return length;
}

// Reads a counted text into a TextBufferSize buffer and terminates it where
// the bytes actually read end; a text not marked UTF-8 becomes UTF-8 here
// (255 bytes of the ANSI code page take at most 765).
void ReadText(char* buffer, BYTE length, bool utf8) {
  DWORD got = length ? ReadArchive(buffer, length) : 0;
  buffer[got] = 0;
  if (!utf8) AnsiToUtf8(buffer, TextBufferSize);
}

[[noreturn]] void FailSizeCheck() {
  ExitCode = ExitArchiveUnreadable;
  TellUser(nullptr, SFX_MSG_BAD_SIZE, SFX_CAPTION_ERROR, MB_ICONERROR);
  Shutdown();
}

void DecodeOptionFlags(BYTE flags) {
  ShowRunCheckBox = flags & 0x01;
  KeepPendingOnRetry = flags & 0x02;
  HideOverwriteChoice = flags & 0x04;
  switch (flags & 0x18) {
    case 0x08: DefaultOverwriteId = 501; break;
    case 0x10: DefaultOverwriteId = 502; break;
    default: DefaultOverwriteId = 503; break;
  }
  CheckArchiveSize = !(flags & 0x20);
  AutoExtract = flags & 0x40;
  ShowFinishedMessage = !(flags & 0x80);
}

bool IsEndRecordAt(const BYTE* p) {
  BYTE tag = EndRecordTag;
  return p[0] == 'P' && p[1] == 'K' && p[2] == tag && p[3] == tag + 1;
}

DWORD Get32(const BYTE* p) {
  DWORD value;
  memcpy(&value, p, 4);
  return value;
}

// Where the image ends, from the headers in the file's first page; 0 when
// they are not a PE image's. Never looks beyond the bytes actually read.
// Fills in the certificate table's file offset and size on the way.
DWORD ReadImageLayout(DWORD table[2]) {
  BYTE* head = static_cast<BYTE*>(SfxAlloc(HeadersRead));
  SeekArchive(0, FILE_BEGIN);
  DWORD got = ReadArchive(head, HeadersRead);
  DWORD end = 0;
  DWORD pe = got > PeHeaderPointer + 4 ? Get32(head + PeHeaderPointer) : got;
  if (pe < got && got - pe > OptionalHeaderAt + Pe32PlusCertificateEntry + 8 &&
      Get32(head + pe) == ('P' | 'E' << 8)) {
    const BYTE* optional = head + pe + OptionalHeaderAt;
    DWORD sections = optional[-18] | optional[-17] << 8;
    DWORD optionalSize = optional[-4] | optional[-3] << 8;
    WORD magic = optional[0] | optional[1] << 8;
    DWORD entry = magic == Pe32Magic ? Pe32CertificateEntry : Pe32PlusCertificateEntry;
    DWORD sectionTable = pe + OptionalHeaderAt + optionalSize;
    if ((magic == Pe32Magic || magic == Pe32PlusMagic) && optionalSize >= entry + 8 && sections &&
        sectionTable + sections * SectionEntrySize <= got) {
      memcpy(table, optional + entry, 8);
      for (const BYTE* s = head + sectionTable; sections--; s += SectionEntrySize) {
        DWORD sectionEnd = Get32(s + RawSizeInSection) + Get32(s + RawSizeInSection + 4);
        if (sectionEnd > end) end = sectionEnd;
      }
    }
  }
  SfxFree(head);
  return end;
}

void ShowStartMessage() {
  BYTE kind = static_cast<BYTE>(StartMessageText[0]);
  UINT style = MB_OK;
  if (kind == 1) style = MB_OKCANCEL | MB_ICONINFORMATION;
  if (kind == 2) style = MB_YESNO | MB_ICONQUESTION;
  if (kind < 7) memmove(StartMessageText, StartMessageText + 1, strlen(StartMessageText + 1) + 1);
  int answer = TellUser(nullptr, StartMessageText, CaptionText, style);
  if ((kind == 1 || kind == 2) && (answer == IDCANCEL || answer == IDNO)) Shutdown();
}

}  // namespace

// The archive must end the file. In a signed file it must end where the
// certificate table begins, but for the signer's zero padding, and the table
// must end the file; an unsigned file allows no padding.
void ArchiveSizeCheck(const DWORD table[2]) {
  EndRecordTag = 5;
  DWORD resume = SeekArchive(0, FILE_CURRENT);
  DWORD sizeHigh = 0;
  DWORD end = GetFileSize(ArchiveHandle, &sizeHigh);
  DWORD padding = 0;
  if (table[1]) {
    // An offset past the end that wraps round to match leaves a tail that
    // reaches past the end of the file, cannot be read whole, and fails below.
    if (end - table[0] != table[1]) FailSizeCheck();
    end = table[0];
    padding = MaxSignerPadding;
  }
  DWORD tail = end - ArchiveStart;  // unsigned: an end before ArchiveStart is huge
  if (tail > MaxEndRecordTail + padding) tail = MaxEndRecordTail + padding;
  // Positions are 32-bit: a file of 4 GiB or more is beyond them.
  if (tail <= EndRecordFixedSize || sizeHigh) FailSizeCheck();

  // From the end of the file; table[1] is the table's size, 0 when unsigned.
  DWORD tailStart = SeekArchive(0 - (tail + table[1]), FILE_END);
  BYTE* buffer = static_cast<BYTE*>(SfxAlloc(tail));
  DWORD got = tailStart == SeekFailed ? 0 : ReadArchive(buffer, tail);
  SeekArchive(resume, FILE_BEGIN);
  if (got == tail) {
    for (DWORD i = 0; i <= tail - EndRecordFixedSize; ++i) {
      if (!IsEndRecordAt(buffer + i)) continue;
      // Where the archive ends, then only zeros up to the end, and few.
      DWORD at = i + EndRecordFixedSize + (buffer[i + 20] | (buffer[i + 21] << 8));
      if (at > tail || tail - at > padding) continue;
      while (at < tail && buffer[at] == 0) ++at;
      if (at == tail) {
        ArchiveSizeOk = true;
        break;
      }
    }
  }
  SfxFree(buffer);
  if (!ArchiveSizeOk) FailSizeCheck();
}

void ParseOptionHeader() {
  DWORD certificateTable[2] = {0, 0};
  ArchiveStart = ReadImageLayout(certificateTable);
  if (!ArchiveStart) FailSizeCheck();
  SeekArchive(ArchiveStart, FILE_BEGIN);

  char signature[4] = {0, 0, 0, 0};
  ReadArchive(signature, 3);
  if (strcmp(signature, "MPV") != 0) FailSizeCheck();

  BYTE flags = 0;
  ReadArchive(&flags, 1);
  DecodeOptionFlags(flags);

  WORD reserved = 0, headerSize = 0;
  ReadArchive(&reserved, 2);
  ReadArchive(&headerSize, 2);
  ArchiveStart += headerSize;
  bool utf8 = reserved == Utf8TextsTag;

  DWORD used = 12;  // the fixed fields and the four length bytes
  BYTE length = ReadLength();
  used += length;
  if (length > 0) ReadText(CaptionText, length, utf8);

  length = ReadLength();
  used += length;
  HasDefaultDir = length > 0;
  if (HasDefaultDir) {
    ReadText(DefaultDirText, length, utf8);
    ResolveDefaultDir();
  }

  length = ReadLength();
  used += length;
  HasCommand = length > 0;
  ReadText(CommandText, length, utf8);

  length = ReadLength();
  used += length;
  HasStartMessage = length > 0;
  ReadText(StartMessageText, length, utf8);

  // The extra record, when the header holds one whole.
  char tag[5] = {};
  BYTE extra = 0;
  if (headerSize >= used + sizeof tag + 1 && ReadArchive(tag, sizeof tag) == sizeof tag &&
      !memcmp(tag, ExtraRecordTag, 4) && tag[4] && headerSize >= used + sizeof tag + static_cast<BYTE>(tag[4]))
    ReadArchive(&extra, 1);
  WaitForCommand = extra & (ExtraWait | ExtraTemporary);  // a temporary folder waits to remove it
  TemporaryRun = extra & ExtraTemporary;
  IgnoreSwitches = extra & ExtraNoSwitches;
  ApplySwitches();

  if (CheckArchiveSize) ArchiveSizeCheck(certificateTable);
  if (HasStartMessage) ShowStartMessage();
}
