// What the window, dialog and shell-browser stand-ins share.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

struct StandinListItem {
  std::string text;
  bool selected;
};

struct StandinWindow {
  std::string className;  // "Button", "Edit", "ListBox", "Static"; "#32770" for dialogs
  std::string text;
  int id = 0;
  DWORD style = 0;  // WS_VISIBLE and WS_DISABLED hold visibility and enabled state
  DWORD exStyle = 0;
  RECT rect{};  // children: in the parent's client area; top-level windows: on the screen
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;  // in creation (template, tab) order
  bool destroyed = false;
  int check = BST_UNCHECKED;
  LPARAM selection = 0;  // EM_SETSEL start | end << 16
  std::vector<StandinListItem> items;
  HFONT font = nullptr;
  WNDPROC proc = nullptr;
  // dialogs
  DLGPROC dialogProc = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  std::string templateName;
};

constexpr const char* StandinDialogClass = "#32770";

bool StandinIsWindow(HWND window);
HWND StandinNewWindow(const std::string& className, const std::string& text, DWORD style, DWORD exStyle,
                      RECT rect, HWND parent, int id);
// The procedure every control gets: the behaviour of its class.
LRESULT CALLBACK StandinControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Screen position of a window's client area.
POINT StandinClientOrigin(HWND window);
// Dispatches posted messages until the queue is empty or `until` has ended; true when any ran.
bool StandinDrainMessages(HWND until);
void StandinResetWindowSystem();
// Visible or not, in creation order.
std::vector<HWND> StandinTopLevelWindows();
// Takes the script's `during` step when the window it names is at work
// (called at every look at the queue).
void StandinUserActsDuring();
// The dialog manager's keys: Esc and Enter as commands 2 and 1, the arrow
// keys through a group of radio buttons. True when the key was one of them.
bool StandinDialogKey(HWND dialog, HWND focus, WPARAM key);

// Modal loop shared by DialogBoxParamW/A and the shell browser: WM_INITDIALOG,
// then the scripted user, until EndDialog.
INT_PTR StandinRunModal(HWND dialog, LPARAM initParam);
void StandinResetDialogs();
void StandinResetBrowser();

// Private message of the browser stand-in: select the folder lParam points to
// (the value of BFFM_SETSELECTIONA on Windows).
constexpr UINT StandinBrowseSelect = WM_USER + 102;
bool StandinIsBrowser(HWND window);
