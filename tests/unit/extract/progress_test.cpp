// The driver keeps the window answering while it extracts: it looks at the
// message queue whenever 50 ms have passed (the stand-in's clock moves by a
// fixed step at every look at it), shows the progress in the status line,
// turns Esc into the Cancel command, and stops when the main dialog says so.
// The walk's questions and messages are owned by the main dialog.
#include "decode/SFXinput.h"
#include "tests/unit/extract/walk_fixture.h"

namespace {

using namespace walktest;

// What the status line was given, and a hand that acts at each look.
std::vector<std::string> statusTexts;
std::function<void()> atLook;
WNDPROC statusProc;

LRESULT CALLBACK WatchStatus(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) {
    statusTexts.push_back(StandinUtf8(reinterpret_cast<const char16_t*>(lp)));  // a Unicode window
    if (atLook) atLook();
  }
  return statusProc(w, m, wp, lp);
}

// The commands the main dialog receives while the walk runs.
std::vector<int> commands;

LRESULT CALLBACK RecordCommands(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND) commands.push_back(LOWORD(wp));
  return DefDlgProcA(w, m, wp, lp);
}

class Progress : public Walk {
 protected:
  void SetUp() override {
    Walk::SetUp();
    statusTexts.clear();
    commands.clear();
    atLook = nullptr;
    statusProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(GetDlgItem(dialog, IDC_STATUS), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchStatus)));
    SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordCommands));
  }
  void TearDown() override {
    atLook = nullptr;
    Walk::TearDown();
  }
  void Restart() {
    TearDown();
    SetUp();
  }

  // The name and percentage of every status text during the run, in order.
  // The text the run ends with names the last entry taken up, without a
  // share that would no longer be true.
  static std::vector<std::pair<std::string, int>> Looks(const std::string& last) {
    std::vector<std::pair<std::string, int>> looks;
    EXPECT_FALSE(statusTexts.empty());
    if (statusTexts.empty()) return looks;
    std::string ending = statusTexts.back();
    statusTexts.pop_back();
    for (const std::string& text : statusTexts) {
      size_t open = text.rfind(" (");
      EXPECT_EQ(text.rfind("Extracting: ", 0), 0u) << text;
      EXPECT_EQ(text.substr(text.size() - 2), "%)") << text;
      looks.emplace_back(text.substr(12, open - 12), atoi(text.c_str() + open + 2));
    }
    EXPECT_EQ(ending, "Extracting: " + last);
    return looks;
  }
};

// Three pieces of the stored copy: two whole chunks and 4,464 bytes.
const std::string Big(2 * StoredChunkSize + 4464, 'b');

// one.bin: a look as it is taken up, then one after each of its 3 pieces;
// two.txt: one as it is taken up, one after its piece.
TEST_F(Progress, StatusShowsFileAndArchiveDoneWhenever50MsHavePassed) {
  struct Row {
    DWORD tickStep;
    std::vector<std::string> names;
  } rows[] = {
      {0, {"one.bin"}},                // the clock stands: only the look at the start
      {10, {"one.bin", "two.txt"}},    // every fifth call to the clock
      {50, {"one.bin", "one.bin", "one.bin", "one.bin", "two.txt", "two.txt"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tickStep);
    Restart();
    StandinSetTickStep(row.tickStep);
    Open({Stored("sub/one.bin", Big), Stored("two.txt", "2")});
    EXPECT_TRUE(ListAndExtract());
    std::vector<std::pair<std::string, int>> looks = Looks("two.txt");
    std::vector<std::string> names;
    for (const auto& look : looks) names.push_back(look.first);
    EXPECT_EQ(names, row.names);
    EXPECT_EQ(looks.front().second, 0);
    for (size_t i = 1; i < looks.size(); ++i) EXPECT_LE(looks[i - 1].second, looks[i].second);
    if (row.tickStep == 50) {
      EXPECT_GT(looks[1].second, 40);  // a third of the archive, read ahead by whole pieces
      EXPECT_GE(looks.back().second, 95);
    }
  }
}

TEST_F(Progress, PendingMessagesAreHandledAtEachLookWithEscAsCancel) {
  struct Row {
    const char* what;
    UINT message;
    WPARAM key;
    std::vector<int> commands;
  } rows[] = {
      {"Esc with a control focused", WM_KEYDOWN, VK_ESCAPE, {IDCANCEL}},
      {"Esc with nothing focused", WM_SYSKEYDOWN, VK_ESCAPE, {IDCANCEL}},
      {"Enter goes through the dialog manager", WM_KEYDOWN, VK_RETURN, {IDOK}},
      {"a plain message", WM_USER, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    Open({Stored("a.txt", "a"), Stored("b.txt", "b")});
    ListAndSelectAll();
    PostMessageA(dialog, row.message, row.key, 0);
    EXPECT_TRUE(Extract());
    EXPECT_EQ(commands, row.commands);
    EXPECT_EQ(StandinQueuedMessages(), 0u);
  }
}

// The main dialog's Yes to "Stop extracting?" arrives at a look; the entry
// being written fails, nothing further is started, no message follows.
TEST_F(Progress, StopEndsTheEntryAsAFailureAndStartsNoOther) {
  const std::string zeros(4 << 20, '\0');
  ZipEntrySpec deflated = Stored("zeros.bin", zeros);
  deflated.method = 8;
  struct Row {
    const char* what;
    ZipEntrySpec first;
    size_t stopAtLook;        // 1: as the first entry is taken up
  } rows[] = {
      {"before the first entry is created", Stored("big.bin", Big), 1},
      {"inside a stored entry", Stored("big.bin", Big), 2},      // one chunk written by then
      {"inside a deflated entry", deflated, 2},                  // one window flushed
      {"after the last piece of an entry", Stored("small.txt", "complete"), 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    StandinSetTickStep(50);
    Open({row.first, Stored("later.txt", "later")});
    ListAndSelectAll();
    atLook = [&] {
      if (statusTexts.size() == row.stopAtLook) StopAsked = true;
    };
    EXPECT_FALSE(Extract());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Selected(), (std::vector<std::string>{row.first.name, "later.txt"}));
    EXPECT_FALSE(PathExists(out + "/later.txt"));
    // Whatever was written of the stopped entry goes: a piece under its
    // name would pass for the whole file.
    EXPECT_FALSE(PathExists(out + "/" + row.first.name));
    // No look after the stop; the run's ending names the stopped entry.
    EXPECT_EQ(statusTexts.size(), row.stopAtLook + 1) << "no look after the stop";
    EXPECT_EQ(statusTexts.back(), "Extracting: " + row.first.name);
    EXPECT_EQ(OutputHandle, INVALID_HANDLE_VALUE);
    // The stop ended the entry's data: nothing behind it was read.
    EXPECT_LE(SetFilePointer(ArchiveHandle, 0, nullptr, FILE_CURRENT),
              ArchiveStart + BuildLocalEntry(row.first).size());
  }
}

TEST_F(Progress, StopAskedWhileTheOverwriteQuestionIsOpenWritesNothing) {
  WriteBytes(out + "/a.txt", "old a");
  OverwriteMode = 2;
  StandinSetUser([](HWND question) {
    StopAsked = true;  // as when the main dialog takes a Cancel meanwhile
    SendMessageW(GetDlgItem(question, IDOK), BM_CLICK, 0, 0);
    return true;
  });
  Open({Stored("a.txt", "new a"), Stored("b.txt", "b")});
  EXPECT_FALSE(ListAndExtract());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadBytes(out + "/a.txt"), "old a");
  EXPECT_FALSE(PathExists(out + "/b.txt"));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A new walk starts unstopped.
TEST_F(Progress, TheNextWalkStartsAfresh) {
  Open({Stored("a.txt", "a")});
  ListAndSelectAll();
  StopAsked = true;
  EXPECT_TRUE(Extract());
  EXPECT_EQ(ReadBytes(out + "/a.txt"), "a");
}

// Every question and message of a walk is owned by the main dialog, which
// is disabled while it is open.
TEST_F(Progress, QuestionsAndMessagesAreOwnedByTheMainDialog) {
  struct Seen {
    std::string caption;
    HWND owner;
    bool ownerEnabled;
  };
  std::vector<Seen> seen;
  StandinSetUser([&](HWND d) {
    seen.push_back({StandinText(d), GetWindow(d, GW_OWNER), IsWindowEnabled(dialog) != 0});
    return false;  // the script answers
  });
  StandinOnMessageBox([&](const StandinMessageBox& box) {
    seen.push_back({box.caption, box.owner, IsWindowEnabled(dialog) != 0});
  });
  StandinLoadScript(
      "window Enter password...\n  set 101 pw\n  press 1\n"
      "window Confirm overwrite of...\n  press 1\n"
      "window Confirm overwrite of...\n  press 1\n");
  WriteBytes(out + "/exists.txt", "old");
  WriteBytes(out + "/ro.txt", "old");
  chmod((out + "/ro.txt").c_str(), 0444);
  OverwriteMode = 2;
  Open({Encrypted("enc.txt", "secret", "pw"), Stored("exists.txt", "new"), Stored("ro.txt", "new")});
  EXPECT_FALSE(ListAndExtract());
  std::vector<std::string> captions;
  for (const Seen& s : seen) {
    captions.push_back(s.caption);
    EXPECT_EQ(s.owner, dialog) << s.caption;
    EXPECT_FALSE(s.ownerEnabled) << s.caption;
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Enter password...", "Confirm overwrite of...",
                                                "Confirm overwrite of...", "Cannot open file ..", "Error.."}));
  EXPECT_TRUE(IsWindowEnabled(dialog));
}

}  // namespace
