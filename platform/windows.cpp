// Stand-in: windows and controls as objects, their messages, the posted-message
// queue, enumeration and geometry on a fixed screen. Every window is a Unicode
// window: its procedure gets the texts of messages in UTF-16, and SendMessageA
// converts from and to the ANSI code page on the way, as Windows does. Texts
// are kept in UTF-8.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <deque>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/script.h"
#include "platform/standin.h"
#include "platform/windows_internal.h"

// An icon is known only by its resource name; LoadIconA hands out the address of the single
// program icon.
struct StandinIcon {
  std::string name;
};
// A font carries no data: fonts are only stored, compared and passed along, and DrawTextW measures
// every font alike.
struct StandinFont {
  int unused;
};
// A device context measures text in its font; the stand-in's fonts are all
// 5 pixels a character, about what 8-point "MS Sans Serif" gives a text.
struct StandinDC {
  // The font that SelectObject put in; DrawTextW never reads it.
  HFONT font;
};

namespace {
// allWindows owns every window ever created, destroyed ones included, until
// StandinResetWindowSystem. A handle therefore stays a valid pointer after DestroyWindow, and only
// liveWindows says whether the window still exists.
std::vector<std::unique_ptr<StandinWindow>> allWindows;
std::unordered_set<HWND> liveWindows;
// Posted messages for all windows, oldest at the front.
std::deque<MSG> queue;
// Keyed by class name, so an icon set through one window applies to every window of its class.
std::map<std::string, HICON> classIcons;
HWND focus = nullptr;
// Called after a top-level window goes from hidden to shown; see ShowWindow.
std::function<void(HWND)> shownObserver;
int screenWidth = 1024;
int screenHeight = 768;

// The one icon of the program's resources.
StandinIcon programIcon{"MNICON"};
StandinFont dialogFont{0};

// A top-level window's client area starts FrameSize pixels in from its left edge. Below its top it
// starts FrameSize pixels down, plus CaptionHeight when the window has a full WS_CAPTION.
constexpr int FrameSize = 3;
constexpr int CaptionHeight = 19;
constexpr WORD EditChanged = 0x0300;  // EN_CHANGE
constexpr int CharWidth = 5;
// The single device context that GetDC hands out.
StandinDC screenDC{nullptr};

int ButtonKind(HWND w) { return static_cast<int>(w->style & 0xF); }
bool IsRadio(HWND w) { return ButtonKind(w) == BS_AUTORADIOBUTTON || ButtonKind(w) == 4; }

// Sends WM_COMMAND to the parent at once, with the control id in the low word of wParam, the code
// in the high word and the control's handle in lParam. A control without a parent notifies no one.
void Notify(HWND control, WORD code) {
  if (control->parent)
    SendMessageW(control->parent, WM_COMMAND, MAKEWPARAM(control->id, code), reinterpret_cast<LPARAM>(control));
}

// Checks `button` and unchecks the other radio buttons of its group: the
// siblings from the nearest WS_GROUP control at or before it up to the next one.
void CheckInGroup(HWND button) {
  HWND parent = button->parent;
  // A button without a parent has no group, so only that button is checked.
  if (!parent) {
    button->check = BST_CHECKED;
    return;
  }
  std::vector<HWND>& all = parent->children;
  size_t at = 0;
  while (at < all.size() && all[at] != button) ++at;
  size_t first = at;
  while (first > 0 && !(all[first]->style & WS_GROUP)) --first;
  // Walks forward from the group's first control and stops at the next control with WS_GROUP; only
  // radio buttons change. With children radio A (WS_GROUP), radio B, radio C, radio D (WS_GROUP),
  // a click on C checks C and unchecks A and B, and leaves D alone.
  for (size_t i = first; i < all.size(); ++i) {
    if (i > first && (all[i]->style & WS_GROUP)) break;
    if (IsRadio(all[i])) all[i]->check = all[i] == button ? BST_CHECKED : BST_UNCHECKED;
  }
}

// Items whose text a list box message has read or compared: what a lookup
// through the list costs, whether it searches the list or reads items itself.
size_t listItemsRead = 0;

// Letters compare without case in ASCII only (the real list box folds every script).
int CompareNoCase(const std::string& a, const std::string& b) {
  // Each comparison counts as one item read, so sorted insertions and searches both show up in
  // StandinListItemsRead.
  ++listItemsRead;
  return strcasecmp(a.c_str(), b.c_str());
}

// Copies a UTF-8 text into a caller's UTF-16 buffer of `units` (NUL included),
// cut to fit; answers the units copied.
LRESULT CopyWide(const std::string& text, WPARAM units, LPARAM buffer) {
  // A zero-sized or null buffer gets nothing, not even a NUL.
  if (units == 0 || !buffer) return 0;
  std::u16string wide = StandinWide(text);
  // Room is kept for the NUL: with 5 units and a 7-unit text, 4 units are copied and 4 is
  // returned. Units of WPARAM(-1) leave the copy unbounded.
  size_t n = wide.size() < units - 1 ? wide.size() : units - 1;
  WCHAR* out = reinterpret_cast<WCHAR*>(buffer);
  wide.copy(out, n);
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

// Message texts arrive as UTF-16 pointers and are kept as UTF-8.
std::string TextParam(LPARAM lParam) { return StandinUtf8(reinterpret_cast<LPCWSTR>(lParam)); }

LRESULT ListBoxMessage(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  std::vector<StandinListItem>& items = w->items;
  bool multiple = (w->style & LBS_MULTIPLESEL) != 0;
  int count = static_cast<int>(items.size());
  int index = static_cast<int>(wParam);
  switch (message) {
    case LB_RESETCONTENT:
      items.clear();
      return 0;
    case LB_ADDSTRING: {
      std::string text = TextParam(lParam);
      size_t at = items.size();
      if (w->style & LBS_SORT) {  // after every item that sorts before or equal to it
        size_t low = 0;
        while (low < at) {
          // An upper-bound binary search, so a new text goes after the equal texts already there.
          // Adding "b" to a, B, c compares "B" (equal, so go right), then "c" (greater), and
          // inserts at index 2, after "B".
          size_t middle = low + (at - low) / 2;
          if (CompareNoCase(items[middle].text, text) <= 0)
            low = middle + 1;
          else
            at = middle;
        }
      }
      items.insert(items.begin() + static_cast<long>(at), StandinListItem{text, false});
      // Answers the index where the item landed; in a sorted list that is often not the end.
      return static_cast<LRESULT>(at);
    }
    case LB_FINDSTRINGEXACT: {
      if (count == 0 || !lParam) return LB_ERR;
      std::string text = TextParam(lParam);
      // The search starts just after wParam and wraps round. With 5 items and wParam 3 it compares
      // items 4, 0, 1, 2 and then 3; a wParam of -1 or out of range starts at item 0.
      int start = (index < 0 || index >= count) ? -1 : index;
      for (int step = 1; step <= count; ++step) {
        int i = (start + step) % count;
        if (CompareNoCase(items[static_cast<size_t>(i)].text, text) == 0) return i;
      }
      return LB_ERR;
    }
    case LB_GETSEL:
      if (index < 0 || index >= count) return LB_ERR;
      return items[static_cast<size_t>(index)].selected ? 1 : 0;
    case LB_SETSEL: {
      // Selection messages work only on a list with LBS_MULTIPLESEL.
      if (!multiple) return LB_ERR;
      int which = static_cast<int>(lParam);
      // lParam -1 selects or clears every item at once.
      if (which == -1) {
        for (StandinListItem& item : items) item.selected = wParam != 0;
        return 0;
      }
      if (which < 0 || which >= count) return LB_ERR;
      items[static_cast<size_t>(which)].selected = wParam != 0;
      return 0;
    }
    case LB_GETSELCOUNT: {
      if (!multiple) return LB_ERR;
      int selected = 0;
      for (const StandinListItem& item : items) selected += item.selected ? 1 : 0;
      return selected;
    }
    case LB_GETCOUNT:
      return count;
    case LB_GETTEXTLEN:
      if (index < 0 || index >= count) return LB_ERR;
      // The length is in UTF-16 units, not in the UTF-8 bytes kept.
      return static_cast<LRESULT>(StandinWide(items[static_cast<size_t>(index)].text).size());
    case LB_GETTEXT:  // the caller's buffer holds LB_GETTEXTLEN units and the NUL
      if (index < 0 || index >= count || !lParam) return LB_ERR;
      // Reading an item's text counts as a read, just as a comparison does.
      ++listItemsRead;
      return CopyWide(items[static_cast<size_t>(index)].text, static_cast<WPARAM>(-1), lParam);
  }
  // Any other message to a list box answers 0.
  return 0;
}

// Marks the window and all its descendants destroyed and removes them from the live set without
// freeing them, and drops the focus if it was on one of them. Clearing the children lists means a
// stale handle walks no further.
void DestroyTree(HWND w) {
  for (HWND child : w->children) DestroyTree(child);
  w->children.clear();
  w->destroyed = true;
  liveWindows.erase(w);
  if (focus == w) focus = nullptr;
}

// Pre-order: each child comes before its own children.
void Descendants(HWND w, std::vector<HWND>& out) {
  for (HWND child : w->children) {
    out.push_back(child);
    Descendants(child, out);
  }
}

// Matches the four known control classes without case and gives them one spelling, so "BUTTON"
// becomes "Button" and the exact compares in StandinControlProc succeed; unknown names are kept as
// given.
std::string CanonicalClass(const char* name) {
  static const char* const known[] = {"Button", "Edit", "ListBox", "Static"};
  for (const char* k : known)
    if (strcasecmp(name, k) == 0) return k;
  return name;
}
}  // namespace

bool StandinIsWindow(HWND window) { return window && liveWindows.count(window) != 0; }

std::vector<HWND> StandinTopLevelWindows() {
  std::vector<HWND> found;
  for (const auto& w : allWindows)
    if (!w->destroyed && !w->parent) found.push_back(w.get());
  return found;
}

// Return and Escape become IDOK and IDCANCEL commands, and the arrow keys move among radio
// buttons. Answers true when the key is claimed and false for any other key, such as Tab.
bool StandinDialogKey(HWND dialog, HWND from, WPARAM key) {
  if (key == VK_ESCAPE || key == VK_RETURN) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(key == VK_ESCAPE ? IDCANCEL : IDOK, 0), 0);
    return true;
  }
  bool forward = key == VK_DOWN || key == VK_RIGHT;
  if (!forward && key != VK_UP && key != VK_LEFT) return false;
  // An arrow key is claimed even when it moves nothing, for example when the focus is not a radio
  // button of this dialog.
  if (!from || from->parent != dialog || !IsRadio(from)) return true;
  // The group: from the nearest WS_GROUP control at or before `from` to the next one.
  std::vector<HWND>& all = dialog->children;
  size_t at = 0;
  while (all[at] != from) ++at;
  size_t first = at, end = at + 1;
  while (first > 0 && !(all[first]->style & WS_GROUP)) --first;
  while (end < all.size() && !(all[end]->style & WS_GROUP)) ++end;
  // The group runs from first up to end, not including end. Its radio buttons are at first..end-1,
  // so their count is end - first.
  size_t n = end - first;
  for (size_t step = 1; step < n; ++step) {
    // Steps round the group with wrap-around. For a group at children 4, 5 and 6, Down from 6
    // gives (2 + 1) % 3 = 0, which is child 4; Up from 4 gives (0 + 2) % 3 = 2, which is child 6.
    HWND next = all[first + (at - first + (forward ? step : n - step)) % n];
    // Hidden, disabled and non-radio controls are passed over; if none qualifies, the focus stays
    // where it was.
    if (!IsRadio(next) || !IsWindowVisible(next) || !IsWindowEnabled(next)) continue;
    focus = next;
    SendMessageW(next, BM_CLICK, 0, 0);  // an automatic radio button checks itself as it gets the focus
    break;
  }
  return true;
}

HWND StandinNewWindow(const std::string& className, const std::string& text, DWORD style, DWORD exStyle,
                      RECT rect, HWND parent, int id) {
  allWindows.push_back(std::make_unique<StandinWindow>());
  HWND w = allWindows.back().get();
  w->className = className;
  w->text = text;
  w->style = style;
  w->exStyle = exStyle;
  w->rect = rect;
  w->id = id;
  // Windows of the dialog class get DefDlgProcW and every other window gets the control procedure;
  // SetWindowLongPtr can replace either one.
  w->proc = className == StandinDialogClass ? DefDlgProcW : StandinControlProc;
  // Only a WS_CHILD window becomes a child. For any other window the parent given becomes its
  // owner, which GetWindow(GW_OWNER) reports.
  if (parent && (style & WS_CHILD)) {
    w->parent = parent;
    parent->children.push_back(w);
  } else {
    w->owner = parent;
  }
  liveWindows.insert(w);
  return w;
}

LRESULT CALLBACK StandinControlProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      w->text = TextParam(lParam);
      // Every change to an edit's text, even one the program makes, sends EN_CHANGE to the parent
      // after the text is stored.
      if (w->className == "Edit") Notify(w, EditChanged);
      return TRUE;
    case WM_GETTEXT:
      return CopyWide(w->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
      // The length is in UTF-16 units, without the NUL.
      return static_cast<LRESULT>(StandinWide(w->text).size());
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
  }
  if (w->className == "Button") {
    switch (message) {
      case BM_GETCHECK:
        return w->check;
      case BM_SETCHECK:
        // Push buttons, default push buttons and group boxes keep no check state.
        if (ButtonKind(w) != BS_PUSHBUTTON && ButtonKind(w) != BS_DEFPUSHBUTTON && ButtonKind(w) != BS_GROUPBOX)
          w->check = static_cast<int>(wParam);
        return 0;
      case BM_CLICK:
        // A click reaches neither a disabled nor a hidden button; it focuses the button.
        if (!IsWindowEnabled(w) || !IsWindowVisible(w)) return 0;
        focus = w;
        // An automatic checkbox toggles between checked and unchecked.
        if (ButtonKind(w) == BS_AUTOCHECKBOX) w->check = w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (ButtonKind(w) == BS_AUTORADIOBUTTON) CheckInGroup(w);
        // The parent is notified after the check state has changed, so its handler reads the new
        // state.
        Notify(w, 0);  // BN_CLICKED
        return 0;
    }
  } else if (w->className == "Edit") {
    if (message == EM_SETSEL) {
      // The start goes in the low word and the end in the high word: EM_SETSEL 0, -1 stores
      // 0xFFFF0000.
      w->selection = static_cast<LPARAM>((wParam & 0xFFFF) | ((static_cast<DWORD>(lParam) & 0xFFFF) << 16));
      return 0;
    }
  } else if (w->className == "ListBox") {
    // Every message not handled above goes to the list box code.
    return ListBoxMessage(w, message, wParam, lParam);
  }
  return 0;
}

// Adds up the offsets from the screen down through the parents. A captioned dialog at (100,50) has
// its client area at (103,72), and a child placed at (10,20) inside it has its client area at
// (113,92).
POINT StandinClientOrigin(HWND w) {
  if (!w) return POINT{0, 0};
  if (w->parent) {
    POINT p = StandinClientOrigin(w->parent);
    return POINT{p.x + w->rect.left, p.y + w->rect.top};
  }
  int top = FrameSize + ((w->style & WS_CAPTION) == WS_CAPTION ? CaptionHeight : 0);
  return POINT{w->rect.left + FrameSize, w->rect.top + top};
}

bool StandinDrainMessages(HWND until) {
  bool any = false;
  MSG msg;
  // Stops as soon as `until` has ended or been destroyed, even with messages still queued; they
  // wait for a later drain.
  while (!(until && (until->ended || !StandinIsWindow(until))) && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    any = true;
  }
  return any;
}

// Frees every window object, so no handle from before the reset may be used afterwards.
void StandinResetWindowSystem() {
  allWindows.clear();
  liveWindows.clear();
  queue.clear();
  classIcons.clear();
  focus = nullptr;
  shownObserver = nullptr;
  screenWidth = 1024;
  screenHeight = 768;
  listItemsRead = 0;
}

// ---- test controls ----------------------------------------------------------
void StandinSetScreenSize(int width, int height) {
  screenWidth = width;
  screenHeight = height;
}
HWND StandinFocus() { return focus; }
HICON StandinClassIcon(HWND window) {
  if (!StandinIsWindow(window)) return nullptr;
  auto found = classIcons.find(window->className);
  return found == classIcons.end() ? nullptr : found->second;
}
size_t StandinQueuedMessages() { return queue.size(); }
size_t StandinListItemsRead() { return listItemsRead; }
void StandinOnShown(std::function<void(HWND)> observer) { shownObserver = std::move(observer); }
HFONT StandinDialogFont() { return &dialogFont; }

// Goes through WM_SETTEXT, so a replaced procedure and the edit's EN_CHANGE notice run just as for
// the program's own calls.
void StandinSetText(HWND window, const std::string& utf8) {
  std::u16string wide = StandinWide(utf8);
  SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

std::string StandinText(HWND window) {
  // One unit more than the length, for the NUL that WM_GETTEXT writes.
  std::u16string wide(static_cast<size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
  SendMessageW(window, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(&wide[0]));
  return StandinUtf8(wide.c_str());
}

std::vector<std::string> StandinListItems(HWND list, bool selectedOnly) {
  std::vector<std::string> texts;
  if (!StandinIsWindow(list)) return texts;
  for (const StandinListItem& item : list->items)
    if (!selectedOnly || item.selected) texts.push_back(item.text);
  return texts;
}

// ---- the API ------------------------------------------------------------------
LRESULT WINAPI SendMessageW(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!StandinIsWindow(w)) return 0;
  return w->proc(w, message, wParam, lParam);
}

// The texts of messages go through the ANSI code page: what it cannot spell
// arrives as '?'.
LRESULT WINAPI SendMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!StandinIsWindow(w)) return 0;
  switch (message) {
    case WM_SETTEXT:
    case LB_ADDSTRING:
    case LB_FINDSTRINGEXACT: {
      // A null text is passed on unconverted.
      if (!lParam) break;
      std::u16string wide = StandinAnsiToWide(reinterpret_cast<const char*>(lParam));
      return SendMessageW(w, message, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    case WM_GETTEXT:
    case LB_GETTEXT: {
      bool item = message == LB_GETTEXT;
      // The length is asked first so that the UTF-16 buffer holds the whole text before
      // conversion.
      LRESULT length = SendMessageW(w, item ? LB_GETTEXTLEN : WM_GETTEXTLENGTH, item ? wParam : 0, 0);
      // A bad item answers LB_ERR, and a missing buffer answers 0 for window text.
      if (length < 0 || !lParam) return item ? LB_ERR : 0;
      std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
      SendMessageW(w, message, item ? wParam : wide.size(), reinterpret_cast<LPARAM>(&wide[0]));
      std::string ansi = StandinUtf8ToAnsi(StandinUtf8(wide.c_str()));
      // For WM_GETTEXT, wParam gives the room in bytes; LB_GETTEXT gives no size, so the whole
      // ANSI text and its NUL are written. With room 4, "Hello" becomes "Hel" and 3 is returned.
      size_t room = item ? ansi.size() + 1 : wParam;
      if (room == 0) return 0;
      size_t n = ansi.size() < room - 1 ? ansi.size() : room - 1;
      memcpy(reinterpret_cast<char*>(lParam), ansi.data(), n);
      reinterpret_cast<char*>(lParam)[n] = 0;
      return static_cast<LRESULT>(n);
    }
  }
  return SendMessageW(w, message, wParam, lParam);
}

BOOL WINAPI PostMessageW(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageA(w, message, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window is accepted; only a destroyed one is refused.
  if (w && !StandinIsWindow(w)) return FALSE;
  queue.push_back(MSG{w, message, wParam, lParam, 0, POINT{0, 0}});
  return TRUE;
}

BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  return PeekMessageA(msg, window, filterMin, filterMax, remove);
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND, UINT, UINT, UINT remove) {
  // StandinUserActsDuring runs before every look at the queue, even when the queue is empty.
  StandinUserActsDuring();
  if (queue.empty()) return FALSE;
  *msg = queue.front();
  if (remove & PM_REMOVE) queue.pop_front();
  return TRUE;
}

// No character messages are made from key messages.
BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  // A message whose window is null or destroyed is dropped, answering 0.
  if (!msg || !StandinIsWindow(msg->hwnd)) return 0;
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg || !StandinIsWindow(msg->hwnd)) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  if (!StandinIsWindow(dialog)) return nullptr;
  // Looks only at direct children, and the first child with the id wins.
  for (HWND child : dialog->children)
    if (child->id == id) return child;
  return nullptr;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    // A missing control leaves an empty string in any buffer with room.
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(SendMessageA(control, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  return static_cast<BOOL>(SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

BOOL WINAPI SetWindowTextA(HWND w, LPCSTR text) {
  if (!StandinIsWindow(w)) return FALSE;
  return static_cast<BOOL>(SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

BOOL WINAPI ShowWindow(HWND w, int show) {
  if (!StandinIsWindow(w)) return FALSE;
  // The answer is the earlier visibility, not whether the call succeeded.
  BOOL was = (w->style & WS_VISIBLE) != 0;
  if (show == SW_HIDE)
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  else
    w->style |= WS_VISIBLE;
  // Only a top-level window's change from hidden to shown informs the script and the observer;
  // showing a window that is already visible does not.
  if (!was && show != SW_HIDE && !w->parent) {
    StandinScriptWindowShown(w->text);
    if (shownObserver) shownObserver(w);
  }
  return was;
}

BOOL WINAPI DestroyWindow(HWND w) {
  if (!StandinIsWindow(w)) return FALSE;
  // The window is unlinked from its parent first, because DestroyTree clears only the children
  // lists below it.
  if (w->parent) {
    std::vector<HWND>& siblings = w->parent->children;
    for (size_t i = 0; i < siblings.size(); ++i)
      if (siblings[i] == w) {
        siblings.erase(siblings.begin() + static_cast<long>(i));
        break;
      }
  }
  DestroyTree(w);
  return TRUE;
}

BOOL WINAPI EnableWindow(HWND w, BOOL enable) {
  if (!StandinIsWindow(w)) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable)
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
  else
    w->style |= WS_DISABLED;
  // A disabled window loses the focus, also from its children.
  for (HWND f = focus; !enable && f; f = f->parent)
    if (f == w) focus = nullptr;
  // Answers whether the window was disabled before the call.
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND w) { return StandinIsWindow(w) && !(w->style & WS_DISABLED); }

BOOL WINAPI IsWindowVisible(HWND w) {
  if (!w) return FALSE;  // no window is not a visible one, as Windows answers
  for (; w; w = w->parent)
    if (!StandinIsWindow(w) || !(w->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  if (!StandinIsWindow(parent)) return FALSE;
  std::vector<HWND> all;
  Descendants(parent, all);
  for (HWND child : all)
    if (StandinIsWindow(child) && !proc(child, param)) break;
  return TRUE;
}

int WINAPI GetClassNameA(HWND w, LPSTR buffer, int size) {
  if (!StandinIsWindow(w) || size <= 0) return 0;
  // The name is cut to size - 1 characters; the answer is the count copied, without the NUL.
  size_t n = w->className.size() < static_cast<size_t>(size - 1) ? w->className.size() : static_cast<size_t>(size - 1);
  memcpy(buffer, w->className.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

BOOL WINAPI GetWindowRect(HWND w, LPRECT rect) {
  if (!StandinIsWindow(w)) return FALSE;
  // rect is relative to the parent's client area; the result is in screen coordinates.
  POINT origin = w->parent ? StandinClientOrigin(w->parent) : POINT{0, 0};
  *rect = RECT{w->rect.left + origin.x, w->rect.top + origin.y, w->rect.right + origin.x, w->rect.bottom + origin.y};
  return TRUE;
}

int WINAPI GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return screenWidth;
  if (index == SM_CYSCREEN) return screenHeight;
  if (index == SM_CXMENUCHECK) return 13;
  return 0;
}

BOOL WINAPI SetWindowPos(HWND w, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!StandinIsWindow(w)) return FALSE;
  // With SWP_NOSIZE the old width and height are kept: a window at (10,10)-(110,60) moved to x 30,
  // y 40 ends at (30,40)-(130,90).
  int width = w->rect.right - w->rect.left;
  int height = w->rect.bottom - w->rect.top;
  if (!(flags & SWP_NOSIZE)) {
    width = cx;
    height = cy;
  }
  if (!(flags & 0x0002)) {  // SWP_NOMOVE
    w->rect.left = x;
    w->rect.top = y;
  }
  w->rect.right = w->rect.left + width;
  w->rect.bottom = w->rect.top + height;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND w, LPPOINT point) {
  if (!StandinIsWindow(w)) return FALSE;
  POINT origin = StandinClientOrigin(w);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
  // Fails on a null class, on a destroyed parent, and on a WS_CHILD window with no parent.
  if (!className || (parent && !StandinIsWindow(parent)) || ((style & WS_CHILD) && !parent)) return nullptr;
  // For a child, the menu argument carries the control id, as in Win32.
  int id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
  return StandinNewWindow(CanonicalClass(className), StandinAnsiToUtf8(text), style, exStyle,
                          RECT{x, y, x + width, y + height}, parent, id);
}

// The window stays a Unicode window: its new procedure gets UTF-16 texts.
LONG_PTR WINAPI SetWindowLongPtrA(HWND w, int index, LONG_PTR value) { return SetWindowLongPtrW(w, index, value); }

LONG_PTR WINAPI SetWindowLongPtrW(HWND w, int index, LONG_PTR value) {
  if (!StandinIsWindow(w) || index != GWLP_WNDPROC || !value) return 0;
  WNDPROC previous = w->proc;
  w->proc = reinterpret_cast<WNDPROC>(value);
  return reinterpret_cast<LONG_PTR>(previous);
}

ULONG_PTR WINAPI SetClassLongPtrA(HWND w, int index, LONG_PTR value) {
  if (!StandinIsWindow(w) || index != GCLP_HICON) return 0;
  // The first lookup of a class makes an empty entry, so the first icon set for a class returns
  // null as the previous one.
  HICON& icon = classIcons[w->className];
  HICON previous = icon;
  icon = reinterpret_cast<HICON>(value);
  return reinterpret_cast<ULONG_PTR>(previous);
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
  // Integer resource names have only the low word set.
  if (!name || reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;
  return strcasecmp(name, programIcon.name.c_str()) == 0 ? &programIcon : nullptr;
}

HWND WINAPI SetFocus(HWND w) {
  HWND previous = focus;
  // Null clears the focus; a destroyed window is refused with null and the focus is left
  // unchanged.
  if (w && !StandinIsWindow(w)) return nullptr;
  focus = w;
  return previous;
}

BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!StandinIsWindow(dialog) || !msg) return FALSE;
  HWND w = msg->hwnd;
  while (w && w != dialog) w = w->parent;
  if (!w) return FALSE;
  // Only WM_KEYDOWN gets the dialog's key handling. Keys that StandinDialogKey declines,
  // WM_SYSKEYDOWN and all other messages are dispatched as usual.
  if (msg->message == WM_KEYDOWN && StandinDialogKey(dialog, msg->hwnd, msg->wParam)) return TRUE;
  DispatchMessageW(msg);
  return TRUE;
}

HWND WINAPI GetWindow(HWND w, UINT relation) {
  if (!StandinIsWindow(w) || relation != GW_OWNER) return nullptr;
  return StandinIsWindow(w->owner) ? w->owner : nullptr;
}

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  // The answer is vsnprintf's count: the length of the whole formatted text, even when it was cut.
  int n = vsnprintf(buffer, 1025, format, args);  // wsprintf writes at most 1,024 characters
  va_end(args);
  return n;
}

HDC WINAPI GetDC(HWND w) {
  if (w && !StandinIsWindow(w)) return nullptr;
  // Each GetDC starts the shared context with no font selected.
  screenDC.font = nullptr;
  return &screenDC;
}

int WINAPI ReleaseDC(HWND, HDC dc) { return dc == &screenDC ? 1 : 0; }

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc) return nullptr;
  HGDIOBJ previous = dc->font;
  dc->font = object;
  return previous;
}

// Single lines only: DT_CALCRECT sets the width the text takes; with
// DT_END_ELLIPSIS and DT_MODIFYSTRING a text wider than the rectangle is cut
// to what fits with "..." behind it. Every UTF-16 unit is a character.
int WINAPI DrawTextW(HDC dc, LPWSTR text, int length, LPRECT rect, UINT format) {
  if (!dc || !text || !rect) return 0;
  int n = length;
  if (n < 0)
    for (n = 0; text[n];) ++n;
  int room = rect->right - rect->left;
  if ((format & DT_END_ELLIPSIS) && n * CharWidth > room) {
    // Keeps what fits next to the three dots. Room 40 with a 10-unit text (50 pixels) keeps 40 / 5
    // - 3 = 5 units, writes "..." and a NUL after them, and measures 8 units, 40 pixels.
    int keep = room / CharWidth - 3;
    if (keep < 0) keep = 0;
    if (format & DT_MODIFYSTRING)
      for (int i = 0; i < 4; ++i) text[keep + i] = u"..."[i];
    n = keep + 3;
  }
  if (format & DT_CALCRECT) rect->right = rect->left + n * CharWidth;
  // The answer is the same 13 for any text and format.
  return 13;
}
