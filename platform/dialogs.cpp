// Stand-in: dialogs built from the program's templates, the modal loop, and
// the scripted user who answers each dialog once it is initialised.
#include <stdio.h>
#include <strings.h>

#include <map>

#include "platform/script.h"
#include "platform/standin.h"
#include "platform/windows_internal.h"

namespace {
using ControlTemplate = StandinTemplateControl;
using DialogTemplate = StandinTemplate;

}  // namespace

const std::vector<StandinTemplate>& StandinTemplates() {
#define SFX_DIALOG(name, x, y, cx, cy, style, exStyle, caption) \
  {#name, x, y, cx, cy, static_cast<DWORD>(style), static_cast<DWORD>(exStyle), caption, {
#define SFX_CONTROL(text, id, className, style, x, y, cx, cy) \
  {text, id, className, static_cast<DWORD>(style), x, y, cx, cy},
#define SFX_DIALOG_END \
  }                    \
  }                    \
  ,
  static const std::vector<DialogTemplate> templates = {
#include "ui/resources/dialogs.def"
  };
#undef SFX_DIALOG
#undef SFX_CONTROL
#undef SFX_DIALOG_END
  return templates;
}

namespace {
const std::vector<StandinTemplate>& Templates() { return StandinTemplates(); }

// Dialog units of 8-point "MS Sans Serif": 6 x 13 pixels per 4 x 8 units.
int UnitsToX(int units) { return units * 6 / 4; }
int UnitsToY(int units) { return units * 13 / 8; }

constexpr int UnscriptedLimit = 3;

std::function<bool(HWND)> testUser;
std::function<void(const std::string&)> noteObserver;
std::vector<std::string> dialogLog;

void Note(const std::string& note) {
  if (noteObserver) noteObserver(note);
}

std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

std::string Where(const ScriptStep& step, const HWND dialog) {
  return "line " + std::to_string(step.line) + " [" + dialog->text + "]: ";
}

// A click as the user makes it: on the control, or the Enter/Esc keys for the
// commands 1 and 2 when the dialog has no such button.
bool Press(HWND dialog, int id, std::string* problem) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    if (id == IDOK || id == IDCANCEL) {
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, 0), 0);
      return true;
    }
    *problem = "no control " + std::to_string(id) + " to press";
    return false;
  }
  if (!IsWindowVisible(control) || !IsWindowEnabled(control)) {
    *problem = "control " + std::to_string(id) + " is " + (IsWindowVisible(control) ? "disabled" : "hidden");
    return false;
  }
  SendMessageW(control, BM_CLICK, 0, 0);
  return true;
}

// The checks of a step; false when the verb is not one of them.
bool Observe(HWND dialog, const ScriptAction& action, std::string* problem) {
  HWND control = GetDlgItem(dialog, action.id);
  const std::string& verb = action.verb;
  if (verb == "owner") {
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (!owner || owner->text != action.text || IsWindowEnabled(owner))
      *problem = "owned by [" + (owner ? owner->text : std::string("no window")) + "]" +
                 (owner && IsWindowEnabled(owner) ? ", enabled" : "") + ", expected [" + action.text + "], disabled";
  } else if (verb == "focus") {
    HWND focus = StandinFocus();
    if (!focus || focus->parent != dialog || focus->id != action.id)
      *problem = "the focus is on " + (focus ? "control " + std::to_string(focus->id) : std::string("nothing")) +
                 ", expected control " + std::to_string(action.id);
  } else if (verb == "expect-hidden" || verb == "expect-visible") {
    bool visible = control && IsWindowVisible(control);
    if (visible != (verb == "expect-visible"))
      *problem = "control " + std::to_string(action.id) + " is " + (visible ? "visible" : "hidden");
  } else if (verb != "expect" && verb != "expect-prefix" && verb != "expect-checked" && verb != "expect-enabled") {
    return false;
  } else if (!control) {
    *problem = "no control " + std::to_string(action.id) + " for '" + verb + "'";
  } else if (verb == "expect" || verb == "expect-prefix") {
    if (verb == "expect" ? control->text != action.text : control->text.compare(0, action.text.size(), action.text) != 0)
      *problem = "control " + std::to_string(action.id) + " shows \"" + control->text + "\", expected \"" +
                 action.text + (verb == "expect" ? "\"" : "...\"");
  } else {
    bool checked = verb == "expect-checked";
    LRESULT state = checked ? SendMessageW(control, BM_GETCHECK, 0, 0) : IsWindowEnabled(control);
    if (std::to_string(state) != Trimmed(action.text))
      *problem = "control " + std::to_string(action.id) + (checked ? " check state is " : " enabled is ") +
                 std::to_string(state) + ", expected " + Trimmed(action.text);
  }
  return true;
}

const std::map<std::string, WPARAM> keyNames = {{"esc", VK_ESCAPE}, {"enter", VK_RETURN}, {"tab", VK_TAB},
                                                {"up", VK_UP},      {"down", VK_DOWN},    {"left", VK_LEFT},
                                                {"right", VK_RIGHT}};

// Real input as the stand-in has it: the close box of an enabled window is
// WM_CLOSE; a key goes to the focused control, or (nothing focused) to the
// window as a system key. A disabled window takes neither: its question has
// them. The cover check and screenshots are for Wine only.
bool Act(HWND window, const ScriptAction& action, std::string* problem) {
  if (action.verb == "shot" || action.verb == "cover") return true;
  if (action.verb == "close" || action.verb == "close-owner") {
    HWND target = action.verb == "close" ? window : GetWindow(window, GW_OWNER);
    if (IsWindowEnabled(target)) PostMessageA(target, WM_CLOSE, 0, 0);
    return true;
  }
  if (action.verb != "key") return Observe(window, action, problem);
  auto key = keyNames.find(action.text);
  if (key == keyNames.end()) {
    *problem = "unknown key '" + action.text + "'";
  } else if (IsWindowEnabled(window)) {
    HWND focus = StandinFocus();
    bool inside = focus && focus->parent == window;
    PostMessageA(inside ? focus : window, inside ? WM_KEYDOWN : WM_SYSKEYDOWN, key->second, 0);
  }
  return true;
}

void Perform(HWND dialog, const ScriptStep& step) {
  for (const ScriptAction& action : step.actions) {
    if (!StandinIsWindow(dialog) || dialog->ended) {
      StandinScriptProblem(Where(step, dialog) + "the window closed before '" + action.verb + "'");
      return;
    }
    HWND control = GetDlgItem(dialog, action.id);
    std::string problem;
    if (action.verb == "press") {
      Press(dialog, action.id, &problem);
    } else if (action.verb == "set" && action.id == 0 && StandinIsBrowser(dialog)) {
      if (!SendMessageW(dialog, StandinBrowseSelect, TRUE, reinterpret_cast<LPARAM>(action.text.c_str())))
        problem = "the browser has no folder " + action.text;
    } else if ((action.verb == "set" || action.verb == "check" || action.verb == "uncheck") && !control) {
      problem = "no control " + std::to_string(action.id) + " for '" + action.verb + "'";
    } else if (action.verb == "set") {
      StandinSetText(control, action.text);
    } else if (action.verb == "check" || action.verb == "uncheck") {
      SendMessageW(control, BM_SETCHECK, action.verb == "check" ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (action.verb == "key" && IsWindowEnabled(dialog)) {
      // An idle dialog's loop is the dialog manager's: the key goes through it.
      auto key = keyNames.find(action.text);
      if (key == keyNames.end()) {
        problem = "unknown key '" + action.text + "'";
      } else {
        HWND focus = StandinFocus();
        MSG msg{focus && focus->parent == dialog ? focus : dialog, WM_KEYDOWN, key->second, 0, 0, POINT{0, 0}};
        IsDialogMessageW(dialog, &msg);
      }
    } else if (!Act(dialog, action, &problem)) {
      problem = "'" + action.verb + "' does not apply to a dialog";
    }
    if (!problem.empty()) StandinScriptProblem(Where(step, dialog) + problem);
  }
}

// The dialog whose own modal loop is looking at the queue: it is idle.
HWND idleDialog = nullptr;

// The user's turn on an idle dialog: a test's own hand, the next script step
// when it names this caption, or else the default answer (button 1).
void UserActs(HWND dialog, int& unscripted) {
  if (testUser && testUser(dialog)) return;
  if (const ScriptStep* step = StandinTakeStep(dialog->text)) {
    Perform(dialog, *step);
    return;
  }
  if (++unscripted > UnscriptedLimit) {
    StandinScriptProblem("window [" + dialog->text + "] still open after " + std::to_string(UnscriptedLimit) +
                         " unscripted presses of button 1; closed");
    EndDialog(dialog, IDCANCEL);
    return;
  }
  Note("default answer: [" + dialog->text + "] press 1");
  std::string problem;
  if (!Press(dialog, IDOK, &problem)) {
    StandinScriptProblem("window [" + dialog->text + "]: default answer failed: " + problem + "; closed");
    EndDialog(dialog, IDCANCEL);
  }
}

const DialogTemplate* FindTemplate(const std::string& name) {
  for (const DialogTemplate& t : Templates())
    if (strcasecmp(t.name.c_str(), name.c_str()) == 0) return &t;
  return nullptr;
}

// Integer resource names (only the low word set) name no template of ours.
bool IsNamed(const void* name) { return name && reinterpret_cast<uintptr_t>(name) >= 0x10000; }

HWND CreateFromTemplate(const DialogTemplate& t, HWND owner) {
  bool caption = (t.style & WS_CAPTION) == WS_CAPTION;
  int width = UnitsToX(t.cx) + 6;
  int height = UnitsToY(t.cy) + 6 + (caption ? 19 : 0);
  int x = UnitsToX(t.x), y = UnitsToY(t.y);
  if (t.style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  } else if (StandinIsWindow(owner)) {
    POINT origin = StandinClientOrigin(owner);
    x += origin.x;
    y += origin.y;
  }
  // As on Windows, a visible dialog is shown only after its initialisation.
  HWND dialog = StandinNewWindow(StandinDialogClass, t.caption, t.style & ~static_cast<DWORD>(WS_VISIBLE), t.exStyle,
                                 RECT{x, y, x + width, y + height}, owner, 0);
  dialog->templateName = t.name;
  dialog->font = StandinDialogFont();
  for (const ControlTemplate& c : t.controls) {
    int cx = UnitsToX(c.x), cy = UnitsToY(c.y);
    HWND control = CreateWindowExA(0, c.className.c_str(), c.text.c_str(), c.style | WS_CHILD, cx, cy, UnitsToX(c.cx),
                                   UnitsToY(c.cy), dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(c.id)),
                                   nullptr, nullptr);
    control->font = dialog->font;
  }
  return dialog;
}

INT_PTR RunTemplate(const DialogTemplate* t, HWND owner, DLGPROC proc, LPARAM param) {
  if (!t || (owner && !StandinIsWindow(owner))) return -1;
  HWND dialog = CreateFromTemplate(*t, owner);
  dialog->dialogProc = proc;
  return StandinRunModal(dialog, param);
}

HWND FirstTabStop(HWND dialog) {
  for (HWND child : dialog->children)
    if ((child->style & WS_TABSTOP) && (child->style & WS_VISIBLE) && IsWindowEnabled(child)) return child;
  return nullptr;
}
}  // namespace

INT_PTR StandinRunModal(HWND dialog, LPARAM initParam) {
  HWND owner = dialog->owner;
  bool ownerWasEnabled = StandinIsWindow(owner) && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  dialogLog.push_back(dialog->templateName);
  HWND first = FirstTabStop(dialog);
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam) && first &&
      StandinIsWindow(first))
    SetFocus(first);
  // A modal dialog shows whatever its template's WS_VISIBLE, unless it ended
  // while it was being set up (DialogBox then never shows it).
  if (StandinIsWindow(dialog) && !dialog->ended) ShowWindow(dialog, SW_SHOW);
  int unscripted = 0;
  while (StandinIsWindow(dialog) && !dialog->ended) {
    HWND outer = idleDialog;
    idleDialog = dialog;
    bool handled = StandinDrainMessages(dialog);
    idleDialog = outer;
    if (handled) continue;
    UserActs(dialog, unscripted);
  }
  INT_PTR result = dialog->result;
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  DestroyWindow(dialog);
  return result;
}

// A look at the queue by anyone but the modal loop of the window a `during`
// step names: that window is at work, and the step is taken now, or once the
// texts its `wait-for` actions name show and those of its `wait-for-change`
// actions differ from what they were when the step before was taken.
void StandinUserActsDuring() {
  static bool acting = false;
  const ScriptStep* step = StandinNextDuringStep();
  if (!step || acting) return;
  for (HWND window : StandinTopLevelWindows()) {
    if (window == idleDialog || !IsWindowVisible(window) || Trimmed(window->text) != step->caption) continue;
    for (const ScriptAction& action : step->actions) {
      HWND control = GetDlgItem(window, action.id);
      if (action.verb == "wait-for" && (!control || control->text.compare(0, action.text.size(), action.text) != 0))
        return;  // not yet
      if (action.verb == "wait-for-change" && (!control || control->text == action.text)) return;
    }
    acting = true;
    StandinSkipStep();
    for (const ScriptAction& action : step->actions) {
      std::string problem;
      if (action.verb == "wait-for" || action.verb == "wait-for-change") continue;
      if (action.verb == "press" || action.verb == "set" || !Act(window, action, &problem))
        problem = "'" + action.verb + "' does not apply to a window at work";
      if (!problem.empty()) StandinScriptProblem(Where(*step, window) + problem);
    }
    acting = false;
    return;
  }
}

void StandinResetDialogs() {
  idleDialog = nullptr;
  testUser = nullptr;
  noteObserver = nullptr;
  dialogLog.clear();
}

// ---- test controls ----------------------------------------------------------
HWND StandinCreateDialog(const char* templateName, HWND owner) {
  const DialogTemplate* t = IsNamed(templateName) ? FindTemplate(templateName) : nullptr;
  if (!t) return nullptr;
  HWND dialog = CreateFromTemplate(*t, owner);
  ShowWindow(dialog, SW_SHOW);  // as the modal loop shows it
  return dialog;
}

void StandinSetUser(std::function<bool(HWND dialog)> user) { testUser = std::move(user); }
void StandinOnNote(std::function<void(const std::string&)> observer) { noteObserver = std::move(observer); }
const std::vector<std::string>& StandinDialogLog() { return dialogLog; }
std::vector<std::string> StandinTemplateNames() {
  std::vector<std::string> names;
  for (const DialogTemplate& t : Templates()) names.push_back(t.name);
  return names;
}

// ---- the API ------------------------------------------------------------------
INT_PTR WINAPI DialogBoxParamW(HINSTANCE, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  return RunTemplate(IsNamed(templateName) ? FindTemplate(StandinUtf8(templateName)) : nullptr, owner, proc, param);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  return RunTemplate(IsNamed(templateName) ? FindTemplate(templateName) : nullptr, owner, proc, param);
}

// Modeless: made, set up, and shown at once only when its template says so.
HWND WINAPI CreateDialogParamW(HINSTANCE, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  const DialogTemplate* t = IsNamed(templateName) ? FindTemplate(StandinUtf8(templateName)) : nullptr;
  if (!t || (owner && !StandinIsWindow(owner))) return nullptr;
  HWND dialog = CreateFromTemplate(*t, owner);
  dialog->dialogProc = proc;
  dialogLog.push_back(dialog->templateName);
  HWND first = FirstTabStop(dialog);
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first && StandinIsWindow(first))
    SetFocus(first);
  if (StandinIsWindow(dialog) && (t->style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  if (!StandinIsWindow(dialog) || dialog->className != StandinDialogClass) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

// Windows stay Unicode windows here (see SetWindowLongPtrA): both forms are one.
LRESULT WINAPI DefDlgProcA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcW(w, message, wParam, lParam);
}

LRESULT WINAPI DefDlgProcW(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!StandinIsWindow(w)) return 0;
  if (w->dialogProc) {
    INT_PTR handled = w->dialogProc(w, message, wParam, lParam);
    if (handled || message == WM_INITDIALOG) return handled;
  }
  switch (message) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETFONT:
    case WM_GETFONT:
      return StandinControlProc(w, message, wParam, lParam);
    case WM_CLOSE: {
      // The close box is the Cancel command, as DefDlgProc has it: unless
      // the dialog's Cancel button is disabled, which then takes no command
      // (Windows beeps). Wine sends it regardless; a dialog that wants its
      // close box during such a time handles WM_CLOSE itself.
      HWND cancel = GetDlgItem(w, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel)) SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return 0;
    }
  }
  return 0;
}
