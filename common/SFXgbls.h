// Global state of the stub. The program is one thread of plain procedures over
// this state; each group below names the module that writes it. Everything is
// declared once here, defined in SFXgbls.cpp, and put back to its program-start
// value by SfxResetGlobals (used by the tests; the stub itself never needs it).
#pragma once

#include "common/SFXtext.h"
#include "common/SFXwin.h"

// ---- layout of the combined file -------------------------------------------
// The stub image as built is this long. The stub itself takes the end of its
// image from its own PE headers, so a packager's resources may change it.
constexpr DWORD StubSize = 41984;
// Option texts and ExtractDir: 260 units (characters as Windows counts
// them) in UTF-8, and the NUL.
constexpr int TextBufferSize = 260 * Utf8PerUnit + 1;
// The reserved word of SfxHeader holding "U8": its four texts are UTF-8.
// Any other value leaves them in the ANSI code page.
constexpr WORD Utf8TextsTag = 'U' | '8' << 8;

// ---- start-up (sfx/) -------------------------------------------------------
extern HANDLE ArchiveHandle;  // the program's own file, open for reading
extern DWORD LastSeekPos;     // result of the latest SeekArchive (0xFFFFFFFF: failed, see SeekArchive)

// ---- option settings, written once by the option header parser ------------
extern char* CaptionText;       // TextBufferSize heap buffers, allocated at start-up
extern char* DefaultDirText;
extern char* CommandText;
extern char* StartMessageText;
extern bool HasDefaultDir;
extern bool HasCommand;
extern bool HasStartMessage;
extern bool ShowRunCheckBox;      // option bit 0x01
extern bool KeepPendingOnRetry;   // option bit 0x02
extern bool HideOverwriteChoice;  // option bit 0x04
extern int DefaultOverwriteId;    // option bits 0x18: 501, 502 or 503
extern bool CheckArchiveSize;     // option bit 0x20 clear
extern bool AutoExtract;          // option bit 0x40
extern bool ShowFinishedMessage;  // option bit 0x80 clear
extern DWORD ArchiveStart;        // end of the image + HeaderSize
extern bool ArchiveSizeOk;
// From the extra record behind the header's texts (absent: all clear).
extern bool WaitForCommand;       // wait for the command and end with its exit code
extern bool TemporaryRun;         // extract into a new folder under %TEMP%, run, wait, remove it
extern bool IgnoreSwitches;       // the command line is not read

// ---- settings of the command line (sfx/SFXargs.cpp) --------------------------
// Read once at start-up; they change the option settings above where they
// overlap (a destination, an overwrite policy, a password), and apply only
// when the header does not forbid them.
extern bool Silent;               // no window, no question, no box
extern bool NoRun;                // extract only: the command is not started
extern char DestinationSwitch[TextBufferSize];  // empty: none given
extern char LogPath[TextBufferSize];            // empty: no log

// ---- how the run ended: the process's exit code ------------------------------
// Stable numbers, the same for both stubs; a waited-for command's own code
// takes their place after a complete extraction.
enum : DWORD {
  ExitExtracted = 0,          // every entry extracted (and the command started)
  ExitSomeFailed = 1,         // some entries could not be extracted
  ExitArchiveUnreadable = 2,  // the archive cannot be read: size check, damage, read error
  ExitUserEnded = 3,          // the user ended the run before it was complete
  ExitBadCommandLine = 4,     // a switch the stub does not know
  ExitCommandFailed = 5,      // the command after extraction could not be started
};
extern DWORD ExitCode;

// ---- the entry being walked (extract/) ---------------------------------------
#pragma pack(push, 1)
struct LocalFileHeader {
  DWORD Signature;
  WORD VersionNeeded;
  WORD Flags;            // bit 0: encrypted; bit 3: sizes in a data descriptor
  WORD Method;           // 0 stored, 8 deflated
  DWORD TimeDate;        // DOS time in the low half, DOS date in the high half
  DWORD Crc32;
  DWORD CompressedSize;  // includes the 12-byte encryption header
  DWORD UncompressedSize;
  WORD NameLength;
  WORD ExtraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalFileHeader) == 30, "local header is 30 bytes on disk");

constexpr WORD FlagEncrypted = 0x0001;
constexpr WORD FlagDataDescriptor = 0x0008;
constexpr WORD FlagUtf8Name = 0x0800;  // the name is UTF-8
// An entry name holds at most 257 units, as the ANSI names of 257 bytes did;
// the buffer holds it in UTF-8, and so the header's own name may hold at
// most NameBufferSize - 1 bytes.
constexpr int NameUnitsMax = 257;
constexpr int NameBufferSize = NameUnitsMax * Utf8PerUnit + 1;

extern LocalFileHeader EntryHeader;
// Set afresh by every walk and volatile, so that the compiler cannot fold the
// local header signature into a constant of the image.
extern volatile DWORD LocalHeaderSignature;
extern DWORD RemainingCompressed;   // compressed bytes of the entry not yet consumed
extern int LastListIndex;           // PendingList item found last, or -1

// ---- shared with the dialogs (ui/) -------------------------------------------
extern char ExtractDir[TextBufferSize];
extern BYTE OverwriteMode;    // 0 overwrite, 1 skip, 2 ask: radio button id - 501
extern BYTE OverwriteAnswer;  // nonzero: overwrite this file
extern char ExistingFileName[255 * Utf8PerUnit + 1];  // a name of up to 255 units
// A password of up to 79 units, in UTF-8 (the cipher is tried with these
// bytes and with the ANSI code page's).
constexpr int PasswordSize = 80 * Utf8PerUnit;  // what the text seam reads for 79 units
extern char SavedPassword[PasswordSize];  // last typed password (or -p), tried first
extern HWND MainWindow;         // main dialog, zero until its initialisation ends
// The main dialog while a walk runs; none in an unattended run until the
// run has something to ask or tell, or has gone on for a second (ui/SFXtell.cpp).
extern HWND RunDialog;

// ---- decoding (decode/) ----------------------------------------------------
extern DWORD* CrcTable;  // 256 entries in a 1,028-byte heap block
extern DWORD RunningCrc;
extern HANDLE OutputHandle;
// The system's error code of the entry's latest write to OutputHandle that
// failed or came up short (ERROR_WRITE_FAULT for a short one that claimed
// success); 0 while every byte has reached the file. The driver clears it
// before each entry.
extern DWORD WriteError;
// The user asked to stop the run: the entry being written ends as a failure
// and no further entry is started. Cleared when an extract walk starts.
extern bool StopAsked;
extern DWORD CryptKeys[3];

// Puts every global above back to its program-start value and releases what
// start-up allocated. Tests only.
void SfxResetGlobals();
