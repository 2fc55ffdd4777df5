// Stand-in: dialogs built from the program's templates, the modal loop, and
// the scripted user who answers each dialog once it is initialised.
#include <stdio.h>
#include <strings.h>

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
    } else if (action.verb == "shot") {
      continue;
    } else if (action.verb == "set" && action.id == 0 && StandinIsBrowser(dialog)) {
      if (!SendMessageW(dialog, StandinBrowseSelect, TRUE, reinterpret_cast<LPARAM>(action.text.c_str())))
        problem = "the browser has no folder " + action.text;
    } else if (action.verb == "expect-hidden" || action.verb == "expect-visible") {
      bool visible = control && IsWindowVisible(control);
      if (visible != (action.verb == "expect-visible"))
        problem = "control " + std::to_string(action.id) + " is " + (visible ? "visible" : "hidden");
    } else if (!control) {
      problem = "no control " + std::to_string(action.id) + " for '" + action.verb + "'";
    } else if (action.verb == "set") {
      StandinSetText(control, action.text);
    } else if (action.verb == "check" || action.verb == "uncheck") {
      SendMessageW(control, BM_SETCHECK, action.verb == "check" ? BST_CHECKED : BST_UNCHECKED, 0);
    } else if (action.verb == "expect") {
      if (control->text != action.text)
        problem = "control " + std::to_string(action.id) + " shows \"" + control->text + "\", expected \"" +
                  action.text + "\"";
    } else if (action.verb == "expect-checked") {
      LRESULT state = SendMessageW(control, BM_GETCHECK, 0, 0);
      if (std::to_string(state) != Trimmed(action.text))
        problem = "control " + std::to_string(action.id) + " check state is " + std::to_string(state) +
                  ", expected " + Trimmed(action.text);
    } else {
      problem = "'" + action.verb + "' does not apply to a dialog";
    }
    if (!problem.empty()) StandinScriptProblem(Where(step, dialog) + problem);
  }
}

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
  HWND dialog = StandinNewWindow(StandinDialogClass, t.caption, t.style, t.exStyle,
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
    if ((child->style & WS_TABSTOP) && IsWindowVisible(child) && IsWindowEnabled(child)) return child;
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
  int unscripted = 0;
  while (StandinIsWindow(dialog) && !dialog->ended) {
    if (StandinDrainMessages(dialog)) continue;
    UserActs(dialog, unscripted);
  }
  INT_PTR result = dialog->result;
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  DestroyWindow(dialog);
  return result;
}

void StandinResetDialogs() {
  testUser = nullptr;
  noteObserver = nullptr;
  dialogLog.clear();
}

// ---- test controls ----------------------------------------------------------
HWND StandinCreateDialog(const char* templateName, HWND owner) {
  const DialogTemplate* t = IsNamed(templateName) ? FindTemplate(templateName) : nullptr;
  return t ? CreateFromTemplate(*t, owner) : nullptr;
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
    case WM_CLOSE:  // the close box is the Cancel command
      SendMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return 0;
  }
  return 0;
}
