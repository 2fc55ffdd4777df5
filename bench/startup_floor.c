/* What Wine itself costs a GUI program that does nothing, the floor under
 * the stub's start-up: built by bench/startup_bench.py with the stub's link
 * (no C runtime, the stub's imports) and run beside it.
 *   startup_floor.exe            exits at once
 *   startup_floor.exe dialog     opens a dialog of the main dialog's frame
 *                                and font, no controls, and ends it while it
 *                                is set up, as an unattended stub run does
 *   startup_floor.exe main       the same with the stub's own main dialog
 *                                (linked with the stub's resources only)
 * Linked with or without the stub's resources (its manifest: Common Controls
 * 6 and DPI awareness), so the table shows what the manifest costs apart.
 * The imports are the stub's own (shell32 among them): Windows loads them
 * all before the first instruction. A bench tool, not part of the stub. */
#include <windows.h>
#include <shellapi.h>

static INT_PTR CALLBACK EndAtOnce(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  (void)w;
  (void)l;
  if (message == WM_INITDIALOG) EndDialog(dialog, 1);
  return FALSE;
}

/* The main dialog's shape and font, without its controls. */
static struct {
  DLGTEMPLATE head;
  WORD menu, windowClass, title, pointSize;
  WCHAR face[14];
} Template = {{DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 24, 28, 220, 125},
              0, 0, 0, 8, L"MS Sans Serif"};

/* Referenced so that the linker keeps every import the stub has. */
void* volatile KeepImports[] = {(void*)ShellExecuteExW, (void*)RegCloseKey, (void*)GetStockObject};

void Floor(void) {
  const WCHAR* line = GetCommandLineW();
  WCHAR mode = 0;
  for (; *line; ++line)
    if (line[0] == ' ' && line[1] != ' ' && line[1] != '"') mode = line[1];
  if (mode == 'd') DialogBoxIndirectParamW(GetModuleHandleW(NULL), &Template.head, NULL, EndAtOnce, 0);
  if (mode == 'm') DialogBoxParamW(GetModuleHandleW(NULL), L"MainDialog", NULL, EndAtOnce, 0);
  ExitProcess(0);
}
