// The one place where the stub asks or tells the user: message boxes, the
// password and overwrite questions, the status line with the run's progress
// (and the message pump that keeps the window answering during a run), and
// the log a deployment tool may ask for (/LOG=file). Silent mode changes
// this room and no other: a box is only logged and takes its first answer,
// a question is not asked, and a long run does not show the dialog.
//
// The log is UTF-8, one line per box ("[caption] text"), one per entry
// ("extracted NAME", "skipped NAME", "failed NAME", "refused NAME"), and
// last "exit code N".
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "decode/SFXinput.h"
#include "files/SFXmisc.h"
#include "sfx/SFX.h"
#include "ui/Dialog.h"
#include "ui/resource.h"

namespace {

// How often a walk looks at the message queue, and how long an unattended
// run may go on before its dialog is shown.
constexpr DWORD PumpInterval = 50;
constexpr DWORD ShowDialogAfter = 1000;

DWORD RunStarted;      // GetTickCount at the start of the extract walk
DWORD LastPump;        // GetTickCount when the queue was last looked at
DWORD ArchiveBytes;    // from ArchiveStart to the end of the file
char StatusName[NamePartSize];  // the file of the entry taken up last
HANDLE LogHandle;  // null: no log

void LogText(const char* text) {
  DWORD written;
  WriteFile(LogHandle, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

// The status line: "Extracting: name", with the share of the archive read so
// far while the run goes on.
void ShowStatus(bool withShare) {
  // Shifted so that 4 GB times 100 fits.
  DWORD done = SetFilePointer(ArchiveHandle, 0, nullptr, FILE_CURRENT) - ArchiveStart;
  char status[sizeof SFX_STATUS_EXTRACTING + NamePartSize + 8];  // within wsprintf's 1,024
  wsprintfA(status, withShare ? SFX_STATUS_PROGRESS : SFX_STATUS_EXTRACTING "%s", StatusName,
            (done >> 8) * 100 / ((ArchiveBytes >> 8) + 1));
  SfxSendText(GetDlgItem(RunDialog, IDC_STATUS), WM_SETTEXT, 0, status);
}

}  // namespace

HWND RunOwner() {
  if (!RunDialog && AutoExtract && !Silent) RunDialog = ShowRunDialog();
  return RunDialog;
}

bool OpenLog() {
  LogHandle = SfxCreateFile(LogPath, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (LogHandle == INVALID_HANDLE_VALUE) LogHandle = nullptr;
  return LogHandle;
}

void CloseLog(bool remove) {
  if (!LogHandle) return;
  if (!remove) {
    char line[24];
    wsprintfA(line, "exit code %u\r\n", ExitCode);
    LogText(line);
  }
  CloseHandle(LogHandle);
  LogHandle = nullptr;
  if (remove) SfxMoveFile(LogPath, nullptr);
}

void LogLine(const char* first, const char* second) {
  if (!LogHandle) return;
  LogText(first);
  LogText(second);
  LogText("\r\n");
}

int TellUser(HWND owner, const char* text, const char* caption, UINT type) {
  if (LogHandle) {
    LogText("[");
    LogText(caption);
    LogLine("] ", text);
  }
  // Silent: the first button's answer, OK or Yes, as an unattended run takes it.
  if (Silent) return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  return SfxMessageBox(owner, text, caption, type);
}

bool AskPassword(bool again) {
  // Silent: -p's password (or none) stands as every answer, so a wrong one
  // ends in the box that says so, logged, and exit code 1.
  if (Silent) return true;
  PasswordWasWrong = again;
  return SfxDialogBox("PASSWD", RunOwner(), PasswdProc) == IDOK;
}

bool AskOverwrite() {
  SfxDialogBox("FileExist", RunOwner(), FileExistProc);
  return OverwriteAnswer;
}

void StartProgress() {
  RunStarted = GetTickCount();
  LastPump = RunStarted - PumpInterval;  // the first entry shows at once
  ArchiveBytes = GetFileSize(ArchiveHandle, nullptr) - ArchiveStart;
}

void ShowEntryProgress(const char* name) {
  NamePart(name, StatusName);
  OutputWritten();
}

void EndProgress() {
  if (StatusName[0]) ShowStatus(false);
}

void OutputWritten() {
  DWORD now = GetTickCount();
  if (now - LastPump < PumpInterval) return;
  LastPump = now;

  // An unattended run has no dialog, or a hidden one: a long one shows it
  // (made now if need be), controls disabled; a silent one never does. The
  // status line is set before the queue is looked at, which paints it.
  if (AutoExtract && !Silent && !IsWindowVisible(RunDialog) && now - RunStarted >= ShowDialogAfter) {
    EnableChildControls(RunOwner(), FALSE);  // greyed before it shows: never a moment to press Extract
    ShowWindow(RunDialog, SW_SHOW);
  }
  ShowStatus(true);

  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Esc is the Cancel command even while Exit is disabled, where the
    // dialog manager would only beep.
    if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && message.wParam == VK_ESCAPE) {
      SendMessageW(RunDialog, WM_COMMAND, IDCANCEL, 0);
    } else if (!IsDialogMessageW(RunDialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (StopAsked) RemainingCompressed = 0;
}
