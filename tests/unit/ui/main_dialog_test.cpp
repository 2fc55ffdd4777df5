// The main dialog over the whole program: its initialisation for the option
// bits, Extract, Exit, About and the overwrite radio buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "decode/SFXinput.h"
#include "tests/unit/ui/ui_support.h"
#include "ui/Dialog.h"

namespace {
class MainDialog : public ProgramTest {
 protected:
  std::vector<ZipEntrySpec> entries = {{"b.txt", "bee"}, {"a.txt", "ay"}, {"sub/c.txt", "sea"}};
};

struct Seen {
  std::string caption, edit, runText;
  bool runVisible = false, radiosExist = false, frameVisible = false, list301Visible = true,
       list302Visible = true;
  int runCheck = -1, checked501 = -1, checked502 = -1, checked503 = -1;
  LRESULT items301 = -1, items302 = -1, selected301 = -1;
  int mode = -1;
  bool iconSet = false, centred = false;
  bool mainWindowSet = false;
};

Seen Look(HWND d) {
  Seen s;
  s.caption = TextOf(d);
  s.edit = ItemText(d, IDC_DEST_EDIT);
  HWND runBox = GetDlgItem(d, IDC_RUN_CHECK);
  s.runText = TextOf(runBox);
  s.runVisible = IsWindowVisible(runBox);
  s.runCheck = CheckOf(d, IDC_RUN_CHECK);
  s.radiosExist = GetDlgItem(d, IDC_OVERWRITE) && GetDlgItem(d, IDC_SKIP) && GetDlgItem(d, IDC_ASK);
  if (s.radiosExist) {
    s.checked501 = CheckOf(d, IDC_OVERWRITE);
    s.checked502 = CheckOf(d, IDC_SKIP);
    s.checked503 = CheckOf(d, IDC_ASK);
  }
  s.frameVisible = IsWindowVisible(GetDlgItem(d, IDC_OVERWRITE_FRAME));
  s.list301Visible = IsWindowVisible(GetDlgItem(d, IDC_PENDING_LIST));
  s.list302Visible = IsWindowVisible(GetDlgItem(d, IDC_NAME_COPY_LIST));
  s.items301 = Send(GetDlgItem(d, IDC_PENDING_LIST), LB_GETCOUNT);
  s.items302 = Send(GetDlgItem(d, IDC_NAME_COPY_LIST), LB_GETCOUNT);
  s.selected301 = Send(GetDlgItem(d, IDC_PENDING_LIST), LB_GETSELCOUNT);
  s.mode = OverwriteMode;
  s.iconSet = StandinClassIcon(d) && StandinClassIcon(d) == LoadIconA(nullptr, "MNICON");
  RECT r;
  GetWindowRect(d, &r);
  s.centred = r.left == (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2 &&
              r.top == (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  s.mainWindowSet = MainWindow == d;
  return s;
}

TEST_F(MainDialog, InitialisationFollowsTheOptionBits) {
  struct Row {
    const char* what;
    uint8_t flags;
    const char* command;
    bool runVisible;
    int runCheck;
    bool editHasBackslash;
    bool radios;
    int checkedId;
    int mode;
    LRESULT items302;
  } rows[] = {
      {"no command", 0, "", false, 0, false, true, 503, 2, 3},
      {"command shown", OptShowRun, "readme.txt", true, 1, true, true, 503, 2, 3},
      {"command hidden but checked", 0, "readme.txt", false, 1, true, true, 503, 2, 3},
      {"show bit without command", OptShowRun, "", false, 0, false, true, 503, 2, 3},
      {"overwrite preset", OptOverwrite, "", false, 0, false, true, 501, 0, 3},
      {"skip preset", OptSkip, "", false, 0, false, true, 502, 1, 3},
      {"choice hidden, skip preset", OptHideOverwrite | OptSkip, "", false, 0, false, false, 0, 1, 3},
      {"choice hidden, ask", OptHideOverwrite, "", false, 0, false, false, 0, 2, 3},
      {"keep pending: one list only", OptKeepPending, "", false, 0, false, true, 503, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SfxResetGlobals();
    StandinReset();
    Seen seen;
    run.mainTurns = {[&](HWND d) {
      seen = Look(d);
      Click(d, IDCANCEL);
    }};
    SfxHeaderSpec header;
    header.flags = row.flags;
    header.caption = "Our Setup";
    header.defaultDir = run.DestWin();
    header.command = row.command;
    EXPECT_EQ(run.Run(header, entries), ExitUserEnded);  // Exit before extracting
    EXPECT_EQ(seen.caption, "Our Setup");
    EXPECT_EQ(seen.edit, run.DestWin() + (row.editHasBackslash ? "\\" : ""));
    EXPECT_EQ(seen.runVisible, row.runVisible);
    EXPECT_EQ(seen.runCheck, row.runCheck);
    if (*row.command) EXPECT_EQ(seen.runText, "After extraction, run : readme.txt ");
    EXPECT_EQ(seen.radiosExist, row.radios);
    if (row.radios) {
      EXPECT_EQ(seen.checked501, row.checkedId == 501);
      EXPECT_EQ(seen.checked502, row.checkedId == 502);
      EXPECT_EQ(seen.checked503, row.checkedId == 503);
    }
    EXPECT_EQ(seen.frameVisible, row.radios);  // the frame goes with its buttons
    EXPECT_EQ(seen.mode, row.mode);
    EXPECT_FALSE(seen.list301Visible);
    EXPECT_FALSE(seen.list302Visible);
    EXPECT_EQ(seen.items301, 3);
    EXPECT_EQ(seen.selected301, 3);  // every entry starts out pending
    EXPECT_EQ(seen.items302, row.items302);
    EXPECT_TRUE(seen.iconSet);
    EXPECT_TRUE(seen.centred);
    EXPECT_TRUE(seen.mainWindowSet);
    EXPECT_TRUE(BoxTexts().empty());
  }
}

TEST_F(MainDialog, WithoutDefaultFolderTheEditShowsTheCurrentDirectory) {
  SetCurrentDirectoryA(run.DestWin().c_str());
  std::string edit;
  run.mainTurns = {[&](HWND d) {
    edit = ItemText(d, IDC_DEST_EDIT);
    Click(d, IDCANCEL);
  }};
  run.Run(SfxHeaderSpec{}, entries);
  EXPECT_EQ(edit, run.DestWin());
}

// The edit hands over 259 characters as Windows counts them, whatever their
// bytes: a folder of 259 CJK characters (777 bytes of UTF-8) is taken whole.
// A folder of 259 characters (not bytes) is taken whole; a longer one is
// refused with a box and nothing is written: cut short, it would name
// another folder.
TEST_F(MainDialog, TypedFolderLongerThan259CharactersIsRefused) {
  std::string folder = run.DestWin() + "\\";
  while (folder.size() < 259 - 2) folder += "d";
  folder += "日本";  // 259 characters, 263 bytes
  struct Row {
    std::string typed;
    bool refused;
  } rows[] = {{folder, false}, {folder + "x", true}, {folder + std::string(300, 'y'), true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed.size());
    SfxResetGlobals();
    StandinReset();
    run.mainTurns = {[&](HWND d) {
                       SetItem(d, IDC_DEST_EDIT, row.typed);
                       Click(d, IDOK);
                     },
                     [&](HWND d) { Click(d, IDCANCEL); }};
    DWORD code = run.Run(SfxHeaderSpec{}, entries);
    if (row.refused) {
      EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"[Error..] " SFX_MSG_PATH_TOO_LONG}));
      EXPECT_EQ(code, ExitSomeFailed);
      EXPECT_FALSE(PathExists(run.dest + "/" + row.typed.substr(run.DestWin().size() + 1)));
    } else {
      EXPECT_EQ(std::string(ExtractDir), folder);
      EXPECT_EQ(ReadBytes(run.dest + "/" + folder.substr(run.DestWin().size() + 1) + "/a.txt"), "ay");
      EXPECT_EQ(code, ExitExtracted);
    }
  }
}

TEST_F(MainDialog, ExtractWritesTheFilesLaunchesTheCommandAndEnds) {
  run.mainTurns = {[&](HWND d) { Click(d, IDOK); }};
  SfxHeaderSpec header;
  header.flags = OptShowRun;
  header.defaultDir = run.DestWin();
  header.command = "><readme.txt";
  EXPECT_EQ(run.Run(header, entries), 0);
  EXPECT_EQ(ReadBytes(run.dest + "/a.txt"), "ay");
  EXPECT_EQ(ReadBytes(run.dest + "/sub/c.txt"), "sea");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"[Finished.] All files have been extracted"}));
  ASSERT_EQ(StandinShellCalls().size(), 1u);
  EXPECT_EQ(StandinShellCalls()[0].file, run.DestWin() + "\\readme.txt");
  EXPECT_EQ(run.turn, 1u);  // the dialog ended after the successful run
}

TEST_F(MainDialog, UncheckedRunBoxLaunchesNothing) {
  run.mainTurns = {[&](HWND d) {
    Click(d, IDC_RUN_CHECK);
    Click(d, IDOK);
  }};
  SfxHeaderSpec header;
  header.flags = OptShowRun;
  header.defaultDir = run.DestWin();
  header.command = "readme.txt";
  run.Run(header, entries);
  EXPECT_EQ(ReadBytes(run.dest + "/a.txt"), "ay");
  EXPECT_TRUE(StandinShellCalls().empty());
}

TEST_F(MainDialog, ExtractTakesTheTypedFolderWithoutItsTrailingBackslash) {
  std::string other = run.folder + "/typed";
  mkdir(other.c_str(), 0755);
  run.mainTurns = {[&](HWND d) {
    SetItem(d, IDC_DEST_EDIT, run.Win(other) + "\\");
    Click(d, IDOK);
  }};
  SfxHeaderSpec header;
  header.defaultDir = run.DestWin();
  run.Run(header, entries);
  EXPECT_EQ(std::string(ExtractDir), run.Win(other));
  EXPECT_EQ(ReadBytes(other + "/b.txt"), "bee");
}

TEST_F(MainDialog, EmptyFolderBecomesTheCurrentDirectory) {
  SetCurrentDirectoryA(run.DestWin().c_str());
  std::string shown;
  std::vector<ZipEntrySpec> archive = entries;
  archive.push_back({"x.bin", "xx"});
  archive.back().methodField = 12;  // the run fails, so the dialog stays to be looked at
  run.mainTurns = {[&](HWND d) {
                     SetItem(d, IDC_DEST_EDIT, "");
                     Click(d, IDOK);
                   },
                   [&](HWND d) {
                     shown = ItemText(d, IDC_DEST_EDIT);
                     Click(d, IDCANCEL);
                   }};
  SfxHeaderSpec header;
  header.defaultDir = run.Win(run.folder);
  run.Run(header, archive);
  EXPECT_EQ(shown, run.DestWin());
  EXPECT_EQ(ReadBytes(run.dest + "/b.txt"), "bee");
}

// A method the stub cannot decode stops the walk and leaves the dialog open;
// what the second Extract takes up depends on KeepPendingOnRetry.
TEST_F(MainDialog, RetryAfterAFailedRun) {
  struct Row {
    uint8_t flags;
    bool firstRewritten;
  } rows[] = {{0, true}, {OptKeepPending, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.flags));
    SfxResetGlobals();
    StandinReset();
    std::vector<ZipEntrySpec> archive = {{"a.txt", "ay"}, {"m.bin", "zz"}, {"z.txt", "zed"}};
    archive[1].methodField = 12;
    LRESULT selectedAfterFirst = -1;
    bool enabledAfterFirst = false;
    run.mainTurns = {[&](HWND d) { Click(d, IDOK); },
                     [&](HWND d) {
                       selectedAfterFirst = Send(GetDlgItem(d, IDC_PENDING_LIST), LB_GETSELCOUNT);
                       enabledAfterFirst = IsWindowEnabled(GetDlgItem(d, IDOK)) && IsWindowEnabled(GetDlgItem(d, IDC_DEST_EDIT));
                       remove((run.dest + "/a.txt").c_str());
                       Click(d, IDOK);
                     },
                     [&](HWND d) { Click(d, IDCANCEL); }};
    SfxHeaderSpec header;
    header.flags = row.flags;
    header.defaultDir = run.DestWin();
    run.Run(header, archive);
    EXPECT_EQ(selectedAfterFirst, 2);  // m.bin and z.txt
    EXPECT_TRUE(enabledAfterFirst);
    EXPECT_EQ(PathExists(run.dest + "/a.txt"), row.firstRewritten);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"[Error..] Unknown compression type",
                                                    "[Error..] Unknown compression type"}));
    EXPECT_EQ(run.turn, 3u);
  }
}

// What a message posted before Extract sees when the driver pumps it mid-run.
struct Probe {
  bool seen, extract, edit, status;
  std::string text;
} probe;

LRESULT CALLBACK ProbingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 7) {
    probe = Probe{true, IsWindowEnabled(GetDlgItem(w, IDOK)) != 0, IsWindowEnabled(GetDlgItem(w, IDC_DEST_EDIT)) != 0,
                  IsWindowEnabled(GetDlgItem(w, IDC_STATUS)) != 0, ItemText(w, IDC_STATUS)};
    return 0;
  }
  return DefDlgProcA(w, m, wp, lp);
}

TEST_F(MainDialog, ControlsAreDisabledWhileTheDriverRuns) {
  probe = Probe{};
  run.mainTurns = {[&](HWND d) {
    SetWindowLongPtrA(d, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProbingProc));
    PostMessageA(d, WM_USER + 7, 0, 0);
    Click(d, IDOK);
  }};
  SfxHeaderSpec header;
  header.defaultDir = run.DestWin();
  run.Run(header, entries);
  ASSERT_TRUE(probe.seen);
  EXPECT_FALSE(probe.extract);
  EXPECT_FALSE(probe.edit);
  EXPECT_TRUE(probe.status);  // static controls stay as they are
  EXPECT_EQ(probe.text, "Extracting: b.txt (0%)");  // the first entry of the archive
}

// Exit, Esc, Alt+F4 and the close box all come as the Cancel command (or
// WM_CLOSE); during a run it asks whether to stop instead of ending the dialog.
TEST_F(MainDialog, CancelDuringARunAsksWhetherToStop) {
  const std::string question =
      "[Demo Setup] Stop extracting? The file being written and those not yet written stay to be extracted.";
  struct Row {
    const char* what;
    UINT message;
    WPARAM wParam;
    int answer;  // to the question
  } rows[] = {
      {"close box or Alt+F4, then No", WM_CLOSE, 0, IDNO},
      {"close box or Alt+F4, then Yes", WM_CLOSE, 0, IDYES},
      {"Esc, then Yes", WM_KEYDOWN, VK_ESCAPE, IDYES},
      {"the Cancel command, then Yes", WM_COMMAND, IDCANCEL, IDYES},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SfxResetGlobals();
    StandinReset();
    run.FreshDest();
    HWND main = nullptr;
    bool enabledAfter = false, focusOnExtract = false;
    run.mainTurns = {[&](HWND d) {
                       main = d;
                       PostMessageA(d, row.message, row.wParam, 0);  // taken at the first look
                       Click(d, IDOK);
                     },
                     [&](HWND d) {
                       enabledAfter = IsWindowEnabled(GetDlgItem(d, IDOK)) && IsWindowEnabled(GetDlgItem(d, IDCANCEL));
                       focusOnExtract = StandinFocus() == GetDlgItem(d, IDOK);
                       Click(d, IDCANCEL);
                     }};
    HWND questionOwner = nullptr;
    StandinOnMessageBox([&](const StandinMessageBox& box) {
      if (box.type == (MB_YESNO | MB_ICONQUESTION)) questionOwner = box.owner;
    });
    SfxHeaderSpec header;
    header.caption = "Demo Setup";
    header.defaultDir = run.DestWin();
    header.command = "><a.txt";
    run.Run(header, entries, "window Demo Setup\n  press " + std::to_string(row.answer) + "\n");
    EXPECT_EQ(questionOwner, main);
    if (row.answer == IDNO) {
      EXPECT_EQ(BoxTexts(), (std::vector<std::string>{question, "[Finished.] All files have been extracted"}));
      EXPECT_EQ(ReadBytes(run.dest + "/sub/c.txt"), "sea");
      EXPECT_EQ(StandinShellCalls().size(), 1u);
      EXPECT_EQ(run.turn, 1u);
    } else {
      EXPECT_EQ(BoxTexts(), (std::vector<std::string>{question}));  // and nothing after it
      EXPECT_FALSE(PathExists(run.dest + "/a.txt"));
      EXPECT_TRUE(StandinShellCalls().empty());
      EXPECT_EQ(run.turn, 2u);  // the dialog waits again
      EXPECT_TRUE(enabledAfter);
      EXPECT_TRUE(focusOnExtract);
    }
  }
}

// One stop question at a time: a Cancel that reaches the main dialog while
// its question is open (the box's own loop hands the owner its messages)
// asks nothing more, and the answer to the one question holds.
TEST_F(MainDialog, CancelWhileTheStopQuestionIsOpenAsksNothingMore) {
  const std::string question =
      "[Demo Setup] Stop extracting? The file being written and those not yet written stay to be extracted.";
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    SfxResetGlobals();
    StandinReset();
    run.FreshDest();
    HWND main = nullptr;
    run.mainTurns = {[&](HWND d) {
                       main = d;
                       PostMessageA(d, WM_CLOSE, 0, 0);  // taken at the first look
                       Click(d, IDOK);
                     },
                     [&](HWND d) { Click(d, IDCANCEL); }};
    int questions = 0;
    StandinOnMessageBox([&](const StandinMessageBox& box) {
      if (box.type == (MB_YESNO | MB_ICONQUESTION) && ++questions == 1) {
        SendMessageA(main, WM_CLOSE, 0, 0);
        SendMessageA(main, WM_COMMAND, IDCANCEL, 0);
      }
    });
    SfxHeaderSpec header;
    header.caption = "Demo Setup";
    header.defaultDir = run.DestWin();
    run.Run(header, entries, "window Demo Setup\n  press " + std::to_string(answer) + "\n");
    EXPECT_EQ(questions, 1);
    if (answer == IDNO) {
      EXPECT_EQ(BoxTexts(), (std::vector<std::string>{question, "[Finished.] All files have been extracted"}));
      EXPECT_EQ(ReadBytes(run.dest + "/sub/c.txt"), "sea");
    } else {
      EXPECT_EQ(BoxTexts(), (std::vector<std::string>{question}));
      EXPECT_FALSE(PathExists(run.dest + "/a.txt"));
    }
  }
}

// Unattended: a run longer than a second shows the dialog with its controls
// disabled and the progress; a stop then ends the program like any failed run.
// A shorter run makes no dialog at all.
TEST_F(MainDialog, AutoExtractShowsALongRunWhichCanBeStopped) {
  struct Row {
    const char* what;
    DWORD tickStep;  // the stand-in's clock: milliseconds per look at it
    bool stop;
    bool shown;
  } rows[] = {
      {"short", 10, false, false},
      {"long", 700, false, true},
      {"long, stopped", 700, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SfxResetGlobals();
    StandinReset();
    run.FreshDest();
    StandinSetTickStep(row.tickStep);
    probe = Probe{};
    bool shown = false;
    StandinOnShown([&](HWND d) {
      if (!IsMain(d)) return;
      shown = true;
      // What the dialog shows once the look that showed it has handled the queue.
      SetWindowLongPtrA(d, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProbingProc));
      PostMessageA(d, WM_USER + 7, 0, 0);
      if (row.stop) PostMessageA(d, WM_CLOSE, 0, 0);
    });
    run.mainTurns = {};
    SfxHeaderSpec header;
    header.flags = OptAuto;
    header.caption = "Demo Setup";
    header.defaultDir = run.DestWin();
    header.command = "><a.txt";
    EXPECT_EQ(run.Run(header, entries, "window Demo Setup\n  press 6\n"), row.stop ? ExitUserEnded : ExitExtracted);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(StandinDialogLog(), row.shown ? std::vector<std::string>{"MAINDIALOG"} : std::vector<std::string>{});
    EXPECT_EQ(probe.seen, row.shown);
    if (row.shown) {
      EXPECT_FALSE(probe.extract);
      EXPECT_FALSE(probe.edit);
      EXPECT_EQ(probe.text, "Extracting: b.txt (0%)");
    }
    EXPECT_EQ(run.turn, 0u);  // nobody worked with the dialog
    EXPECT_EQ(StandinShellCalls().size(), row.stop ? 0u : 1u);
    EXPECT_EQ(PathExists(run.dest + "/sub/c.txt"), !row.stop);
    EXPECT_EQ(StandinMessageBoxes().size(), row.stop ? 1u : 0u);
  }
}

// A run-after text too long for its check box is cut where it fits and ends
// in "...": the stand-in measures 5 pixels a character beside a 13-pixel check.
TEST_F(MainDialog, RunTextThatDoesNotFitEndsInAnEllipsis) {
  const std::string longName = std::string(70, 'n') + ".exe";
  struct Row {
    std::string command;
    std::string text;  // "..." at the end: cut
  } rows[] = {
      {"notepad.exe|readme.txt", "After extraction, run : notepad.exe readme.txt"},
      // 206 units are 309 pixels, 290 of them beside the check: 58 characters.
      {longName, ("After extraction, run : " + longName).substr(0, 55) + "..."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    SfxResetGlobals();
    StandinReset();
    std::string text;
    int room = 0;
    run.mainTurns = {[&](HWND d) {
      text = ItemText(d, IDC_RUN_CHECK);
      RECT r;
      GetWindowRect(GetDlgItem(d, IDC_RUN_CHECK), &r);
      room = r.right - r.left - 13 * 3 / 2;
      Click(d, IDCANCEL);
    }};
    SfxHeaderSpec header;
    header.flags = OptShowRun;
    header.defaultDir = run.DestWin();
    header.command = row.command;
    run.Run(header, entries);
    EXPECT_EQ(text, row.text);
    EXPECT_LE(static_cast<int>(text.size()) * 5, room);
  }
}

// The progress makes the main dialog only for an unattended run that is not
// silent: a walk of an attended run has its dialog, and a decoder driven on
// its own (as the benchmark drives it) must not get one, whose set-up would
// walk the archive under the decoder.
TEST_F(MainDialog, OnlyAnUnattendedRunGetsItsDialogFromTheProgress) {
  struct Row {
    bool autoExtract, silent, made;
  } rows[] = {{false, false, false}, {true, true, false}, {true, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.autoExtract << row.silent);
    SfxResetGlobals();
    StandinReset();
    StandinSetTickStep(700);
    AutoExtract = row.autoExtract;
    Silent = row.silent;
    StartProgress();
    OutputWritten();
    OutputWritten();
    EXPECT_EQ(StandinDialogLog(), row.made ? std::vector<std::string>{"MAINDIALOG"} : std::vector<std::string>{});
    EXPECT_EQ(RunDialog != nullptr, row.made);
    if (RunDialog) DestroyWindow(RunDialog);
  }
}

// Unattended: a run that goes well makes no dialog; one that has something
// to tell makes it, hidden, to own its box, as the dialog owns the boxes of
// an attended run.
TEST_F(MainDialog, AutoExtractRunsWithoutADialog) {
  struct Row {
    bool fail;
    std::vector<std::string> boxes;
  } rows[] = {{false, {}}, {true, {"[Error..] Unknown compression type"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fail);
    SfxResetGlobals();
    StandinReset();
    std::vector<ZipEntrySpec> archive = entries;
    if (row.fail) archive[2].methodField = 12;
    run.FreshDest();
    bool mainShown = false;
    StandinOnShown([&](HWND d) { mainShown = mainShown || IsMain(d); });
    run.mainTurns = {[&](HWND d) { Click(d, IDCANCEL); }};
    SfxHeaderSpec header;
    header.flags = OptAuto;
    header.defaultDir = run.DestWin();
    EXPECT_EQ(run.Run(header, archive), row.fail ? ExitSomeFailed : ExitExtracted);
    EXPECT_EQ(run.turn, 0u);  // the user never had the dialog
    EXPECT_EQ(StandinDialogLog(), row.fail ? std::vector<std::string>{"MAINDIALOG"} : std::vector<std::string>{});
    EXPECT_FALSE(mainShown);
    EXPECT_EQ(BoxTexts(), row.boxes);
    for (const StandinMessageBox& box : StandinMessageBoxes()) EXPECT_NE(box.owner, nullptr);
    EXPECT_EQ(ReadBytes(run.dest + "/b.txt"), "bee");
  }
}

TEST_F(MainDialog, ExitEntersTheTypedFolderOnlyWhenItExists) {
  struct Row {
    const char* typed;  // below the test folder
    bool entered;
  } rows[] = {{"dest", true}, {"missing", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    SfxResetGlobals();
    StandinReset();
    SetCurrentDirectoryA(run.Win(run.folder).c_str());
    run.mainTurns = {[&](HWND d) {
      SetItem(d, IDC_DEST_EDIT, run.Win(run.folder + "/" + row.typed));
      Click(d, IDCANCEL);
    }};
    SfxHeaderSpec header;
    header.defaultDir = run.DestWin();
    run.Run(header, entries);
    char here[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, here);
    EXPECT_EQ(std::string(here), row.entered ? run.DestWin() : run.Win(run.folder));
    EXPECT_FALSE(PathExists(run.dest + "/a.txt"));  // nothing extracted
  }
}

TEST_F(MainDialog, AboutShowsTheCreditsOwnedByTheDialog) {
  HWND dialog = nullptr;
  run.mainTurns = {[&](HWND d) {
                     dialog = d;
                     Click(d, IDC_ABOUT);
                   },
                   [&](HWND d) { Click(d, IDCANCEL); }};
  SfxHeaderSpec header;
  header.defaultDir = run.DestWin();
  run.Run(header, entries);
  ASSERT_EQ(StandinMessageBoxes().size(), 1u);
  const StandinMessageBox& box = StandinMessageBoxes()[0];
  EXPECT_EQ(box.caption, "About Tessil Self-Extractor");  // one product name everywhere
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(box.owner, dialog);
  EXPECT_FALSE(box.text.empty());
}

TEST_F(MainDialog, RadioButtonsSetTheOverwriteMode) {
  struct Row {
    int id;
    int mode;
  } rows[] = {{IDC_OVERWRITE, 0}, {IDC_SKIP, 1}, {IDC_ASK, 2}};
  std::vector<int> modes;
  run.mainTurns = {};
  for (const Row& row : rows)
    run.mainTurns.push_back([&, row](HWND d) {
      Click(d, IDC_OVERWRITE == row.id ? IDC_SKIP : IDC_OVERWRITE);  // start elsewhere
      Click(d, row.id);
      modes.push_back(OverwriteMode);
      EXPECT_EQ(CheckOf(d, row.id), 1);
    });
  run.mainTurns.push_back([&](HWND d) { Click(d, IDCANCEL); });
  SfxHeaderSpec header;
  header.defaultDir = run.DestWin();
  run.Run(header, entries);
  EXPECT_EQ(modes, (std::vector<int>{0, 1, 2}));
}
}  // namespace
