// The scripted user on the real Win32 API (run under Wine): starts a program
// and plays a scenario script (tests/scenarios/README.md) against its windows.
//   robot.exe EXE SCRIPT [SHOTDIR]
//   robot.exe --temp          prints the temporary folder (GetTempPathW) and ends
//   robot.exe --system        prints the system folder (GetSystemDirectoryW) and ends:
//                             a program of the robot's width sees the same one
// stdout: one "[caption] text" line per message box, as it appears, and
// nothing else. stderr: "FAIL: ..." lines and notes. Everything is UTF-8: the
// arguments (from the wide command line), the script, the output; the robot
// reads and writes the program's windows through the W calls, so it can type
// and check any text.
// Exit code: 0; 3 when the script met a problem; 4 on a timeout (the program
// is then terminated).
//
// The user acts on an idle window: a visible top-level window of the program
// whose last click has been handled completely. Clicks go out with
// SendMessageCallback, so the robot knows when the handler behind a button
// (which may run a whole extraction with nested dialogs) has returned. An idle
// window that the next step names gets that step; any other idle window gets
// its default answer, as in the native host. A window at work (its click not
// handled yet, or its button 1 disabled, as during an unattended run) takes
// only a `during` step, which comes before any idle window once the texts its
// `wait-for` actions name show (and its `wait-for-change` ones have changed
// since the step before was taken). The close box and
// keys are real input (the mouse at the close box, key presses to the window
// in front); `cover` lays a window of the robot over it and checks that it is
// painted again once uncovered.
#include <windows.h>
#include <commctrl.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <fcntl.h>
#include <io.h>

#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Limits leave room for a machine whose cores are busy: every wait ends as
// soon as its condition holds, so a run that goes well never reaches them.
constexpr DWORD StepTimeoutMs = 120000;   // for the next step's window to turn up
constexpr DWORD ExitTimeoutMs = 120000;   // for the program to end once it is left alone
constexpr DWORD MessageTimeoutMs = 30000; // for one message sent to the program
constexpr DWORD SettleTimeoutMs = 30000;  // for input to take effect (a check after a key, a cover shown)
constexpr int UnscriptedLimit = 3;       // default presses on one window before it is closed
constexpr int MessageBoxTextId = 0xFFFF;

struct Action {
  std::string verb;
  int id = 0;
  std::string text;
};

struct Step {
  std::string caption;
  std::vector<Action> actions;
  int line = 0;
  bool during = false;  // for the window while it is at work
};

std::wstring Wide(const std::string& text) {
  int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(units > 0 ? units - 1 : 0, L'\0');
  if (units > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], units);
  return wide;
}

std::string Utf8(const wchar_t* wide) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], bytes, nullptr, nullptr);
  return text;
}

std::vector<Step> steps;
std::vector<std::string> neverCaptions;  // windows that must not show at all
size_t nextStep = 0;
std::vector<std::string> problems;
std::string shotDir;

void Problem(const std::string& text) {
  problems.push_back(text);
  fprintf(stderr, "FAIL: %s\n", text.c_str());
  fflush(stderr);
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The same reading as the native host's: whole-line comments, a verb, for
// most verbs an identifier, then the rest of the line after one blank.
void LoadScript(const std::string& script) {
  static const std::set<std::string> verbs = {"set",          "check",          "uncheck",        "press",
                                              "expect",       "expect-checked", "expect-hidden",  "expect-visible",
                                              "text",         "shot",           "expect-prefix",  "expect-enabled",
                                              "owner",        "focus",          "close",          "key",
                                              "cover",        "close-owner",    "wait-for",       "wait-for-change"};
  std::istringstream in(script);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    std::string text = Trim(raw);
    if (text.empty() || text[0] == '#') continue;
    size_t space = text.find_first_of(" \t");
    std::string verb = text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    if (verb == "window" || verb == "during") {
      steps.push_back(Step{Trim(rest), {}, line, verb == "during"});
      continue;
    }
    if (verb == "never") {
      neverCaptions.push_back(Trim(rest));
      continue;
    }
    if (steps.empty()) {
      Problem("script line " + std::to_string(line) + ": action before any window");
      continue;
    }
    if (!verbs.count(verb)) {
      Problem("script line " + std::to_string(line) + ": unknown action '" + verb + "'");
      continue;
    }
    Action action;
    action.verb = verb;
    if (verb == "text" || verb == "owner" || verb == "key") {
      action.text = Trim(rest);
    } else {
      size_t gap = rest.find_first_of(" \t");
      std::string id = rest.substr(0, gap);
      action.id = atoi(id.c_str());
      action.text = gap == std::string::npos ? "" : rest.substr(gap + 1);
      if (verb == "shot") action.text = id;
    }
    if (!steps.back().actions.empty() && steps.back().actions.back().verb == "press")
      Problem("script line " + std::to_string(line) + ": action after press in the same step");
    steps.back().actions.push_back(action);
  }
}

// ---- the program's windows ----------------------------------------------------
struct WindowState {
  bool seen = false;
  bool pending = false;  // a click sent and not yet handled
  int unscripted = 0;
};
std::map<HWND, WindowState> windows;
DWORD programId = 0;
HANDLE programProcess = nullptr;

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == programId && IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Top-level windows of the program, topmost first.
std::vector<HWND> ProgramWindows() {
  std::vector<HWND> list;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&list));
  return list;
}

std::string Caption(HWND window) {
  wchar_t text[512] = L"";
  GetWindowTextW(window, text, 512);
  return Utf8(text);
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND control) {
  const DWORD units = 2048;
  wchar_t text[units] = L"";
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, units, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                           MessageTimeoutMs, &got))
    return "";
  text[got < units ? got : units - 1] = 0;
  return Utf8(text);
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, MessageTimeoutMs, &answer);
  return static_cast<LRESULT>(answer);
}

struct ChildScan {
  bool textStatic = false;
  bool otherClass = false;
};

BOOL CALLBACK ScanChild(HWND child, LPARAM data) {
  ChildScan* scan = reinterpret_cast<ChildScan*>(data);
  std::string name = ClassOf(child);
  if (lstrcmpiA(name.c_str(), "Static") == 0) {
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if (GetDlgCtrlID(child) == MessageBoxTextId && (style & SS_TYPEMASK) != SS_ICON) scan->textStatic = true;
  } else if (lstrcmpiA(name.c_str(), "Button") != 0) {
    scan->otherClass = true;
  }
  return TRUE;
}

// A message box is a dialog of buttons and statics whose text static carries
// the identifier 0xFFFF. The program's own dialogs all hold an edit.
bool IsMessageBox(HWND window) {
  if (ClassOf(window) != "#32770") return false;
  ChildScan scan;
  EnumChildWindows(window, ScanChild, reinterpret_cast<LPARAM>(&scan));
  return scan.textStatic && !scan.otherClass;
}

std::string MessageBoxText(HWND box) {
  HWND text = GetDlgItem(box, MessageBoxTextId);
  return text ? TextOf(text) : "";
}

struct FirstButtonScan {
  int id = 0;
};

BOOL CALLBACK FindFirstButton(HWND child, LPARAM data) {
  FirstButtonScan* scan = reinterpret_cast<FirstButtonScan*>(data);
  if (lstrcmpiA(ClassOf(child).c_str(), "Button") == 0 && IsWindowVisible(child)) {
    scan->id = GetDlgCtrlID(child);
    return FALSE;
  }
  return TRUE;
}

// A message box's first button: its leftmost visible one, in creation order.
int FirstButton(HWND box) {
  FirstButtonScan scan;
  EnumChildWindows(box, FindFirstButton, reinterpret_cast<LPARAM>(&scan));
  return scan.id ? scan.id : IDOK;
}

// The reply to a click: the data is the top-level window (the click went to its button).
VOID CALLBACK ClickHandled(HWND, UINT, ULONG_PTR window, LRESULT) {
  auto found = windows.find(reinterpret_cast<HWND>(window));
  if (found != windows.end()) found->second.pending = false;
}

// A click as the user makes it, on the button; the commands 1 and 2 of a
// dialog without such a button come as the Enter and Esc keys would send them.
bool Press(HWND window, int id, std::string* problem) {
  HWND control = GetDlgItem(window, id);
  WindowState& state = windows[window];
  if (!control) {
    if (id == IDOK || id == IDCANCEL) {
      state.pending = true;
      if (!SendMessageCallbackA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0, ClickHandled,
                                reinterpret_cast<ULONG_PTR>(window))) state.pending = false;
      return true;
    }
    *problem = "no control " + std::to_string(id) + " to press";
    return false;
  }
  if (!IsWindowVisible(control) || !IsWindowEnabled(control)) {
    *problem = "control " + std::to_string(id) + " is " + (IsWindowVisible(control) ? "disabled" : "hidden");
    return false;
  }
  state.pending = true;
  if (!SendMessageCallbackA(control, BM_CLICK, 0, 0, ClickHandled, reinterpret_cast<ULONG_PTR>(window))) {
    state.pending = false;
    *problem = "the click on control " + std::to_string(id) + " could not be sent";
    return false;
  }
  return true;
}

// ---- screenshots ---------------------------------------------------------------
bool SaveBitmap(HBITMAP bitmap, HDC dc, int width, int height, const std::wstring& path) {
  int stride = (width * 3 + 3) & ~3;
  std::vector<BYTE> pixels(static_cast<size_t>(stride) * height);
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom-up, as BMP files keep it
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  if (!GetDIBits(dc, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS))
    return false;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  bool ok = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&info, sizeof info, 1, out) == 1 &&
            fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  return fclose(out) == 0 && ok;
}

// The window as it stands on the screen, into SHOTDIR\NAME.bmp (the runner
// makes the PNG).
void Shot(HWND window, const std::string& name, const std::string& where) {
  if (shotDir.empty()) return;
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Send(window, WM_NULL, 0, 0);
  Sleep(300);
  RECT r;
  GetWindowRect(window, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BOOL copied = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  std::string path = shotDir + "\\" + name + ".bmp";
  if (!copied || !SaveBitmap(bitmap, memory, width, height, Wide(path)))
    Problem(where + "screenshot " + path + " failed");
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// ---- real input, and a window laid over the program's ---------------------------
const std::map<std::string, WORD> keyNames = {{"esc", VK_ESCAPE}, {"enter", VK_RETURN}, {"tab", VK_TAB},
                                              {"up", VK_UP},      {"down", VK_DOWN},    {"left", VK_LEFT},
                                              {"right", VK_RIGHT}};

// A key pressed and released with the window in front: a question the window
// owns is in front of it and gets the key, as it would get a person's.
void SendKey(HWND window, const std::string& name, std::string* problem) {
  auto key = keyNames.find(name);
  if (key == keyNames.end()) {
    *problem = "unknown key '" + name + "'";
    return;
  }
  HWND front = GetLastActivePopup(window);
  SetForegroundWindow(front);
  for (DWORD start = GetTickCount(); GetForegroundWindow() != front && GetTickCount() - start < SettleTimeoutMs;)
    Sleep(20);
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key->second;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  if (SendInput(2, input, sizeof(INPUT)) != 2) *problem = "the key " + name + " could not be sent";
}

// A click of the mouse at the window's close box, which the window itself
// names when asked what lies at a point of its caption. A window that does
// not answer within MessageTimeoutMs is a problem in itself.
void ClickCloseBox(HWND window, std::string* problem) {
  RECT r;
  GetWindowRect(window, &r);
  int frame = GetSystemMetrics(SM_CXDLGFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
  int y = r.top + frame + caption / 2;
  for (int x = r.right - frame - GetSystemMetrics(SM_CXSIZE) / 2; x > r.right - 4 * caption; x -= 2) {
    DWORD_PTR hit = 0;
    if (!SendMessageTimeoutA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, MessageTimeoutMs, &hit)) {
      *problem = "the window does not answer";
      return;
    }
    if (hit != HTCLOSE) continue;
    SetCursorPos(x, y);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &input[0], sizeof(INPUT));
    Sleep(50);
    SendInput(1, &input[1], sizeof(INPUT));
    return;
  }
  *problem = "no close box found on the caption";
}

constexpr COLORREF CoverColour = RGB(255, 0, 255);

// Pixels of the cover's colour on the screen inside r.
int CoverPixels(const RECT& r) {
  int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = -height;
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  int count = 0;
  for (DWORD p : pixels) count += (p & 0xFFFFFF) == 0xFF00FF ? 1 : 0;  // BGRX: magenta either way
  return count;
}

void PumpOwnMessages();

BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

// Lays a window of the cover's colour over the window and takes it away; then
// checks that the window and its controls have painted themselves again
// within two seconds: their update regions are empty. (Wine keeps a copy of
// every window's pixels and puts it back when uncovered, as a compositing
// Windows does, so the pixels alone would not tell; the window is therefore
// also marked for painting, as an uncovered window is where nothing is kept.)
void CoverAndCheckRepaint(HWND window, std::string* problem) {
  static ATOM coverClass = 0;
  if (!coverClass) {
    WNDCLASSA c = {};
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.hbrBackground = CreateSolidBrush(CoverColour);
    c.lpszClassName = "RobotCover";
    coverClass = RegisterClassA(&c);
  }
  RECT r;
  GetWindowRect(window, &r);
  HWND cover = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "RobotCover", "", WS_POPUP | WS_VISIBLE,
                               r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  UpdateWindow(cover);
  int area = (r.right - r.left) * (r.bottom - r.top);
  bool covered = false;
  for (DWORD start = GetTickCount(); !covered && GetTickCount() - start < SettleTimeoutMs;) {
    PumpOwnMessages();
    Sleep(50);
    covered = CoverPixels(r) > area / 2;
  }
  DestroyWindow(cover);
  PumpOwnMessages();
  if (!covered) {
    *problem = "the cover did not show";
    return;
  }
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  std::vector<HWND> all = {window};
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&all));
  size_t unpainted = all.size();
  for (DWORD start = GetTickCount(); GetTickCount() - start < SettleTimeoutMs;) {
    Sleep(100);
    unpainted = 0;
    for (HWND w : all) unpainted += GetUpdateRect(w, nullptr, FALSE) ? 1 : 0;
    if (unpainted == 0 && CoverPixels(r) == 0) return;
  }
  *problem = std::to_string(unpainted) + " of its " + std::to_string(all.size()) + " windows not painted again " +
             std::to_string(SettleTimeoutMs / 1000) + " s after being uncovered";
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}

// ---- the shell's folder browser ------------------------------------------------
// Messages of the tree view and the browser carry pointers unchanged across
// processes: their data must lie in the program's own memory.
class RemoteBlock {
 public:
  explicit RemoteBlock(SIZE_T size)
      : address_(VirtualAllocEx(programProcess, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
  ~RemoteBlock() {
    if (address_) VirtualFreeEx(programProcess, address_, 0, MEM_RELEASE);
  }
  char* address() const { return static_cast<char*>(address_); }

 private:
  void* address_;
};

// The text of the browser's selected tree item ("" when there is none).
std::string SelectedFolderName(HWND browser) {
  HWND tree = FindWindowExA(browser, nullptr, "SysTreeView32", nullptr);
  HTREEITEM item = tree ? reinterpret_cast<HTREEITEM>(Send(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)) : nullptr;
  if (!item) return "";
  struct Query {
    TVITEMW item;
    wchar_t text[MAX_PATH];
  };
  RemoteBlock remote(sizeof(Query));
  if (!remote.address()) return "";
  Query query = {};
  query.item.mask = TVIF_TEXT;
  query.item.hItem = item;
  query.item.pszText = reinterpret_cast<wchar_t*>(remote.address() + offsetof(Query, text));
  query.item.cchTextMax = MAX_PATH;
  if (!WriteProcessMemory(programProcess, remote.address(), &query, sizeof query, nullptr) ||
      !Send(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.address())) ||
      !ReadProcessMemory(programProcess, remote.address(), &query, sizeof query, nullptr))
    return "";
  query.text[MAX_PATH - 1] = 0;
  return Utf8(query.text);
}

bool SameName(const std::string& a, const std::string& b) { return lstrcmpiW(Wide(a).c_str(), Wide(b).c_str()) == 0; }

// BFFM_SETSELECTIONW with the path, until the tree shows the folder selected:
// Wine's browser, just opened, leaves the first try without a selection.
// Wine also matches the path against the folders it listed, modification
// times included, so a folder on the path that changes after it was listed
// makes every try miss (tests/wine/run.sh keeps the runs out of /tmp).
bool SelectInBrowser(HWND browser, const std::string& path) {
  std::string leaf = path.substr(path.find_last_of("\\/") + 1);
  bool checkable = !leaf.empty() && leaf.find(':') == std::string::npos;
  std::wstring wide = Wide(path);
  SIZE_T size = (wide.size() + 1) * sizeof(wchar_t);
  RemoteBlock remote(size);
  if (!remote.address() || !WriteProcessMemory(programProcess, remote.address(), wide.c_str(), size, nullptr))
    return false;
  for (DWORD start = GetTickCount(); GetTickCount() - start < SettleTimeoutMs;) {
    if (!SendMessageTimeoutW(browser, WM_USER + 103 /* BFFM_SETSELECTIONW */, TRUE,
                             reinterpret_cast<LPARAM>(remote.address()), SMTO_NORMAL, MessageTimeoutMs, nullptr))
      return false;
    if (!checkable || SameName(SelectedFolderName(browser), leaf)) return true;
    fprintf(stderr, "robot: the browser missed %s (selected: %s), trying again\n", path.c_str(),
            SelectedFolderName(browser).c_str());
    Sleep(200);
  }
  return false;
}

// ---- playing a step ------------------------------------------------------------
std::string Where(const Step& step, const std::string& caption) {
  return "line " + std::to_string(step.line) + " [" + caption + "]: ";
}

bool Observe(HWND window, const Action& action, std::string* problem);

void PerformOnMessageBox(HWND box, const Step& step, const std::string& caption) {
  int answer = FirstButton(box);
  for (const Action& action : step.actions) {
    if (action.verb == "text") {
      std::string text = MessageBoxText(box);
      if (text != action.text)
        Problem(Where(step, caption) + "box says \"" + text + "\", expected \"" + action.text + "\"");
    } else if (action.verb == "press") {
      answer = action.id;
    } else if (action.verb == "shot") {
      Shot(box, action.text, Where(step, caption));
    } else if (action.verb == "owner") {
      std::string problem;
      Observe(box, action, &problem);
      if (!problem.empty()) Problem(Where(step, caption) + problem);
    } else {
      Problem(Where(step, caption) + "'" + action.verb + "' does not apply to a message box");
    }
  }
  std::string problem;
  if (!Press(box, answer, &problem)) Problem(Where(step, caption) + problem);
}

// The checks of a step, on any window of the program; false when the verb is
// not one of them.
bool Observe(HWND window, const Action& action, std::string* problem) {
  HWND control = GetDlgItem(window, action.id);
  const std::string& verb = action.verb;
  if (verb == "owner") {
    HWND owner = GetWindow(window, GW_OWNER);
    if (!owner || Trim(Caption(owner)) != action.text)
      *problem = "owned by [" + (owner ? Caption(owner) : std::string("no window")) + "], expected [" + action.text + "]";
    else if (IsWindowEnabled(owner))
      *problem = "its owner [" + action.text + "] is enabled";
  } else if (verb == "focus") {
    HWND focus = FocusOf(window);
    if (!focus || GetParent(focus) != window || GetDlgCtrlID(focus) != action.id)
      *problem = "the focus is on " + (focus ? "control " + std::to_string(GetDlgCtrlID(focus)) + " [" + ClassOf(focus) + "]"
                                             : std::string("nothing")) + ", expected control " + std::to_string(action.id);
  } else if (verb == "expect-hidden" || verb == "expect-visible") {
    bool visible = control && IsWindowVisible(control);
    if (visible != (verb == "expect-visible"))
      *problem = "control " + std::to_string(action.id) + " is " + (visible ? "visible" : "hidden");
  } else if (verb != "expect" && verb != "expect-prefix" && verb != "expect-checked" && verb != "expect-enabled") {
    return false;
  } else if (!control) {
    *problem = "no control " + std::to_string(action.id) + " for '" + verb + "'";
  } else if (verb == "expect" || verb == "expect-prefix") {
    std::string shown = TextOf(control);
    if (verb == "expect" ? shown != action.text : shown.compare(0, action.text.size(), action.text) != 0)
      *problem = "control " + std::to_string(action.id) + " shows \"" + shown + "\", expected \"" + action.text +
                 (verb == "expect" ? "\"" : "...\"");
  } else {
    int state = verb == "expect-checked" ? static_cast<int>(Send(control, BM_GETCHECK, 0, 0)) : IsWindowEnabled(control) ? 1 : 0;
    if (std::to_string(state) != Trim(action.text))
      *problem = "control " + std::to_string(action.id) + (verb == "expect-checked" ? " check state is " : " enabled is ") +
                 std::to_string(state) + ", expected " + Trim(action.text);
  }
  return true;
}

// A check that follows real input in its step (a key, a click at a close
// box) waits for the program to have taken that input: it is asked again
// until it holds or SettleTimeoutMs has passed.
bool ObserveSettled(HWND window, const Action& action, std::string* problem) {
  for (DWORD start = GetTickCount();;) {
    problem->clear();
    if (!Observe(window, action, problem)) return false;
    if (problem->empty() || GetTickCount() - start > SettleTimeoutMs || !IsWindow(window)) return true;
    PumpOwnMessages();
    Sleep(50);
  }
}

bool IsInput(const Action& action) {
  return action.verb == "key" || action.verb == "close" || action.verb == "close-owner";
}

// Acting on a window as a person would, also while it is at work.
bool Act(HWND window, const Action& action, const Step& step, const std::string& caption, std::string* problem,
         bool afterInput) {
  if (action.verb == "shot") {
    Shot(window, action.text, Where(step, caption));
  } else if (action.verb == "close") {
    ClickCloseBox(window, problem);
  } else if (action.verb == "close-owner") {
    ClickCloseBox(GetWindow(window, GW_OWNER), problem);
  } else if (action.verb == "key") {
    SendKey(window, action.text, problem);
  } else if (action.verb == "cover") {
    CoverAndCheckRepaint(window, problem);
  } else {
    return afterInput ? ObserveSettled(window, action, problem) : Observe(window, action, problem);
  }
  return true;
}

void PerformOnDialog(HWND dialog, const Step& step, const std::string& caption) {
  bool afterInput = false;
  for (const Action& action : step.actions) {
    if (!IsWindow(dialog) || !IsWindowVisible(dialog)) {
      Problem(Where(step, caption) + "the window closed before '" + action.verb + "'");
      return;
    }
    HWND control = GetDlgItem(dialog, action.id);
    std::string problem;
    if (action.verb == "press") {
      Press(dialog, action.id, &problem);
    } else if (action.verb == "set" && action.id == 0) {
      if (!SelectInBrowser(dialog, action.text)) problem = "the browser did not take the folder " + action.text;
    } else if ((action.verb == "set" || action.verb == "check" || action.verb == "uncheck") && !control) {
      problem = "no control " + std::to_string(action.id) + " for '" + action.verb + "'";
    } else if (action.verb == "set") {
      if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(action.text).c_str()),
                               SMTO_NORMAL, MessageTimeoutMs, nullptr))
        problem = "control " + std::to_string(action.id) + " did not take the text";
    } else if (action.verb == "check" || action.verb == "uncheck") {
      Send(control, BM_SETCHECK, action.verb == "check" ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (!Act(dialog, action, step, caption, &problem, afterInput)) {
      problem = "'" + action.verb + "' does not apply to a dialog";
    }
    afterInput = afterInput || IsInput(action);
    if (!problem.empty()) Problem(Where(step, caption) + problem);
  }
}

// A step for a window at work waits until the controls its `wait-for`
// actions name show the text given (at its start), and those of its
// `wait-for-change` actions another text than when the step before was taken.
bool Ready(HWND window, const Step& step) {
  for (const Action& action : step.actions) {
    if (action.verb != "wait-for" && action.verb != "wait-for-change") continue;
    HWND control = GetDlgItem(window, action.id);
    if (!control) return false;
    std::string text = TextOf(control);
    if (action.verb == "wait-for" ? text.compare(0, action.text.size(), action.text) != 0 : text == action.text)
      return false;
  }
  return true;
}

// As a step is taken, before it acts: a `during` step next notes the texts
// its `wait-for-change` actions must see change, in its window as it is now.
void NoteTextsBeforeChange() {
  if (nextStep >= steps.size() || !steps[nextStep].during) return;
  Step& next = steps[nextStep];
  for (Action& action : next.actions) {
    if (action.verb != "wait-for-change") continue;
    HWND control = nullptr;
    for (HWND window : ProgramWindows())
      if (Trim(Caption(window)) == next.caption) control = GetDlgItem(window, action.id);
    if (!control)
      Problem("line " + std::to_string(next.line) + ": no control " + std::to_string(action.id) + " in [" +
              next.caption + "] to watch for a change");
    action.text = control ? TextOf(control) : "";
  }
}

// A step for a window at work: only looking and real input.
void PerformDuring(HWND window, const Step& step) {
  std::string caption = Caption(window);
  bool afterInput = false;
  for (const Action& action : step.actions) {
    std::string problem;
    if (action.verb == "wait-for" || action.verb == "wait-for-change") continue;
    if (action.verb == "press" || action.verb == "set" || action.verb == "text" ||
        !Act(window, action, step, caption, &problem, afterInput))
      problem = "'" + action.verb + "' does not apply to a window at work";
    afterInput = afterInput || IsInput(action);
    if (!problem.empty()) Problem(Where(step, caption) + problem);
  }
}

// At work: its click is not handled yet, or its button 1 is disabled (the
// main dialog during an unattended run).
bool Busy(HWND window) {
  if (windows[window].pending) return true;
  HWND first = GetDlgItem(window, IDOK);
  return first && IsWindowVisible(first) && !IsWindowEnabled(first);
}

// The user's turn on an idle window: the next step when it names this
// caption, else the default answer (a message box its first button, a dialog
// button 1).
void UserActs(HWND window, bool messageBox) {
  std::string caption = Caption(window);
  if (nextStep < steps.size() && !steps[nextStep].during && steps[nextStep].caption == Trim(caption)) {
    const Step& step = steps[nextStep++];
    NoteTextsBeforeChange();
    if (messageBox)
      PerformOnMessageBox(window, step, caption);
    else
      PerformOnDialog(window, step, caption);
    return;
  }
  WindowState& state = windows[window];
  int id = messageBox ? FirstButton(window) : IDOK;
  if (++state.unscripted > UnscriptedLimit) {
    Problem("window [" + caption + "] still open after " + std::to_string(UnscriptedLimit) +
            " unscripted presses; closed");
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    state.pending = true;
    return;
  }
  fprintf(stderr, "robot: default answer: [%s] press %d\n", caption.c_str(), id);
  fflush(stderr);
  std::string problem;
  if (!Press(window, id, &problem)) {
    // A window that closes itself meanwhile (as the main dialog does after an
    // unattended run) needs no answer.
    if (!IsWindow(window) || !IsWindowVisible(window)) return;
    Problem("window [" + caption + "]: default answer failed: " + problem + "; closed");
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    state.pending = true;
  }
}

void PumpOwnMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

std::string ReadFileText(const wchar_t* path) {
  FILE* in = _wfopen(path, L"rb");
  if (!in) return std::string();
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, got);
  fclose(in);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (argc == 2 && wcscmp(argv[1], L"--temp") == 0) {
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    printf("%s\n", Utf8(temp).c_str());
    return 0;
  }
  if (argc == 2 && wcscmp(argv[1], L"--system") == 0) {
    wchar_t system[MAX_PATH + 1] = L"";
    GetSystemDirectoryW(system, MAX_PATH + 1);
    printf("%s\n", Utf8(system).c_str());
    return 0;
  }
  if (argc < 3 || argc > 5) {
    fprintf(stderr, "usage: robot.exe EXE SCRIPT [SHOTDIR [ARGS]] | robot.exe --temp | robot.exe --system\n");
    return 2;
  }
  if (argc >= 4) shotDir = Utf8(argv[3]);
  FILE* probe = _wfopen(argv[2], L"rb");
  if (!probe) {
    fprintf(stderr, "robot: cannot read %s\n", Utf8(argv[2]).c_str());
    return 2;
  }
  fclose(probe);
  LoadScript(ReadFileText(argv[2]));

  // The program's own path, quoted, then ARGS as its command line goes on.
  std::wstring commandLine = std::wstring(L"\"") + argv[1] + L"\"";
  if (argc == 5 && argv[4][0]) commandLine += std::wstring(L" ") + argv[4];
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[1], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    fprintf(stderr, "FAIL: cannot start %s (error %lu)\n", Utf8(argv[1]).c_str(), GetLastError());
    return 3;
  }
  programId = process.dwProcessId;
  programProcess = process.hProcess;

  DWORD lastProgress = GetTickCount();
  bool timedOut = false;
  for (;;) {
    PumpOwnMessages();
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    for (auto it = windows.begin(); it != windows.end();)
      it = IsWindow(it->first) ? std::next(it) : windows.erase(it);
    std::vector<HWND> shown = ProgramWindows();
    for (HWND window : shown) {
      WindowState& state = windows[window];
      if (state.seen) continue;
      state.seen = true;
      if (IsMessageBox(window)) {
        printf("[%s] %s\n", Caption(window).c_str(), MessageBoxText(window).c_str());
        fflush(stdout);
      }
      for (const std::string& never : neverCaptions)
        if (never == "*" || Trim(Caption(window)) == never)
          Problem("the window [" + Trim(Caption(window)) + "] showed");
    }
    bool acted = false;
    if (nextStep < steps.size() && steps[nextStep].during) {
      for (HWND window : shown) {
        if (!Busy(window) || Trim(Caption(window)) != steps[nextStep].caption || !Ready(window, steps[nextStep]))
          continue;
        const Step& step = steps[nextStep++];
        NoteTextsBeforeChange();
        PerformDuring(window, step);
        acted = true;
        break;
      }
    }
    for (HWND window : shown) {
      if (acted) break;
      if (Busy(window) || !IsWindowVisible(window)) continue;
      UserActs(window, IsMessageBox(window));
      acted = true;
    }
    DWORD now = GetTickCount();
    if (acted) {
      lastProgress = now;
    } else if (now - lastProgress > (nextStep < steps.size() ? StepTimeoutMs : ExitTimeoutMs)) {
      if (nextStep < steps.size())
        Problem("timeout: no idle window [" + steps[nextStep].caption + "] for script line " +
                std::to_string(steps[nextStep].line));
      else
        Problem("timeout: the program did not end");
      timedOut = true;
      break;
    }
    Sleep(acted ? 100 : 30);
  }

  if (timedOut) {
    TerminateProcess(process.hProcess, 4);
    WaitForSingleObject(process.hProcess, 5000);
  } else if (nextStep < steps.size()) {
    Problem("the program ended before script line " + std::to_string(steps[nextStep].line) + " (window [" +
            steps[nextStep].caption + "])");
  }
  DWORD exitCode = 0;
  if (!timedOut && GetExitCodeProcess(process.hProcess, &exitCode)) fprintf(stderr, "exit\t%lu\n", exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (timedOut) return 4;
  return problems.empty() ? 0 : 3;
}
