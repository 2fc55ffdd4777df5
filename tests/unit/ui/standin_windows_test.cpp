// The window and dialog stand-in: list boxes, buttons, the modal loop and the
// scripted user, as the stub's dialogs and the extraction driver rely on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/SFXgbls.h"
#include "platform/standin.h"
#include "ui/resource.h"

namespace {
class StandinWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
  }
  // Resetting after the test as well drops any user hook or dialog it left behind before another
  // test of the process runs.
  void TearDown() override { StandinReset(); }
};

// The ANSI SendMessageA with both parameters defaulting to zero, for messages such as LB_GETCOUNT
// and LB_RESETCONTENT that take none.
LRESULT Send(HWND w, UINT m, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(w, m, wp, lp); }
// Passes a C string as the LPARAM of a text message; the string must live until the call returns,
// as the literals used here do.
LPARAM Text(const char* s) { return reinterpret_cast<LPARAM>(s); }

// Reads a list box's items in index order with LB_GETTEXT; the count is asked again on each pass,
// and the 300-byte buffer holds the short names these tests add.
std::vector<std::string> Items(HWND list) {
  std::vector<std::string> out;
  char buffer[300];
  for (LRESULT i = 0; i < Send(list, LB_GETCOUNT); ++i) {
    Send(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
    out.push_back(buffer);
  }
  return out;
}

// MainDialog's two name lists exist but are hidden while the status line shows; the pending list
// reports its class as "ListBox" in that casing, a template name that matches none gives no
// window, and after DestroyWindow the dialog's controls can no longer be found.
TEST_F(StandinWindows, MainTemplateGivesHiddenListsAndStatusLine) {
  HWND dialog = StandinCreateDialog("MainDialog");
  ASSERT_NE(dialog, nullptr);
  HWND pending = GetDlgItem(dialog, IDC_PENDING_LIST);
  HWND copy = GetDlgItem(dialog, IDC_NAME_COPY_LIST);
  ASSERT_NE(pending, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(IsWindowVisible(pending));
  EXPECT_FALSE(IsWindowVisible(copy));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_STATUS)));
  char cls[21];
  GetClassNameA(pending, cls, 21);
  EXPECT_STREQ(cls, "ListBox");
  EXPECT_EQ(StandinCreateDialog("NoSuchDialog"), nullptr);
  EXPECT_TRUE(DestroyWindow(dialog));
  EXPECT_EQ(GetDlgItem(dialog, IDC_STATUS), nullptr);
}

TEST_F(StandinWindows, SortedListAddsCaseInsensitivelyAndKeepsDuplicatesInOrder) {
  // The list is a child of a new main dialog, found here as "MAINDIALOG" and elsewhere as
  // "MainDialog"; with LBS_SORT each item goes in by a case-insensitive order, after any item that
  // compares equal to it.
  HWND list = CreateWindowExA(0, "LISTBOX", "", LBS_SORT | LBS_HASSTRINGS | WS_CHILD, 0, 0, 50, 50,
                              StandinCreateDialog("MAINDIALOG"), nullptr, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  for (const char* name : {"b.txt", "A.txt", "c/", "a.txt", "B.TXT"}) Send(list, LB_ADDSTRING, 0, Text(name));
  // Traced: "A.txt" and "a.txt" compare equal and keep the order they were added in, as do "b.txt"
  // and "B.TXT", and "c/" sorts after both b names.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"A.txt", "a.txt", "b.txt", "B.TXT", "c/"}));
  Send(list, LB_RESETCONTENT);
  EXPECT_EQ(Send(list, LB_GETCOUNT), 0);
}

// The main dialog's lists of entry names are not sorted: a sorted list would
// move every item behind each new name.
TEST_F(StandinWindows, MainTemplateListsKeepTheOrderOfAdding) {
  HWND dialog = StandinCreateDialog("MAINDIALOG");
  for (int id : {IDC_PENDING_LIST, IDC_NAME_COPY_LIST}) {
    SCOPED_TRACE(id);
    HWND list = GetDlgItem(dialog, id);
    for (const char* name : {"b.txt", "A.txt", "c/", "a.txt", "B.TXT"}) Send(list, LB_ADDSTRING, 0, Text(name));
    // The items come back in the order of adding, where the sorted list of the test above
    // reordered the same five names.
    EXPECT_EQ(Items(list), (std::vector<std::string>{"b.txt", "A.txt", "c/", "a.txt", "B.TXT"}));
  }
}

TEST_F(StandinWindows, FindStringExactSearchesAfterStartThenFromTop) {
  HWND list = GetDlgItem(StandinCreateDialog("MAINDIALOG"), IDC_PENDING_LIST);
  for (const char* name : {"a", "b", "b", "c"}) Send(list, LB_ADDSTRING, 0, Text(name));
  // Each row is a start index, a text and the expected index: the search begins after start, wraps
  // to the top and checks the start item last, ignores case and matches whole items only. With
  // items a, b, b, c: start 2 for "b" tries c, then a, then finds b at 1; start 0 for "a" finds
  // item 0 only on the way round; -1 and 99 (past the end) search from the top; "b " with its
  // trailing space matches nothing.
  struct Row {
    int start;
    const char* text;
    LRESULT found;
  } rows[] = {
      {-1, "b", 1}, {1, "b", 2}, {2, "b", 1}, {3, "A", 0}, {0, "a", 0}, {-1, "C", 3},
      {-1, "d", LB_ERR}, {2, "b ", LB_ERR}, {99, "a", 0},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Send(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(row.start), Text(row.text)), row.found)
        << "start " << row.start << " text '" << row.text << "'";
}

TEST_F(StandinWindows, SelectionOfMultipleAndSingleSelectionLists) {
  HWND dialog = StandinCreateDialog("MAINDIALOG");
  // IDC_PENDING_LIST takes several selected items and IDC_NAME_COPY_LIST only one, as the answers
  // below show.
  HWND multi = GetDlgItem(dialog, IDC_PENDING_LIST);
  HWND single = GetDlgItem(dialog, IDC_NAME_COPY_LIST);
  for (const char* name : {"x", "y", "z"}) {
    Send(multi, LB_ADDSTRING, 0, Text(name));
    Send(single, LB_ADDSTRING, 0, Text(name));
  }
  EXPECT_EQ(Send(multi, LB_GETSELCOUNT), 0);
  // An index of -1 in LPARAM applies LB_SETSEL to every item, so all three become selected.
  Send(multi, LB_SETSEL, TRUE, -1);
  EXPECT_EQ(Send(multi, LB_GETSELCOUNT), 3);
  Send(multi, LB_SETSEL, FALSE, 1);
  EXPECT_EQ(Send(multi, LB_GETSEL, 0), 1);
  EXPECT_EQ(Send(multi, LB_GETSEL, 1), 0);
  EXPECT_EQ(Send(multi, LB_GETSELCOUNT), 2);
  // Index 3 is one past the last item, so both reading and setting it fail with LB_ERR.
  EXPECT_EQ(Send(multi, LB_GETSEL, 3), LB_ERR);
  EXPECT_EQ(Send(multi, LB_SETSEL, TRUE, 3), LB_ERR);
  // A single-selection list refuses LB_SETSEL and LB_GETSELCOUNT outright with LB_ERR.
  EXPECT_EQ(Send(single, LB_SETSEL, TRUE, -1), LB_ERR);
  EXPECT_EQ(Send(single, LB_GETSELCOUNT), LB_ERR);
}

TEST_F(StandinWindows, AutomaticRadioButtonsAndCheckBoxes) {
  HWND dialog = StandinCreateDialog("MAINDIALOG");
  // BM_SETCHECK sets the state directly; BM_CLICK acts as a user's click, so on an automatic radio
  // button it checks that button and clears the others of its group, here IDC_ASK, IDC_SKIP and
  // IDC_OVERWRITE.
  Send(GetDlgItem(dialog, IDC_ASK), BM_SETCHECK, BST_CHECKED);
  Send(GetDlgItem(dialog, IDC_SKIP), BM_CLICK);
  EXPECT_EQ(Send(GetDlgItem(dialog, IDC_ASK), BM_GETCHECK), BST_UNCHECKED);
  EXPECT_EQ(Send(GetDlgItem(dialog, IDC_SKIP), BM_GETCHECK), BST_CHECKED);
  Send(GetDlgItem(dialog, IDC_OVERWRITE), BM_CLICK);
  EXPECT_EQ(Send(GetDlgItem(dialog, IDC_SKIP), BM_GETCHECK), BST_UNCHECKED);
  EXPECT_EQ(Send(GetDlgItem(dialog, IDC_OVERWRITE), BM_GETCHECK), BST_CHECKED);
  HWND run = GetDlgItem(dialog, IDC_RUN_CHECK);
  // The run box is an automatic check box: each click flips it, and the radio group keeps its own
  // state.
  Send(run, BM_CLICK);
  EXPECT_EQ(Send(run, BM_GETCHECK), BST_CHECKED);
  EXPECT_EQ(Send(GetDlgItem(dialog, IDC_OVERWRITE), BM_GETCHECK), BST_CHECKED);  // not in its group's way
  Send(run, BM_CLICK);
  EXPECT_EQ(Send(run, BM_GETCHECK), BST_UNCHECKED);
  EnableWindow(run, FALSE);
  Send(run, BM_CLICK);  // a disabled box does not take the click
  EXPECT_EQ(Send(run, BM_GETCHECK), BST_UNCHECKED);
}

TEST_F(StandinWindows, TextMessagesCutToTheBuffer) {
  HWND dialog = StandinCreateDialog("MAINDIALOG");
  HWND edit = GetDlgItem(dialog, IDC_DEST_EDIT);
  Send(edit, WM_SETTEXT, 0, Text("Z:\\abcdef"));
  char small[5];
  // WM_GETTEXT copies at most the buffer size less one character, then a NUL: 5 bytes give "Z:\a"
  // and a return of 4, where the whole text has 9 characters.
  EXPECT_EQ(Send(edit, WM_GETTEXT, sizeof small, reinterpret_cast<LPARAM>(small)), 4);
  EXPECT_STREQ(small, "Z:\\a");
  char whole[64];
  EXPECT_EQ(GetDlgItemTextA(dialog, IDC_DEST_EDIT, whole, 64), 9u);
  EXPECT_STREQ(whole, "Z:\\abcdef");
  // An id with no control gives 0 and still leaves an empty string in the buffer.
  EXPECT_EQ(GetDlgItemTextA(dialog, 4242, whole, 64), 0u);
  EXPECT_STREQ(whole, "");
}

// A dialog procedure that records what reaches it and ends on command 1.
std::vector<std::string> seen;
INT_PTR CALLBACK RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) seen.push_back("init");
  if (message == WM_COMMAND) {
    seen.push_back("command " + std::to_string(LOWORD(wParam)));
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam) + 40);
  }
  return FALSE;
}

TEST_F(StandinWindows, DialogRunsInitThenScriptThenEnds) {
  seen.clear();
  // The window line picks the dialog by its caption; "set" puts text into control 101, which
  // reaches the procedure as command 101, "expect" checks that text, and "press 2" sends command
  // 2, which RecordingProc ends with 2 + 40.
  StandinLoadScript(
      "window Enter password...\n"
      "  set 101 secret\n"
      "  expect 101 secret\n"
      "  press 2\n");
  EXPECT_EQ(DialogBoxParamA(nullptr, "PASSWD", nullptr, RecordingProc, 0), IDCANCEL + 40);
  // PASSWD has no button 2: "press 2" is the Esc key.
  EXPECT_EQ(seen, (std::vector<std::string>{"init", "command 101", "command 2"}));
  // An empty problem list means the expect line saw the text that the set line had put there.
  EXPECT_TRUE(StandinScriptProblems().empty());
  EXPECT_EQ(DialogBoxParamA(nullptr, "NOSUCH", nullptr, RecordingProc, 0), -1);
}

TEST_F(StandinWindows, UnscriptedDialogGetsButtonOneAndEndlessOnesAreClosed) {
  seen.clear();
  // With no script and no user hook the dialog gets a press of button one (IDOK), which
  // RecordingProc ends with 41.
  EXPECT_EQ(DialogBoxParamA(nullptr, "DLGNEW", nullptr, RecordingProc, 0), IDOK + 40);
  EXPECT_TRUE(StandinScriptProblems().empty());
  EXPECT_EQ(DialogBoxParamA(nullptr, "DLGNEW", nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; },
                            0),
            IDCANCEL);
  ASSERT_EQ(StandinScriptProblems().size(), 1u);
  EXPECT_NE(StandinScriptProblems()[0].find("Create subdirectory"), std::string::npos);
}

TEST_F(StandinWindows, PostedMessagesReachTheirWindowThroughTheQueue) {
  HWND dialog = StandinCreateDialog("DLGNEW");
  HWND edit = GetDlgItem(dialog, IDC_NEW_NAME);
  // PostMessageA only queues the message: the text stays empty until it is taken off the queue and
  // dispatched, and after one PeekMessageA with PM_REMOVE the queue is empty.
  PostMessageA(edit, WM_SETTEXT, 0, Text("later"));
  EXPECT_EQ(Send(edit, WM_GETTEXTLENGTH), 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  char text[16];
  GetDlgItemTextA(dialog, IDC_NEW_NAME, text, 16);
  EXPECT_STREQ(text, "later");
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// The default dialog procedure makes the close box the Cancel command,
// except while the dialog's Cancel button is disabled.
TEST_F(StandinWindows, CloseBoxIsCancelUnlessTheCancelButtonIsDisabled) {
  // Each row names a dialog, whether the user hook removes or disables its Cancel button, and the
  // messages RecordingProc should see: the close box gives command 2 unless a Cancel button is
  // there and disabled.
  struct Row {
    const char* what;
    const char* dialog;
    bool disableCancel;
    std::vector<std::string> seen;
    bool removeCancel = false;  // a dialog without a Cancel button
  } rows[] = {
      {"no Cancel button", "PASSWD", false, {"init", "command 2"}, true},
      {"Cancel enabled", "MainDialog", false, {"init", "command 2"}},
      {"Cancel disabled", "MainDialog", true, {"init"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StandinReset();
    seen.clear();
    StandinSetUser([&](HWND dialog) {
      if (row.removeCancel) DestroyWindow(GetDlgItem(dialog, IDCANCEL));
      EXPECT_EQ(GetDlgItem(dialog, IDCANCEL) != nullptr, !row.removeCancel);
      if (row.disableCancel) EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
      SendMessageW(dialog, WM_CLOSE, 0, 0);
      // When the close box gave no command 2 the dialog is still open, so the hook ends it with 99
      // itself.
      if (seen.back() != "command 2") EndDialog(dialog, 99);  // the close box did not end it
      return true;
    });
    // A row that saw command 2 ended through RecordingProc with 42; the others end with the hook's
    // 99.
    EXPECT_EQ(DialogBoxParamA(nullptr, row.dialog, nullptr, RecordingProc, 0), row.seen.size() > 1 ? IDCANCEL + 40 : 99);
    EXPECT_EQ(seen, row.seen);
  }
}

// Nested modal dialogs: the inner one runs inside the outer's command.
HWND outer = nullptr;
// On IDOK, opens FileExist owned by this dialog, records the inner result and whether this dialog
// is enabled again once the inner one has ended, then ends with 7.
INT_PTR CALLBACK OuterProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    // Kept so that the user hook can look at the outer dialog while the inner one is open.
    outer = dialog;
    seen.push_back("inner " + std::to_string(DialogBoxParamA(nullptr, "FileExist", dialog, RecordingProc, 0)));
    seen.push_back(std::string("outer enabled ") + (IsWindowEnabled(dialog) ? "1" : "0"));
    EndDialog(dialog, 7);
  }
  return FALSE;
}

TEST_F(StandinWindows, NestedDialogsDisableTheirOwnerWhileOpen) {
  seen.clear();
  outer = nullptr;
  // Only the inner dialog has IDC_DONT_ASK, so the hook records the outer's state just while the
  // inner is up; returning false leaves both dialogs to the default press of button one.
  StandinSetUser([](HWND dialog) {
    if (GetDlgItem(dialog, IDC_DONT_ASK))  // the inner one
      seen.push_back(std::string("outer enabled ") + (IsWindowEnabled(outer) ? "1" : "0"));
    return false;
  });
  EXPECT_EQ(DialogBoxParamA(nullptr, "DLGNEW", nullptr, OuterProc, 0), 7);
  // Traced: "init" comes from the inner dialog, since OuterProc records nothing for its own; the
  // hook sees the outer disabled, button one ends the inner with 41, and the outer is enabled
  // again afterwards.
  EXPECT_EQ(seen, (std::vector<std::string>{"init", "outer enabled 0", "command 1", "inner 41", "outer enabled 1"}));
  // The dialog log lists each template opened, in order, in capitals.
  EXPECT_EQ(StandinDialogLog(), (std::vector<std::string>{"DLGNEW", "FILEEXIST"}));
}
}  // namespace
