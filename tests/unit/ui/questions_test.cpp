// The overwrite question and the password dialog, on their own and as the
// extraction driver shows them.
#include <gtest/gtest.h>

#include "tests/unit/ui/ui_support.h"
#include "platform/script.h"
#include "ui/Dialog.h"

namespace {
class Questions : public ProgramTest {};

// Two existing files, "ask" preset: the answers decide what is overwritten
// and what the main dialog's radio buttons show afterwards.
TEST_F(Questions, OverwriteAnswersAndDontAskAgain) {
  struct Row {
    const char* what;
    int button;
    bool dontAsk;
    size_t questions;
    bool overwritten;
    int modeAfter;
    int checkedAfter;  // radio button checked in the main dialog after the run
  } rows[] = {
      {"yes", IDOK, false, 2, true, 2, IDC_ASK},
      {"no", IDCANCEL, false, 2, false, 2, IDC_ASK},
      {"yes, don't ask again", IDOK, true, 1, true, 0, IDC_OVERWRITE},
      {"no, don't ask again", IDCANCEL, true, 1, false, 1, IDC_SKIP},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SfxResetGlobals();
    StandinReset();
    remove((run.dest + "/x.bin").c_str());  // left by the row before
    WriteBytes(run.dest + "/a.txt", "old a");
    WriteBytes(run.dest + "/b.txt", "old b");
    std::vector<std::string> questions;
    int checked[3] = {-1, -1, -1};
    run.other = [&](HWND d) {
      if (!GetDlgItem(d, IDC_DONT_ASK)) return false;
      questions.push_back(ItemText(d, IDC_QUESTION));
      if (row.dontAsk) Click(d, IDC_DONT_ASK);
      Click(d, row.button);
      return true;
    };
    // A failing last entry keeps the main dialog open to be looked at.
    std::vector<ZipEntrySpec> archive = {{"a.txt", "new a"}, {"b.txt", "new b"}, {"x.bin", "x"}};
    archive[2].methodField = 12;
    run.mainTurns = {[&](HWND d) { Click(d, IDOK); },
                     [&](HWND d) {
                       checked[0] = CheckOf(d, IDC_OVERWRITE);
                       checked[1] = CheckOf(d, IDC_SKIP);
                       checked[2] = CheckOf(d, IDC_ASK);
                       Click(d, IDCANCEL);
                     }};
    SfxHeaderSpec header;
    header.defaultDir = run.DestWin();
    run.Run(header, archive);
    ASSERT_EQ(questions.size(), row.questions);
    EXPECT_EQ(questions[0], "a.txt...already exists, overwrite ?");
    EXPECT_EQ(ReadBytes(run.dest + "/a.txt"), row.overwritten ? "new a" : "old a");
    EXPECT_EQ(ReadBytes(run.dest + "/b.txt"), row.overwritten ? "new b" : "old b");
    EXPECT_EQ(OverwriteMode, row.modeAfter);
    EXPECT_EQ(checked[0], row.checkedAfter == IDC_OVERWRITE);
    EXPECT_EQ(checked[1], row.checkedAfter == IDC_SKIP);
    EXPECT_EQ(checked[2], row.checkedAfter == IDC_ASK);
  }
}

// The question on its own: Esc (command 2, as the dialog manager sends it)
// counts as No, with "Don't ask again" too; without a main window the radio
// buttons are not reached but the policy still changes.
TEST_F(Questions, EscapeIsNoAndNoMainWindowIsHarmless) {
  struct Row {
    const char* script;
    int result;
    int answer;
    int mode;
  } rows[] = {
      {"window Confirm overwrite of...\n  expect 101 f.dat...already exists, overwrite ?\n  press 2\n", IDCANCEL, 0, 2},
      {"window Confirm overwrite of...\n  check 401\n  press 2\n", IDCANCEL, 0, 1},
      {"window Confirm overwrite of...\n  check 401\n  press 1\n", IDOK, 1, 0},
      {"window Confirm overwrite of...\n  press 1\n", IDOK, 1, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    StandinReset();
    SfxResetGlobals();
    strcpy(ExistingFileName, "f.dat");
    OverwriteMode = 2;
    OverwriteAnswer = 7;
    MainWindow = nullptr;
    StandinLoadScript(row.script);
    EXPECT_EQ(DialogBoxParamA(nullptr, "FileExist", nullptr, FileExistProc, 0), row.result);
    EXPECT_EQ(OverwriteAnswer, row.answer);
    EXPECT_EQ(OverwriteMode, row.mode);
    EXPECT_TRUE(StandinScriptProblems().empty()) << StandinScriptProblems()[0];
  }
}

TEST_F(Questions, PasswordKeeps79CharactersInUtf8AndCancelKeepsTheLastOne) {
  struct Row {
    std::string typed;
    std::string kept;  // in SavedPassword afterwards
    const char* key;   // "press 1" (OK), "press 2" (Cancel) or "key esc"
    INT_PTR result;
  } rows[] = {
      {"", "", "press 1", IDOK},
      {"a", "a", "press 1", IDOK},
      {std::string(79, 'p'), std::string(79, 'p'), "press 1", IDOK},
      {std::string(80, 'p'), std::string(79, 'p'), "press 1", IDOK},
      {"Müller", "Müller", "press 1", IDOK},
      {"Пароль密码", "Пароль密码", "press 1", IDOK},
      {std::string(78, 'p') + "密码", std::string(78, 'p') + "密", "press 1", IDOK},  // units, not bytes
      {"typed", "before", "press 2", IDCANCEL},
      {"typed", "before", "key esc", IDCANCEL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed + " " + row.key);
    StandinReset();
    SfxResetGlobals();
    strcpy(SavedPassword, "before");
    StandinLoadScript("window Enter password...\n  set 101 " + row.typed + "\n  " + row.key + "\n");
    bool focused = false;
    StandinSetUser([&](HWND d) {
      focused = StandinFocus() == GetDlgItem(d, IDC_PASSWORD);
      return false;
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, "PASSWD", nullptr, PasswdProc, 0), row.result);
    EXPECT_TRUE(focused);
    EXPECT_EQ(std::string(SavedPassword), row.kept);
    EXPECT_TRUE(StandinScriptProblems().empty()) << StandinScriptProblems()[0];
    EXPECT_EQ(StandinStepsLeft(), 0u);
  }
}

TEST_F(Questions, ThePasswordDialogOpensTheEncryptedEntry) {
  std::vector<ZipEntrySpec> archive = {{"secret.txt", "hidden words"}, {"plain.txt", "open"}};
  archive[0].password = "s3same";
  SfxHeaderSpec header;
  header.defaultDir = run.DestWin();
  run.mainTurns = {[&](HWND d) { Click(d, IDOK); }};
  run.Run(header, archive,
          "window Enter password...\n  set 101 wrong\n  press 1\n"
          "window Enter password...\n  set 101 s3same\n  press 1\n");
  EXPECT_EQ(ReadBytes(run.dest + "/secret.txt"), "hidden words");
  EXPECT_EQ(ReadBytes(run.dest + "/plain.txt"), "open");
  EXPECT_EQ(StandinStepsLeft(), 0u);
  EXPECT_EQ(StandinDialogLog(), (std::vector<std::string>{"MAINDIALOG", "PASSWD", "PASSWD"}));
}
}  // namespace
