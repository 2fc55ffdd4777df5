// The main dialog: destination folder, overwrite choice, run check box,
// Extract, Exit and About. Its hidden list box 301 is the driver's
// PendingList and its status line 601 shows the driver's progress. Its
// message loop is the program's only main loop.
//
// Nothing ends the dialog while a walk runs: the Cancel command (Exit, Esc,
// Alt+F4, the close box) then asks whether to stop the run instead.
#include "actions/SFXcmd.h"
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "extract/SFXwalk.h"
#include "files/SFXmisc.h"
#include "ui/Dialog.h"
#include "ui/resource.h"

namespace {
// What the edit may hand over: 259 units and the NUL.
constexpr int EditReadSize = 260;
// "After extraction, run : " and two names of 255 units, whatever their
// markers became: RunCheckBoxText builds it whole in a block of this size.
constexpr int RunTextSize = CommandPartSize;

enum RunState : BYTE { Waiting, Extracting, AskingToStop };
RunState Run = Waiting;

void ReadDestination(HWND dialog) { SfxGetText(GetDlgItem(dialog, IDC_DEST_EDIT), ExtractDir, EditReadSize); }

void ShowDestination(HWND dialog) { SfxSendText(GetDlgItem(dialog, IDC_DEST_EDIT), WM_SETTEXT, 0, ExtractDir); }

void SelectAllPending(HWND dialog) { SendMessageW(GetDlgItem(dialog, IDC_PENDING_LIST), LB_SETSEL, TRUE, -1); }

// Shortens a run text too long for its check box to what fits beside the
// check mark, ending in an ellipsis.
void FitToCheckBox(HWND box, char* text, int size) {
  RECT r;
  GetWindowRect(box, &r);  // a check box has no border: its window is its client area
  SfxFitText(box, text, size, r.right - r.left - GetSystemMetrics(SM_CXMENUCHECK) * 3 / 2);
}

// The destination as the dialog first shows it: the header's folder, else
// the current one; with a command, building the run text gives it its
// trailing backslash.
void PresetDestination(char* runText) {
  if (HasDefaultDir) {
    size_t length = TextPrefix(DefaultDirText, MAX_PATH);
    memcpy(ExtractDir, DefaultDirText, length);
    ExtractDir[length] = 0;
  } else {
    SfxGetCurrentDirectory(ExtractDir);  // empty when it is too long for the buffer
  }
  if (HasCommand) RunCheckBoxText(runText, RunTextSize);
}

// The entry names into the PendingList (and its copy, which a retry
// re-marks from), all of them pending.
void ListEntries(HWND dialog) {
  WalkArchive(dialog, IDC_PENDING_LIST, true);
  ShowWindow(GetDlgItem(dialog, KeepPendingOnRetry ? IDC_NAME_COPY_LIST : IDC_PENDING_LIST), SW_HIDE);
  if (!KeepPendingOnRetry) WalkArchive(dialog, IDC_NAME_COPY_LIST, true);
  SelectAllPending(dialog);
}

// Also the dialog of an unattended run, made only once the run has gone on
// for a while (ShowRunDialog): then it only takes its looks.
void OnInitDialog(HWND dialog) {
  SetClassLongPtrA(dialog, GCLP_HICON, reinterpret_cast<LONG_PTR>(LoadIconA(GetModuleHandleA(nullptr), "MnIcon")));

  char text[RunTextSize];
  PresetDestination(text);
  HWND run = GetDlgItem(dialog, IDC_RUN_CHECK);
  if (!HasCommand) {
    ShowWindow(run, SW_HIDE);
  } else {
    FitToCheckBox(run, text, sizeof text);
    SfxSendText(run, WM_SETTEXT, 0, text);
    SendMessageW(run, BM_SETCHECK, BST_CHECKED, 0);
    if (!ShowRunCheckBox) ShowWindow(run, SW_HIDE);  // hidden, but the command still runs
  }

  ShowDestination(dialog);
  SendMessageW(GetDlgItem(dialog, IDC_DEST_EDIT), EM_SETSEL, 0, 32767);

  SendMessageW(GetDlgItem(dialog, DefaultOverwriteId), BM_SETCHECK, BST_CHECKED, 0);
  if (HideOverwriteChoice) {
    // OverwriteMode keeps the preset; the frame goes with its buttons.
    for (int id = IDC_OVERWRITE; id <= IDC_ASK; ++id) DestroyWindow(GetDlgItem(dialog, id));
    DestroyWindow(GetDlgItem(dialog, IDC_OVERWRITE_FRAME));
  }

  SfxSendText(dialog, WM_SETTEXT, 0, CaptionText);
  CenterOnScreen(dialog);
  if (AutoExtract) return;

  OverwriteMode = static_cast<BYTE>(DefaultOverwriteId - IDC_OVERWRITE);
  ListEntries(dialog);
  MainWindow = dialog;
}

// Extract: the dialog's, or without a dialog the unattended run's, which
// takes the destination as set up and the run check box as it would be
// (checked when there is a command).
void OnExtract(HWND dialog) {
  if (!KeepPendingOnRetry) {
    SelectAllPending(dialog);
    ShowWindow(GetDlgItem(dialog, IDC_NAME_COPY_LIST), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_PENDING_LIST), SW_SHOW);
  }
  // A folder longer than a path can be is refused whole: cut short, it
  // would name another folder.
  size_t length = dialog ? SendMessageW(GetDlgItem(dialog, IDC_DEST_EDIT), WM_GETTEXTLENGTH, 0, 0)
                         : TextUnits(ExtractDir);
  if (length >= EditReadSize) {
    TellUser(dialog, SFX_MSG_PATH_TOO_LONG, SFX_CAPTION_ERROR, MB_ICONERROR);
    ExitCode = ExitSomeFailed;
    return;
  }
  if (dialog) ReadDestination(dialog);
  DropTrailingBackslash(ExtractDir);
  if (!ExtractDir[0]) {
    SfxGetCurrentDirectory(ExtractDir);
    ShowDestination(dialog);
  }
  EnableChildControls(dialog, FALSE);
  Run = Extracting;
  bool extracted = WalkArchive(dialog, IDC_PENDING_LIST, false);
  Run = Waiting;
  if (extracted) {
    EnableChildControls(dialog, TRUE);
    LaunchCommand(dialog ? static_cast<int>(SendMessageW(GetDlgItem(dialog, IDC_RUN_CHECK), BM_GETCHECK, 0, 0))
                         : HasCommand);
    // Done: focusing a control of the ending dialog would activate it, and
    // under Wine that loads COM for the input method.
    EndDialog(dialog, 1);
    return;
  }
  EnableChildControls(dialog, TRUE);
  SetFocus(GetDlgItem(dialog, IDOK));
}

// Cancel while a walk runs: the question whether to stop, once at a time.
void OnCancelDuringRun(HWND dialog) {
  if (Run != Extracting) return;
  Run = AskingToStop;
  if (TellUser(dialog, SFX_STOP_QUESTION, CaptionText, MB_YESNO | MB_ICONQUESTION) == IDYES) StopAsked = true;
  Run = Extracting;
}

void OnExit(HWND dialog) {
  ReadDestination(dialog);
  if (EntryExists(ExtractDir)) SfxSetCurrentDirectory(ExtractDir);
  EndDialog(dialog, 2);
}

void OnBrowse(HWND dialog) {
  if (BrowseForDestination(dialog, ExtractDir) && SfxDialogBox("DLGNEW", dialog, DlgNewProc) != 1)
    ReadDestination(dialog);  // a cancelled subfolder drops the browsed folder too
  ShowDestination(dialog);
}

BOOL OnCommand(HWND dialog, WORD id) {
  if (Run != Waiting) {
    if (id == IDCANCEL) OnCancelDuringRun(dialog);
    return TRUE;
  }
  switch (id) {
    case IDOK:
      OnExtract(dialog);
      break;
    case IDCANCEL:
      OnExit(dialog);
      return TRUE;
    case IDC_ABOUT:
      TellUser(dialog, SFX_ABOUT_TEXT, SFX_ABOUT_CAPTION, MB_OK);
      break;
    case IDC_OVERWRITE:
    case IDC_SKIP:
    case IDC_ASK:
      OverwriteMode = static_cast<BYTE>(id - IDC_OVERWRITE);
      break;
    case IDC_BROWSE:
      OnBrowse(dialog);
      break;
  }
  return FALSE;
}
}  // namespace

// An unattended run makes no window unless it must: Wine starts its desktop
// process for a program's first window, which takes longer than a small
// archive's whole run. The run's dialog appears only once the run has gone
// on for a while, and the questions and boxes of a run that goes well are
// none. A run that fails or is stopped ends the program all the same.
void RunUnattended() {
  char text[RunTextSize];
  PresetDestination(text);
  OverwriteMode = static_cast<BYTE>(DefaultOverwriteId - IDC_OVERWRITE);
  ListEntries(nullptr);
  OnExtract(nullptr);
  if (RunDialog) DestroyWindow(RunDialog);
}

// Its set-up shows the destination as it was first set up, and leaves
// ExtractDir as the set-up did: the walk joins each entry to the folder
// without its trailing backslash, which both forms give.
HWND ShowRunDialog() { return SfxCreateDialog("MainDialog", MainDialogProc); }

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) OnInitDialog(window);
  // The close box and Alt+F4 are the Cancel command, also while Exit is
  // disabled (where the dialog manager would ignore them).
  if (message == WM_CLOSE) return OnCommand(window, IDCANCEL);
  if (message == WM_COMMAND) return OnCommand(window, LOWORD(wParam));
  return FALSE;
}
