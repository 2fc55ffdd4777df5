// The two window operations every dialog shares: centring on the screen and
// greying out the controls while a walk runs.
#include "common/SFXcrt.h"
#include "ui/Dialog.h"

void CenterOnScreen(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  // Signed division: a window larger than the screen gets a negative place.
  int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  // Not activated here: the dialog is activated when it is shown. Wine
  // would activate a dialog still hidden, and activation loads COM for the
  // input method, on every unattended run too, which never shows it.
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// how: bit 0 enable, bit 1 the dialog is not shown yet.
BOOL CALLBACK EnableChildProc(HWND child, LPARAM how) {
  char className[21];
  GetClassNameA(child, className, 20);
  // Hidden controls keep their state; labels, the icon and the status line
  // never grey. No control of a dialog not shown yet shows as visible: it
  // greys them all, before it shows.
  if ((IsWindowVisible(child) || (how & 2)) && strcmp(className, "Static") != 0)
    EnableWindow(child, (how & 1) ? TRUE : FALSE);
  return TRUE;
}

// No dialog (an unattended run without one): nothing, where EnumChildWindows
// would take every window of the desktop.
void EnableChildControls(HWND dialog, BOOL enable) {
  if (dialog) EnumChildWindows(dialog, EnableChildProc, (enable ? 1 : 0) | (IsWindowVisible(dialog) ? 0 : 2));
}
