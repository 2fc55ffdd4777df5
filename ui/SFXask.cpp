// The two questions the extraction driver asks while it walks: overwrite an
// existing file (FILEEXIST) and the password of an encrypted entry (PASSWD).
// They talk to the driver through globals only.
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "ui/Dialog.h"
#include "ui/resource.h"

INT_PTR CALLBACK FileExistProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CenterOnScreen(window);
    char question[sizeof ExistingFileName + sizeof SFX_OVERWRITE_QUESTION];
    strcpy(question, ExistingFileName);
    strcat(question, SFX_OVERWRITE_QUESTION);
    SfxSendText(GetDlgItem(window, IDC_QUESTION), WM_SETTEXT, 0, question);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  WORD id = LOWORD(wParam);
  if (id != IDOK && id != IDCANCEL) return FALSE;
  bool yes = id == IDOK;
  if (SendMessageW(GetDlgItem(window, IDC_DONT_ASK), BM_GETCHECK, 0, 0) == BST_CHECKED) {
    // The answer becomes the policy for the rest of the run; the main dialog
    // shows it (before its initialisation ends MainWindow is zero and this
    // reaches no window).
    SendMessageW(GetDlgItem(MainWindow, IDC_ASK), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(MainWindow, yes ? IDC_OVERWRITE : IDC_SKIP), BM_SETCHECK, BST_CHECKED, 0);
    OverwriteMode = yes ? 0 : 1;
  }
  OverwriteAnswer = yes ? 1 : 0;
  EndDialog(window, id);
  return TRUE;
}

bool PasswordWasWrong;

INT_PTR CALLBACK PasswdProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CenterOnScreen(window);
    if (PasswordWasWrong) SfxSendText(GetDlgItem(window, IDC_PASSWORD_NOTE), WM_SETTEXT, 0, SFX_PASSWORD_AGAIN);
    SetFocus(GetDlgItem(window, IDC_PASSWORD));
  } else if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // As typed, in UTF-8; the walk tries it in the ANSI code page as well.
    if (LOWORD(wParam) == IDOK) SfxGetText(GetDlgItem(window, IDC_PASSWORD), SavedPassword, PasswordSize / Utf8PerUnit);
    EndDialog(window, LOWORD(wParam));
  }
  return FALSE;
}
