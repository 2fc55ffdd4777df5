// The extraction driver: walks the appended archive local header by local
// header and either lists every entry name into a list box or extracts the
// entries still selected in the PendingList. The selection is the verdict: an
// entry is deselected once it is dealt with, and what is still selected at the
// end decides the closing message.
//
// Entry names are joined to the destination folder as stored (made UTF-8 by
// the entry reader), so names that could lead out of it or name a device are
// refused, and so are names that cannot be decoded and entries whose data
// cannot be delimited from their local header. A refused entry stays
// selected, nothing is written for it, and the run ends with the error summary.
//
// An entry counts as extracted only when every byte reached the disk: its
// CRC-32 matched, no write failed or came up short, and the file closed. An
// existing file is replaced only by such an entry: it is written beside the
// file under a temporary name and moved over it in one replace, so a failed
// or stopped entry leaves the user's file as it was. Each kind of per-entry
// failure is shown once per walk, the summary covers the rest; a full disk
// ends the walk.
//
// Time per entry does not grow with the entry count: the lookups go through
// the index of the PendingList (SFXindex.cpp), the list keeps archive order
// (a name added moves no other), and an entry whose folder is the previous
// entry's folder does not ask for it again.
//
// Every question, box, log line and the progress go through the room that
// asks and tells the user (ui/SFXtell.cpp), which keeps the window answering
// while the decoders write; a stop asked there leaves the entry being written
// pending, starts no further entry and ends the walk without a closing
// message. How a walk ended is the process's exit code (ExitCode).
#include "extract/SFXwalk.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "decode/SFXcrypt.h"
#include "decode/SFXinflt.h"
#include "decode/SFXinput.h"
#include "files/SFXmisc.h"
#include "sfx/SFX.h"
#include "ui/Dialog.h"
#include "ui/resource.h"

namespace {

constexpr DWORD LocalHeaderSize = 30;
constexpr DWORD EncryptionHeaderSize = 12;
constexpr int PasswordPrompts = 3;
// The destination folder, one backslash and the longest name we hold.
constexpr int TargetSize = TextBufferSize + NameBufferSize;
// Compressed size that means "see the Zip64 extra field".
constexpr DWORD Zip64Size = 0xFFFFFFFF;
// Room for the system's reason under a message.
constexpr int ReasonSize = 512;

enum Outcome { NextEntry, EndWalk, AbandonWalk };

// The walk's working memory, one block: the entry name as read (with the
// reader's window on the extra field behind it) and the folder that the
// previous entry found or made.
struct alignas(DWORD) WalkMemory {
  char name[NameWorkSize];
  char knownFolder[TargetSize];
};

// Without a dialog (an unattended run) the PendingList is a count: every
// entry listed is pending, and each entry of the extracting walk meets an
// item of its own, as it does in the list box.
DWORD PendingCount;

LRESULT CountItems(HWND list, UINT message) {  // LB_GETCOUNT, LB_GETSELCOUNT
  return list ? SendMessageW(list, message, 0, 0) : PendingCount;
}
const char* EntryVerdict;  // the log's word for the entry taken up last

// The kinds of per-entry failure already shown in this walk.
enum : BYTE { ShownOpen = 1, ShownWrite = 2, ShownClose = 4 };
BYTE FailuresShown;

// A failure of a kind (0: none) is shown only the first time in a walk,
// with the system's reason for `error` (when nonzero) under its text.
void ShowError(const char* text, const char* caption, BYTE kind = 0, DWORD error = 0) {
  if (FailuresShown & kind) return;
  FailuresShown |= kind;
  char message[TargetSize + 2 + ReasonSize];
  strcpy(message, text);
  if (error) {
    char* reason = strchr(message, 0) + 1;
    SfxSystemReason(error, reason, ReasonSize);
    if (*reason) reason[-1] = '\n';
  }
  TellUser(RunOwner(), message, caption, MB_ICONERROR);
}

void TakeOffList(HWND list) {
  --PendingCount;
  SendMessageW(list, LB_SETSEL, FALSE, LastListIndex);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// True when the name, joined to the destination, stays below it: it must not
// start at a root ("\x", "//srv/x"), hold a colon (drives "C:x", streams) or
// have a part made only of dots and spaces with two dots or more ("..", and
// "..." which old systems read as two levels up; the platform drops trailing
// dots and spaces).
bool NameStaysInside(const char* name) {
  if (IsSeparator(name[0])) return false;
  int dots = 0;
  bool dotsOnly = true;
  for (const char* c = name;; ++c) {
    if (*c == ':') return false;
    if (!*c || IsSeparator(*c)) {
      if (dotsOnly && dots >= 2) return false;
      if (!*c) return true;
      dots = 0;
      dotsOnly = true;
    } else if (*c == '.') {
      ++dots;
    } else if (*c != ' ') {
      dotsOnly = false;
    }
  }
}

// Devices that Windows keeps in every folder; '1' stands for a digit 0 to 9
// or a superscript one, two or three.
const char DeviceNames[][8] = {"CON", "PRN", "AUX", "NUL", "COM1", "LPT1", "CONIN$", "CONOUT$"};

// True at U+00B9, U+00B2 or U+00B3 in UTF-8: Windows takes these superscript
// digits as the digit of COMn and LPTn too.
bool IsSuperscriptDigit(const char* c) {
  return static_cast<BYTE>(c[0]) == 0xC2 &&
         (static_cast<BYTE>(c[1]) == 0xB9 || (static_cast<BYTE>(c[1]) | 1) == 0xB3);
}

// True when some part of the name is a device that Windows reserves in every
// folder (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with a
// superscript 1, 2 or 3, CONIN$, CONOUT$), in any case, with or without an
// extension, trailing dots or spaces ("nul.txt", "Com1 .log", "con./x"):
// opening such a name opens the device, not a file. Letters compare without
// case (bit 0x20 ignored), which also takes the control character 0x04 for
// '$': a refusal of a name no one uses.
bool NamesDevice(const char* name) {
  for (const char* part = name;;) {
    for (const char* device : DeviceNames) {
      const char* c = part;
      const char* d = device;
      for (; *d; ++c, ++d) {
        if (*d != '1') {
          if ((*c ^ *d) & 0xDF) break;
        } else if (IsSuperscriptDigit(c)) {
          ++c;  // its second byte
        } else if (static_cast<BYTE>(*c - '0') > 9) {
          break;
        }
      }
      if (*d) continue;
      while (*c == ' ') ++c;
      if (!*c || *c == '.' || IsSeparator(*c)) return true;
    }
    while (*part && !IsSeparator(*part)) ++part;
    if (!*part++) return false;
  }
}

// True when the local header tells where the entry's data ends. Streamed
// entries (flag bit 3) may carry zero sizes there; such an entry qualifies
// only when an empty descriptor stands right where its data begins, so it
// really is empty. The file is at the data start before and after.
bool EntryIsDelimited(DWORD dataStart) {
  if (EntryHeader.CompressedSize == Zip64Size) return false;
  if (!(EntryHeader.Flags & FlagDataDescriptor) || EntryHeader.CompressedSize) return true;
  DWORD descriptor[4] = {};
  DWORD got = 0;
  ReadFile(ArchiveHandle, descriptor, sizeof descriptor, &got, nullptr);
  SeekArchive(dataStart, FILE_BEGIN);
  return got == sizeof descriptor && descriptor[0] == DataDescriptorSignature &&
         (descriptor[1] | descriptor[2] | descriptor[3]) == 0;
}

// The cipher takes the password's bytes, and tools took different ones: its
// UTF-8 (mksfx, 7-Zip, Info-ZIP on Unix) or the ANSI code page's (older
// tools on Windows). Both are tried; the keys stay those of the one that fits.
bool PasswordFits(BYTE* work) {
  char ansi[PasswordSize];
  Utf8ToAnsi(SavedPassword, ansi, sizeof ansi);
  const char* forms[] = {SavedPassword, ansi};
  for (const char* password : forms)
    if (CheckEncryptionHeader(work, EntryHeader.Flags, EntryHeader.Crc32, EntryHeader.TimeDate, password))
      return true;
  return false;
}

// The saved password first, then up to three typed ones; after three wrong
// ones a box says so. Cancel ends the run as a stop does. The file is at the
// encryption header before and at the entry's data after.
bool AcceptPassword() {
  BYTE work[2 * EncryptionHeaderSize];
  memset(work, 0, sizeof work);
  DWORD got = 0;
  ReadFile(ArchiveHandle, work, EncryptionHeaderSize, &got, nullptr);
  memcpy(work + EncryptionHeaderSize, work, EncryptionHeaderSize);
  bool fits = SavedPassword[0] && PasswordFits(work);
  for (int prompt = 0; !fits && prompt < PasswordPrompts; ++prompt) {
    if (!AskPassword(prompt > 0)) {
      StopAsked = true;
      return false;
    }
    fits = PasswordFits(work);
  }
  if (!fits) ShowError(SFX_MSG_BAD_PASSWORD, SFX_CAPTION_ERROR);
  return fits;
}

// Extract mode, one pending entry whose name is safe; the file is at the
// entry's encryption header or data.
Outcome ExtractEntry(HWND list, WalkMemory* walk, bool& proceed) {
  const char* name = walk->name;
  bool encrypted = EntryHeader.Flags & FlagEncrypted;
  proceed = !encrypted || AcceptPassword();
  if (!proceed) return EndWalk;

  char target[TargetSize];
  DropTrailingBackslash(AddTrailingBackslash(ExtractDir));
  strcpy(target, ExtractDir);
  strcat(target, "\\");
  strcat(target, name);

  bool replacing = EntryExists(target);  // from here on the target has backslashes only
  if (replacing) {
    if (OverwriteMode == 2) NamePart(target, ExistingFileName);
    if (OverwriteMode == 1 || (OverwriteMode == 2 && !AskOverwrite())) {
      EntryVerdict = "skipped ";
      TakeOffList(list);
      return NextEntry;
    }
  } else {
    char folder[TargetSize];
    ParentPart(target, folder);
    if (!walk->knownFolder[0] || strcmp(folder, walk->knownFolder) != 0) {
      DWORD error = CreateFolderChain(folder);
      if (!EntryExists(folder)) {
        ShowError(folder, SFX_MSG_DIR_ERROR, 0, error);
        return EndWalk;
      }
      strcpy(walk->knownFolder, folder);
    }
  }

  // A stop asked while a question was open: nothing is written.
  if (StopAsked) return EndWalk;
  // An existing target that is read-only (or a folder) fails now, before
  // anything is decoded, as it always did. Otherwise the entry goes to a new
  // file beside it, "name~0" (or ~1 to ~9, the first that does not exist yet),
  // so that the replace is a rename within the folder. A new file costs no
  // attribute query unless it cannot be created.
  DWORD attributes = replacing ? SfxGetFileAttributes(target) : 0;
  char temp[TargetSize + 2];
  char* digit = strchr(strcat(strcpy(temp, target), "~0"), 0) - 1;
  OutputHandle = INVALID_HANDLE_VALUE;
  const char* output = replacing ? temp : target;
  DWORD disposition = replacing ? CREATE_NEW : CREATE_ALWAYS;
  if (!(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    while ((OutputHandle = SfxCreateFile(output, GENERIC_WRITE, FILE_SHARE_WRITE, disposition, FILE_ATTRIBUTE_NORMAL)) ==
               INVALID_HANDLE_VALUE &&
           replacing && (*digit)++ < '9') {
    }

  if (OutputHandle == INVALID_HANDLE_VALUE) {
    // A directory entry meets the folder that the chain above has made. A
    // file that cannot be written is a failure, also when a folder is in its
    // way or its attributes cannot be read.
    // A read-only target was not even tried: Windows would deny it.
    DWORD error = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY) ? ERROR_ACCESS_DENIED
                                                                                    : GetLastError();
    if (!replacing) attributes = SfxGetFileAttributes(target);
    size_t length = strlen(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        IsSeparator(name[length - 1])) {
      EntryVerdict = "extracted ";
      TakeOffList(list);
    } else {
      ShowError(target, SFX_CAPTION_OPEN_FAILED, ShownOpen, error);
    }
    return NextEntry;
  }

  RunningCrc = 0xFFFFFFFF;
  RemainingCompressed = EntryHeader.CompressedSize;
  // An encrypted entry shorter than its header has no data at all.
  if (encrypted)
    RemainingCompressed -= RemainingCompressed < EncryptionHeaderSize ? RemainingCompressed : EncryptionHeaderSize;
  WriteError = 0;
  Outcome outcome = NextEntry;
  if (EntryHeader.Method == 0) {
    CopyStored();
  } else if (EntryHeader.Method == 8) {
    Inflate();
  } else {
    ShowError(SFX_MSG_UNKNOWN_METHOD, SFX_CAPTION_ERROR);
    outcome = AbandonWalk;
  }
  // A stopped entry fails like a damaged one, even when its last piece was written.
  bool complete =
      outcome == NextEntry && !StopAsked && (RunningCrc ^ 0xFFFFFFFF) == EntryHeader.Crc32 && !WriteError;

  StampFileTime(OutputHandle, EntryHeader.TimeDate);
  bool closed = CloseHandle(OutputHandle);
  OutputHandle = INVALID_HANDLE_VALUE;
  if (!closed) ShowError(target, SFX_MSG_CLOSE_FAILED, ShownClose, GetLastError());
  complete = complete && closed;
  if (replacing) {
    // One replace, and only by a complete entry; otherwise the new file
    // goes and the user's file stays as it was.
    if (complete && !SfxMoveFile(temp, target)) {
      WriteError = GetLastError();
      complete = false;
    }
    if (!complete) SfxMoveFile(temp, nullptr);
  }
  bool diskFull = WriteError == ERROR_DISK_FULL || WriteError == ERROR_HANDLE_DISK_FULL;
  // A new file cut short by a full disk or a stop does not stay under its
  // name, where it would pass for the whole file.
  if (!replacing && !complete && (diskFull || StopAsked)) SfxDeleteFile(target);
  if (diskFull) {
    // Told every time, with the reason: it ends the walk, since every later
    // entry would meet the full disk too.
    ShowError(target, SFX_CAPTION_DISK_FULL, 0, WriteError);
    outcome = EndWalk;
  } else if (WriteError) {
    ShowError(target, SFX_CAPTION_WRITE_FAILED, ShownWrite, WriteError);
  }
  if (complete) {
    EntryVerdict = "extracted ";
    TakeOffList(list);
  }
  return StopAsked ? EndWalk : outcome;
}

}  // namespace

bool WalkArchive(HWND dialog, int listId, bool listMode) {
  LocalHeaderSignature = 0x04034B51;
  LocalHeaderSignature = LocalHeaderSignature - 1;
  if (dialog) RunDialog = dialog;  // an unattended run makes its own when it needs it
  FailuresShown = 0;
  if (SeekArchive(ArchiveStart, FILE_BEGIN) == SeekFailed) {
    ShowError(SFX_MSG_READ_ERROR, SFX_CAPTION_ERROR);
    ExitCode = ExitArchiveUnreadable;
    return false;
  }
  HWND list = GetDlgItem(dialog, listId);
  LastListIndex = -1;
  if (listMode) {
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    PendingCount = 0;
  }
  IndexPendingList(list);  // empty in list mode
  WalkMemory* walk = static_cast<WalkMemory*>(SfxAlloc(sizeof(WalkMemory)));
  walk->knownFolder[0] = 0;
  char* name = walk->name;
  StopAsked = false;
  if (!listMode) StartProgress();
  // How the walk ends: Exit* codes, and true for the end of the archive.
  DWORD verdict = ExitSomeFailed;
  bool proceed = false;

  while (ReadLocalHeader()) {
    DWORD header = LastSeekPos;
    DWORD nameLength = EntryHeader.NameLength;
    DWORD dataStart = header + LocalHeaderSize + nameLength + EntryHeader.ExtraLength;

    // Only as much of the name as the buffer holds; the seek below skips the rest.
    DWORD got = 0;
    ReadFile(ArchiveHandle, name, nameLength < NameBufferSize ? nameLength : NameBufferSize - 1, &got,
             nullptr);
    TextFromBuffer(reinterpret_cast<const BYTE*>(name), static_cast<WORD>(got), name);
    if (!name[0]) {
      ShowError(SFX_MSG_INVALID_NAME, SFX_CAPTION_ERROR);
      verdict = ExitArchiveUnreadable;
      proceed = false;
      break;
    }
    bool usable = DecodeEntryName(name, got);
    bool delimited = SeekArchive(dataStart, FILE_BEGIN) != SeekFailed && EntryIsDelimited(dataStart);

    if (listMode) {
      SfxSendText(list, LB_ADDSTRING, 0, name);
      ++PendingCount;
    } else if (FindPendingEntry(list, name)) {
      ShowEntryProgress(name);
      if (StopAsked) {
        proceed = false;
        break;
      }
      EntryVerdict = "failed ";
      if (!delimited || !usable || !NameStaysInside(name) || NamesDevice(name)) {
        EntryVerdict = "refused ";
        proceed = true;  // it stays selected
      } else {
        Outcome outcome = ExtractEntry(list, walk, proceed);
        if (outcome == AbandonWalk) proceed = false;
        if (StopAsked) proceed = false;  // no closing message after a stop
        if (outcome != NextEntry) {
          LogLine(EntryVerdict, name);
          break;
        }
      }
      LogLine(EntryVerdict, name);
    }

    // Where the next header lies is unknown without the size, and a name or
    // size that runs past 4 GiB would wrap round: every header must lie
    // behind the one before, so the walk ends.
    DWORD next = dataStart + EntryHeader.CompressedSize;
    if (!delimited || next <= header || SeekArchive(next, FILE_BEGIN) == SeekFailed) break;
  }

  if (listMode) {
    if (verdict != ExitArchiveUnreadable && CountItems(list, LB_GETCOUNT) == 0) {
      ShowError(SFX_MSG_READ_ERROR, SFX_CAPTION_ERROR);
      verdict = ExitArchiveUnreadable;
    }
    if (verdict == ExitArchiveUnreadable) ExitCode = verdict;
  } else {
    EndProgress();
    if (proceed) {
      if (CountItems(list, LB_GETSELCOUNT) == 0) {
        if (!AutoExtract && ShowFinishedMessage)
          TellUser(RunDialog, SFX_MSG_ALL_EXTRACTED, SFX_CAPTION_FINISHED, MB_OK);
        verdict = ExitExtracted;
      } else {
        ShowError(SFX_MSG_SOME_FAILED, SFX_CAPTION_ERROR);
      }
    }
    ExitCode = StopAsked ? ExitUserEnded : verdict;
  }
  SfxFree(walk);
  ReleasePendingIndex();
  return !listMode && verdict == ExitExtracted;
}
