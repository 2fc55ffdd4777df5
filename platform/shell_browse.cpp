// Stand-in: the shell's folder browser. A dialog window with the title, a
// folder tree, OK (1) and Cancel (2); the scripted user picks a folder with
// `set 0 PATH` (PATH "::NAME" is a virtual folder without a file-system path).
// It starts with the current directory selected, calls the callback with
// BFFM_INITIALIZED and then BFFM_SELCHANGED for every selection, and with
// BIF_RETURNONLYFSDIRS enables OK only for file-system folders.
#include <ctype.h>
#include <string.h>

#include <memory>

#include "platform/standin.h"
#include "platform/standin_internal.h"
#include "platform/windows_internal.h"

// The item pointer handed to callers: a canonical folder path with fileSystem set, or a "::NAME"
// text with it cleared.
struct StandinItemId {
  std::string path;
  bool fileSystem;
};

namespace {
// Owns every item ever selected, so returned pointers stay valid until StandinResetBrowser;
// KnownItem checks pointers against it.
std::vector<std::unique_ptr<StandinItemId>> itemIds;
constexpr const char* BrowserName = "SHBrowseForFolder";
constexpr int TreeId = 14145;
constexpr int TitleId = 14146;

struct Browser {
  LPBROWSEINFOW info;
  StandinItemId* selection;
};
// A stack, so a browser opened from within another's callback gets its own entry; BrowserProc and
// Select always act on the last one.
std::vector<Browser> browsers;  // innermost last

// Compares pointer identity only, so a pointer that is not in itemIds is refused before it is
// read.
bool KnownItem(LPCITEMIDLIST item) {
  for (const auto& known : itemIds)
    if (known.get() == item) return true;
  return false;
}

// Empty when GetCurrentDirectoryW fails.
std::string CurrentDirectory() {
  WCHAR here[MAX_PATH];
  return GetCurrentDirectoryW(MAX_PATH, here) ? StandinUtf8(here) : std::string();
}

// Turns slashes into backslashes, joins a path without a drive letter to the current directory,
// upper-cases the drive and trims trailing backslashes while keeping the root's; e.g. "sub" in
// "Z:\home" gives "Z:\home\sub", "c:/tmp/" gives "C:\tmp" and "d:" gives "D:\".
std::string CanonicalFolder(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  if (path.size() < 2 || path[1] != ':') {
    std::string base = CurrentDirectory();
    if (base.empty() || base.back() != '\\') base += '\\';
    path = base + (path.size() && path[0] == '\\' ? path.substr(1) : path);
  }
  path[0] = static_cast<char>(toupper(static_cast<unsigned char>(path[0])));
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  if (path.size() == 2) path += '\\';
  return path;
}

// Answers FALSE, keeping the old selection, when a real path is not an existing directory; "::"
// paths are taken without any check.
BOOL Select(HWND window, const std::string& wanted) {
  Browser& browser = browsers.back();
  std::unique_ptr<StandinItemId> item;
  if (wanted.compare(0, 2, "::") == 0) {
    item.reset(new StandinItemId{wanted, false});
  } else {
    std::string folder = CanonicalFolder(wanted);
    DWORD attributes = GetFileAttributesW(StandinWide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
    item.reset(new StandinItemId{folder, true});
  }
  browser.selection = item.get();
  itemIds.push_back(std::move(item));
  // Under BIF_RETURNONLYFSDIRS, OK follows whether the new selection is a file-system folder.
  if (browser.info->ulFlags & BIF_RETURNONLYFSDIRS) EnableWindow(GetDlgItem(window, IDOK), browser.selection->fileSystem);
  if (browser.info->lpfn)
    browser.info->lpfn(window, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(browser.selection), browser.info->lParam);
  return TRUE;
}

INT_PTR CALLBACK BrowserProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Browser& browser = browsers.back();
  switch (message) {
    case WM_INITDIALOG: {
      // The callback sees BFFM_INITIALIZED first, then a BFFM_SELCHANGED for the current directory
      // from the Select that follows.
      if (browser.info->lpfn) browser.info->lpfn(window, BFFM_INITIALIZED, 0, browser.info->lParam);
      Select(window, CurrentDirectory());
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(window, IDOK);
      if (LOWORD(wParam) == IDCANCEL) EndDialog(window, IDCANCEL);
      return LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL;
    case StandinBrowseSelect:
      // lParam carries the wanted path as UTF-8 text; a null lParam selects nothing.
      return lParam ? Select(window, reinterpret_cast<const char*>(lParam)) : FALSE;
  }
  return FALSE;
}

HWND AddControl(HWND parent, const char* className, const char* text, DWORD style, RECT r, int id) {
  HWND control = StandinNewWindow(className, text, style | WS_CHILD | WS_VISIBLE, 0, r, parent, id);
  control->font = StandinDialogFont();
  return control;
}
}  // namespace

// A browser is recognised by the template name SHBrowseForFolderW gives its window.
bool StandinIsBrowser(HWND window) { return StandinIsWindow(window) && window->templateName == BrowserName; }

void StandinResetBrowser() {
  itemIds.clear();
  browsers.clear();
}

// A null info or a dead owner answers null at once; the window is centred on the screen, e.g. at
// 1024 x 768 x=(1024-326)/2=349 and y=(768-380)/2=194.
PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW info) {
  if (!info || (info->hwndOwner && !StandinIsWindow(info->hwndOwner))) return nullptr;
  const int width = 326, height = 380;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HWND window = StandinNewWindow(StandinDialogClass, "Browse for Folder",
                                 DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0,
                                 RECT{x, y, x + width, y + height}, info->hwndOwner, 0);
  window->templateName = BrowserName;
  window->font = StandinDialogFont();
  window->dialogProc = BrowserProc;
  AddControl(window, "Static", StandinUtf8(info->lpszTitle).c_str(), 0, RECT{12, 10, 308, 40}, TitleId);
  AddControl(window, "SysTreeView32", "", WS_BORDER | WS_TABSTOP, RECT{12, 46, 308, 300}, TreeId);
  AddControl(window, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, RECT{148, 318, 223, 341}, IDOK);
  AddControl(window, "Button", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, RECT{233, 318, 308, 341}, IDCANCEL);
  // Pushed before the modal loop because WM_INITDIALOG in BrowserProc already reads
  // browsers.back().
  browsers.push_back(Browser{info, nullptr});
  INT_PTR result = StandinRunModal(window, 0);
  // The selection is read before the pop; the item stays owned by itemIds.
  StandinItemId* chosen = browsers.back().selection;
  browsers.pop_back();
  if (result != IDOK || !chosen) return nullptr;
  if (info->pszDisplayName) {
    std::string name = chosen->path;
    size_t slash = name.find_last_of('\\');
    // The display name is the last path part, e.g. "C:\tmp" gives "tmp"; "C:\" ends with its
    // backslash and is kept whole.
    if (slash != std::string::npos && slash + 1 < name.size()) name = name.substr(slash + 1);
    // Cut to MAX_PATH - 1 units to leave room for the NUL.
    std::u16string wide = StandinWide(name).substr(0, MAX_PATH - 1);
    wide.copy(info->pszDisplayName, wide.size());
    info->pszDisplayName[wide.size()] = 0;
  }
  return chosen;
}

// The path in a buffer of MAX_PATH units, as the platform's call fills it.
BOOL WINAPI SHGetPathFromIDListW(LPCITEMIDLIST item, LPWSTR path) {
  if (!path) return FALSE;
  // The buffer is emptied first, so each failure below leaves "".
  path[0] = 0;
  if (!item || !KnownItem(item) || !item->fileSystem) return FALSE;
  // StandinAnswerWide gives the length, or the size needed when the text does not fit; only a
  // length below MAX_PATH means the path was written.
  return StandinAnswerWide(item->path, MAX_PATH, path) < MAX_PATH;
}
