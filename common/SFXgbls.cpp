/*
 * Defines the state the stub's parts share through common/SFXgbls.h, and SfxResetGlobals, which
 * returns it to its starting values. The reset closes the archive handle if one is open, frees the
 * four text blocks and the CRC table, and nulls their pointers, so a second reset frees nothing
 * twice. Handles go to INVALID_HANDLE_VALUE rather than zero, and the list index goes to -1. The
 * fixed buffers, the saved password and the decryption keys are wiped whole.
 */
#include "common/SFXgbls.h"

#include <string.h>

// The two handles start zero-filled, so that the image needs no .data
// section; start-up and each entry set them before any use.
HANDLE ArchiveHandle = nullptr;
DWORD LastSeekPos = 0;

char* CaptionText = nullptr;
char* DefaultDirText = nullptr;
char* CommandText = nullptr;
char* StartMessageText = nullptr;
bool HasDefaultDir = false;
bool HasCommand = false;
bool HasStartMessage = false;
bool ShowRunCheckBox = false;
bool KeepPendingOnRetry = false;
bool HideOverwriteChoice = false;
int DefaultOverwriteId = 0;  // every header parse sets it
bool CheckArchiveSize = false;
bool AutoExtract = false;
bool ShowFinishedMessage = false;
DWORD ArchiveStart = 0;
bool ArchiveSizeOk = false;
bool WaitForCommand = false;
bool TemporaryRun = false;
bool IgnoreSwitches = false;
bool Silent = false;
bool NoRun = false;
char DestinationSwitch[TextBufferSize] = {};
char LogPath[TextBufferSize] = {};
DWORD ExitCode = 0;  // the entry point sets ExitUserEnded: zero-filled globals take no room in the image

LocalFileHeader EntryHeader = {};
volatile DWORD LocalHeaderSignature = 0;
DWORD RemainingCompressed = 0;
int LastListIndex = 0;  // every walk sets it

char ExtractDir[TextBufferSize] = {};
BYTE OverwriteMode = 0;
BYTE OverwriteAnswer = 0;
char ExistingFileName[255 * Utf8PerUnit + 1] = {};
char SavedPassword[PasswordSize] = {};
HWND MainWindow = nullptr;
HWND RunDialog = nullptr;

DWORD* CrcTable = nullptr;
DWORD RunningCrc = 0;
HANDLE OutputHandle = nullptr;
DWORD WriteError = 0;
bool StopAsked = false;
DWORD CryptKeys[3] = {};

// Gives a block back to the process heap; a null pointer is skipped, so a text that was never set
// can be released.
static void Release(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

void SfxResetGlobals() {
  // A zero handle, as at load, and INVALID_HANDLE_VALUE both mean no archive is open, so neither
  // is closed.
  if (ArchiveHandle != INVALID_HANDLE_VALUE && ArchiveHandle) CloseHandle(ArchiveHandle);
  ArchiveHandle = INVALID_HANDLE_VALUE;
  LastSeekPos = 0;
  Release(CaptionText);
  Release(DefaultDirText);
  Release(CommandText);
  Release(StartMessageText);
  Release(CrcTable);
  CaptionText = DefaultDirText = CommandText = StartMessageText = nullptr;
  CrcTable = nullptr;
  HasDefaultDir = HasCommand = HasStartMessage = false;
  ShowRunCheckBox = KeepPendingOnRetry = HideOverwriteChoice = false;
  DefaultOverwriteId = 503;
  CheckArchiveSize = AutoExtract = ShowFinishedMessage = false;
  ArchiveStart = 0;
  ArchiveSizeOk = false;
  WaitForCommand = TemporaryRun = IgnoreSwitches = Silent = NoRun = false;
  DestinationSwitch[0] = LogPath[0] = 0;
  ExitCode = ExitUserEnded;
  memset(&EntryHeader, 0, sizeof EntryHeader);
  LocalHeaderSignature = 0;
  RemainingCompressed = 0;
  LastListIndex = -1;
  memset(ExtractDir, 0, sizeof ExtractDir);
  OverwriteMode = OverwriteAnswer = 0;
  memset(ExistingFileName, 0, sizeof ExistingFileName);
  // The whole password buffer is cleared, not only its first byte, so no earlier password stays in
  // memory.
  memset(SavedPassword, 0, sizeof SavedPassword);
  MainWindow = nullptr;
  RunDialog = nullptr;
  RunningCrc = 0;
  OutputHandle = INVALID_HANDLE_VALUE;
  WriteError = 0;
  StopAsked = false;
  memset(CryptKeys, 0, sizeof CryptKeys);
}
