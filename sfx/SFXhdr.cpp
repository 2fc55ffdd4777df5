// The option header behind the stub image, the archive size check and the
// start message.
//
// SfxHeader, at file position StubSize, little-endian:
//   0  "MPV"          signature
//   3  OptionFlags    see DecodeOptionFlags
//   4  reserved word  "U8" (Utf8TextsTag): the texts are UTF-8; any other
//                     value: they are in the ANSI code page
//   6  HeaderSize     whole header in bytes; the archive starts behind it
//   8  four counted texts (length byte, bytes): caption, default folder,
//      command, start message; then padding up to HeaderSize.
// Every read is checked for its count: a header cut short leaves empty fields
// (zero lengths, texts ending where the bytes ended), never stale bytes.
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "sfx/SFX.h"

namespace {

// Largest tail that can hold the end record: 22 fixed bytes, a comment of at
// most 65,535 bytes, plus one.
constexpr DWORD MaxEndRecordTail = 65558;
constexpr DWORD EndRecordFixedSize = 22;

// The end-record signature is 'P' 'K' 5 6; its last two bytes are read from
// here at run time so the signature never stands in the image as a constant.
volatile BYTE EndRecordTag = 5;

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
  SfxMessageBox(nullptr, SFX_MSG_BAD_SIZE, SFX_CAPTION_ERROR, MB_ICONERROR);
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

void ShowStartMessage() {
  BYTE kind = static_cast<BYTE>(StartMessageText[0]);
  UINT style = MB_OK;
  if (kind == 1) style = MB_OKCANCEL | MB_ICONINFORMATION;
  if (kind == 2) style = MB_YESNO | MB_ICONQUESTION;
  if (kind < 7) memmove(StartMessageText, StartMessageText + 1, strlen(StartMessageText + 1) + 1);
  int answer = SfxMessageBox(nullptr, StartMessageText, CaptionText, style);
  if ((kind == 1 || kind == 2) && (answer == IDCANCEL || answer == IDNO)) Shutdown();
}

}  // namespace

void ArchiveSizeCheck() {
  DWORD fileSize = GetFileSize(ArchiveHandle, nullptr);
  DWORD tail = fileSize - ArchiveStart;  // unsigned: a file shorter than ArchiveStart is huge
  if (tail > MaxEndRecordTail) tail = MaxEndRecordTail;
  if (tail <= EndRecordFixedSize) FailSizeCheck();

  DWORD resume = SeekArchive(0, FILE_CURRENT);
  DWORD tailStart = SeekArchive(-static_cast<LONG>(tail), FILE_END);
  BYTE* buffer = static_cast<BYTE*>(SfxAlloc(tail));
  DWORD got = tailStart == 0xFFFFFFFFu ? 0 : ReadArchive(buffer, tail);
  SeekArchive(static_cast<LONG>(resume), FILE_BEGIN);
  if (got == tail) {
    DWORD sizeNow = GetFileSize(ArchiveHandle, nullptr);
    for (DWORD i = 0; i <= tail - EndRecordFixedSize; ++i) {
      if (!IsEndRecordAt(buffer + i)) continue;
      DWORD comment = buffer[i + 20] | (buffer[i + 21] << 8);
      if (tailStart + i + EndRecordFixedSize + comment == sizeNow) {
        ArchiveSizeOk = true;
        break;
      }
    }
  }
  SfxFree(buffer);
  if (!ArchiveSizeOk) FailSizeCheck();
}

void ParseOptionHeader() {
  ArchiveStart = StubSize;
  SeekArchive(static_cast<LONG>(ArchiveStart), FILE_BEGIN);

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

  BYTE length = ReadLength();
  if (length > 0) ReadText(CaptionText, length, utf8);

  length = ReadLength();
  HasDefaultDir = length > 0;
  if (HasDefaultDir) {
    ReadText(DefaultDirText, length, utf8);
    ResolveDefaultDir();
  }

  length = ReadLength();
  HasCommand = length > 0;
  ReadText(CommandText, length, utf8);

  length = ReadLength();
  HasStartMessage = length > 0;
  ReadText(StartMessageText, length, utf8);

  if (CheckArchiveSize) ArchiveSizeCheck();
  if (HasStartMessage) ShowStartMessage();
}
