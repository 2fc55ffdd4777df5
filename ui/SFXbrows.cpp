// The folder selection: the shell's folder browser with an added "New..."
// button, and the DLGNEW dialog that names the subfolder to create.
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "files/SFXmisc.h"
#include "ui/Dialog.h"
#include "ui/resource.h"

namespace {
HWND NewButton;
BYTE NewButtonPressed;

// The "New..." button sits left of OK, 90 pixels from its left edge.
constexpr int NewButtonOffset = 90;
constexpr int NewButtonWidth = 75;
}  // namespace

bool BrowseForDestination(HWND owner, char* path) {
  NewButtonPressed = 0;
  LPITEMIDLIST item = SfxBrowseForFolder(owner, SFX_BROWSE_TITLE, BIF_RETURNONLYFSDIRS, BrowseCallback);
  if (!item) return false;
  SfxPathFromIDList(item, path);
  SfxSetCurrentDirectory(path);
  return NewButtonPressed != 0;
}

int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM) {
  if (message == BFFM_INITIALIZED) {
    AddNewButton(browser);
  } else if (message == BFFM_SELCHANGED) {
    HWND ok = GetDlgItem(browser, IDOK);
    char path[TextBufferSize];
    // A virtual folder has no path: neither OK nor "New..." may take it.
    if (!SfxPathFromIDList(reinterpret_cast<LPCITEMIDLIST>(lParam), path)) EnableWindow(ok, FALSE);
    EnableWindow(NewButton, IsWindowEnabled(ok));
  }
  return 0;
}

void AddNewButton(HWND browser) {
  SfxSendText(browser, WM_SETTEXT, 0, SFX_BROWSE_CAPTION);
  HWND ok = GetDlgItem(browser, IDOK);
  RECT r;
  GetWindowRect(ok, &r);
  POINT corner = {r.left, r.top};
  ScreenToClient(browser, &corner);
  NewButton = CreateWindowExA(0, "BUTTON", SFX_NEW_BUTTON, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP,
                              corner.x - NewButtonOffset, corner.y, NewButtonWidth, r.bottom - r.top, browser,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_NEW_BUTTON)),
                              GetModuleHandleA(nullptr), nullptr);
  PostMessageW(NewButton, WM_SETFONT, static_cast<WPARAM>(SendMessageW(ok, WM_GETFONT, 0, 0)), 1);
  EnableWindow(NewButton, FALSE);  // the first selection change decides
  // The browser's own procedure is not kept: DefDlgProcW reaches its dialog
  // procedure. The W forms keep the browser a Unicode window.
  SetWindowLongPtrW(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BrowseSubclassProc));
}

LRESULT CALLBACK BrowseSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && wParam == IDC_NEW_BUTTON) {
    // Close as if OK had been pressed, after this click has been handled.
    NewButtonPressed = 1;
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    return 1;
  }
  return DefDlgProcW(window, message, wParam, lParam);
}

INT_PTR CALLBACK DlgNewProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    AddTrailingBackslash(ExtractDir);
    CenterOnScreen(window);
    SfxSendText(GetDlgItem(window, IDC_CURRENT_DIR), WM_SETTEXT, 0, ExtractDir);
    SetFocus(GetDlgItem(window, IDC_NEW_NAME));
  } else if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    char name[MAX_PATH * Utf8PerUnit];
    SfxGetText(GetDlgItem(window, IDC_NEW_NAME), name, MAX_PATH);
    if (!name[0]) {
      EndDialog(window, IDOK);
    } else if (!CreateSubfolderAndEnter(ExtractDir, name)) {
      TellUser(window, SFX_MSG_DIR_ERROR, SFX_CAPTION_ERROR, MB_ICONERROR);  // stays open for another try
    } else {
      // A path that would not fit keeps the parent: the folder exists all the same.
      if (TextUnits(ExtractDir) + TextUnits(name) + 1 < MAX_PATH) strcat(ExtractDir, name);
      EndDialog(window, IDOK);
    }
  } else if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(window, IDCANCEL);
  }
  return FALSE;
}
