// The "..." button: the shell's folder browser with its "New..." button and
// the DLGNEW dialog, driven by the scripted user as a person would.
#include <gtest/gtest.h>

#include "platform/script.h"
#include "tests/unit/ui/ui_support.h"
#include "ui/Dialog.h"

namespace {
// Each test makes a "pick" folder under the run folder; `pick` holds its Windows-form path, which
// the scripts type into the browser and the checks compare with the edit and the current
// directory.
class FolderSelection : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    mkdir((run.folder + "/pick").c_str(), 0755);
    pick = run.Win(run.folder + "/pick");
  }
  // Opens the main dialog, types `typed`, presses "...", lets the script
  // answer the browser and DLGNEW, and reads the edit afterwards.
  std::string Browse(const std::string& typed, const std::string& script) {
    std::string shown;
    // The two turns run in order: the first types `typed` into the edit and presses "...", which
    // opens the browser that the script answers; the second reads the edit once the browser has
    // closed, then cancels the main dialog so the run ends.
    run.mainTurns = {[&](HWND d) {
                       SetItem(d, IDC_DEST_EDIT, typed);
                       Click(d, IDC_BROWSE);
                     },
                     [&](HWND d) {
                       // `shown` is captured by reference, so its value is only ready after
                       // run.Run returns.
                       shown = ItemText(d, IDC_DEST_EDIT);
                       Click(d, IDCANCEL);
                     }};
    SfxHeaderSpec header;
    header.defaultDir = run.DestWin();
    run.Run(header, {{"a.txt", "ay"}}, script);
    return shown;
  }
  std::string Here() {
    char here[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, here);
    return here;
  }
  std::string pick;
};

TEST_F(FolderSelection, ChoosingAFolderShowsItAndEntersIt) {
  // Press 1 is OK; the trailing backslash set here is dropped in the shell's form, so the edit
  // shows plain `pick`.
  std::string shown = Browse("Z:\\typed", "window Extract to :\n  set 0 " + pick + "\\\n  press 1\n");
  EXPECT_EQ(shown, pick);  // as the shell gives it: no trailing backslash
  EXPECT_EQ(Here(), pick);
  EXPECT_TRUE(StandinScriptProblems().empty()) << StandinScriptProblems()[0];
  EXPECT_EQ(StandinStepsLeft(), 0u);
}

TEST_F(FolderSelection, CancellingTheBrowserPutsTheEditBack) {
  // The current directory is set first, so the check below shows that cancelling leaves it alone.
  SetCurrentDirectoryA(run.DestWin().c_str());
  std::string shown = Browse("Z:\\typed", "window Extract to :\n  set 0 " + pick + "\n  press 2\n");
  EXPECT_EQ(shown, run.DestWin());  // the typed text is lost
  EXPECT_EQ(Here(), run.DestWin());
}

// The rows show how the DLGNEW name is joined: "one\\two" makes nested folders, and "\\lead" makes
// pick/lead while the edit shows a doubled backslash.
TEST_F(FolderSelection, NewSubfolderIsCreatedEnteredAndShown) {
  struct Row {
    const char* name;
    const char* created;  // below pick
    const char* shownTail;
  } rows[] = {
      {"fresh", "fresh", "\\fresh"},
      {"one\\two", "one/two", "\\one\\two"},
      {"\\lead", "lead", "\\\\lead"},  // created without, appended with its backslash
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SfxResetGlobals();
    StandinReset();
    // 1277 is the browser's "New..." button. DLGNEW field 3001 must show `pick` with a trailing
    // backslash, and the name is typed into field 3002 before OK.
    std::string shown = Browse("Z:\\typed", "window Extract to :\n  set 0 " + pick +
                                                "\n  press 1277\nwindow Create subdirectory\n  expect 3001 " + pick +
                                                "\\\n  set 3002 " + row.name + "\n  press 1\n");
    EXPECT_TRUE(PathExists(run.folder + "/pick/" + row.created));
    EXPECT_EQ(shown, pick + row.shownTail);
    EXPECT_EQ(Here(), run.Win(run.folder + "/pick/" + row.created));
    EXPECT_TRUE(StandinScriptProblems().empty()) << StandinScriptProblems()[0];
    EXPECT_EQ(StandinStepsLeft(), 0u);
  }
}

// With no name typed, OK creates nothing. The edit keeps the "pick\\" prefix, and the browser's
// folder stays current.
TEST_F(FolderSelection, EmptyNameCreatesNothingAndKeepsTheBackslash) {
  std::string shown = Browse("Z:\\typed", "window Extract to :\n  set 0 " + pick +
                                              "\n  press 1277\nwindow Create subdirectory\n  press 1\n");
  EXPECT_EQ(shown, pick + "\\");
  EXPECT_EQ(Here(), pick);
}

// Cancelling DLGNEW brings back the text typed before browsing, even though the browser's choice
// already changed the current directory.
TEST_F(FolderSelection, CancelledSubfolderBringsBackTheTypedText) {
  std::string shown = Browse("Z:\\typed", "window Extract to :\n  set 0 " + pick +
                                              "\n  press 1277\nwindow Create subdirectory\n  set 3002 never\n  press 2\n");
  EXPECT_EQ(shown, "Z:\\typed");
  EXPECT_FALSE(PathExists(run.folder + "/pick/never"));
  EXPECT_EQ(Here(), pick);  // the browser's choice stays current
}

TEST_F(FolderSelection, RefusedNameKeepsTheDialogOpen) {
  HWND dlgNew = nullptr;
  // The hook finds DLGNEW by its name field and returns false so the script goes on; the handle
  // then shows that the error box is owned by DLGNEW.
  run.other = [&](HWND d) {
    if (GetDlgItem(d, IDC_NEW_NAME)) dlgNew = d;
    return false;
  };
  // "a:b" is refused with an "Error.." box. After it is dismissed, DLGNEW is still open with the
  // name kept, and cancelling it restores the typed text.
  std::string shown = Browse("Z:\\typed", "window Extract to :\n  set 0 " + pick +
                                              "\n  press 1277\nwindow Create subdirectory\n  set 3002 a:b\n  press 1\n"
                                              "window Error..\n  text Error in directory ..\n  press 1\n"
                                              "window Create subdirectory\n  expect 3002 a:b\n  press 2\n");
  EXPECT_EQ(shown, "Z:\\typed");
  ASSERT_EQ(StandinMessageBoxes().size(), 1u);
  EXPECT_EQ(StandinMessageBoxes()[0].owner, dlgNew);
  EXPECT_EQ(StandinMessageBoxes()[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_TRUE(StandinScriptProblems().empty()) << StandinScriptProblems()[0];
  EXPECT_EQ(StandinStepsLeft(), 0u);
}

// The "New..." button as the browser shows it: beside OK, with OK's font,
// enabled exactly when OK is, and OK only for folders with a path.
TEST_F(FolderSelection, NewButtonFollowsTheOkButton) {
  struct State {
    bool okEnabled, newEnabled;
  };
  std::vector<State> states;
  RECT ok{}, added{};
  HFONT okFont = nullptr, addedFont = nullptr;
  std::string caption;
  // The hook samples the browser at each of the four scripted steps, before that step acts. So
  // states[0] is the starting folder, states[1] and states[2] are the virtual folder, and
  // states[3] is pick.
  run.other = [&](HWND d) {
    if (!GetDlgItem(d, IDC_NEW_BUTTON)) return false;
    HWND okButton = GetDlgItem(d, IDOK), newButton = GetDlgItem(d, IDC_NEW_BUTTON);
    states.push_back({IsWindowEnabled(okButton) != 0, IsWindowEnabled(newButton) != 0});
    GetWindowRect(okButton, &ok);
    GetWindowRect(newButton, &added);
    okFont = reinterpret_cast<HFONT>(Send(okButton, WM_GETFONT));
    addedFont = reinterpret_cast<HFONT>(Send(newButton, WM_GETFONT));
    caption = TextOf(d);
    return false;  // the script goes on
  };
  Browse("Z:\\typed", "window Extract to :\n  set 0 ::Control Panel\n"
                      "window Extract to :\n  press 1277\n"  // disabled: not taken
                      "window Extract to :\n  set 0 " + pick + "\n"
                      "window Extract to :\n  press 2\n");
  ASSERT_EQ(states.size(), 4u);
  EXPECT_TRUE(states[0].okEnabled && states[0].newEnabled);     // the current directory, first
  EXPECT_FALSE(states[1].okEnabled || states[1].newEnabled);    // a virtual folder
  EXPECT_FALSE(states[2].okEnabled || states[2].newEnabled);
  EXPECT_TRUE(states[3].okEnabled && states[3].newEnabled);
  EXPECT_EQ(caption, "Extract to : ");
  // "New..." sits 90 pixels left of OK, is 75 wide, and has OK's top and height.
  EXPECT_EQ(added.left, ok.left - 90);
  EXPECT_EQ(added.top, ok.top);
  EXPECT_EQ(added.right - added.left, 75);
  EXPECT_EQ(added.bottom - added.top, ok.bottom - ok.top);
  EXPECT_NE(okFont, nullptr);
  EXPECT_EQ(addedFont, okFont);
  ASSERT_EQ(StandinScriptProblems().size(), 1u);  // pressing the disabled "New..."
  EXPECT_NE(StandinScriptProblems()[0].find("disabled"), std::string::npos);
}

// Called alone, BrowseForDestination returns true only when "New..." (1277) closed the browser.
// The path is written on OK or "New..." and left alone on Cancel. The dialog log shows only the
// shell browser, with no DLGNEW.
TEST_F(FolderSelection, BrowseForDestinationAloneTellsHowTheBrowserClosed) {
  struct Row {
    const char* press;
    bool result;
    bool written;
  } rows[] = {{"1", false, true}, {"1277", true, true}, {"2", false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.press);
    StandinReset();
    // "unchanged" reveals whether the call wrote the buffer.
    char path[TextBufferSize] = "unchanged";
    StandinLoadScript("window Extract to :\n  set 0 " + pick + "\n  press " + row.press + "\n");
    EXPECT_EQ(BrowseForDestination(nullptr, path), row.result);
    EXPECT_EQ(std::string(path), row.written ? pick : "unchanged");
    EXPECT_EQ(StandinDialogLog(), (std::vector<std::string>{"SHBrowseForFolder"}));
  }
}
}  // namespace
