// The after-extraction command: its parts, the check box caption, the launch
// and the INF command lines, checked through the stand-in's call records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "actions/SFXcmd.h"
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "platform/launch.h"
#include "platform/standin.h"

namespace {

// The stand-in's system folder is C:\Windows\System32, its Windows folder C:\Windows.
const std::string NtArgs = " setupapi.dll,InstallHinfSection DefaultInstall";
// Unlike NtArgs, this ends in a blank and already holds the 132, so the Win95 rows append the INF
// path directly and never a section suffix.
const std::string Win95Args = " setupx.dll,InstallHinfSection DefaultInstall 132 ";
// The host is named by its full path in quotes; NT rows append an optional section suffix, then "
// 132 " and the INF path, as in NtLine + ".ntx86 132 C:\Dest\SETUP.INF".
const std::string NtLine = "\"C:\\Windows\\System32\\rundll32.exe\"" + NtArgs;
const std::string Win95Line = "\"C:\\Windows\\rundll.exe\"" + Win95Args;

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
    // Zeroed so that a test which never calls Give sees an empty command rather than leftover
    // bytes.
    CommandText = static_cast<char*>(SfxAlloc(TextBufferSize));
    memset(CommandText, 0, TextBufferSize);
  }
  void TearDown() override { SfxResetGlobals(); }

  // Copies both texts with their terminators into the globals the command code reads. HasCommand
  // follows whether the command is empty, and Launches overrides it afterwards. The asserts keep
  // the copies within 255 characters of command and 260 of folder.
  void Give(const std::string& command, const std::string& folder = "C:\\Dest") {
    ASSERT_LE(command.size(), 255u);
    ASSERT_LE(folder.size(), 260u);
    memcpy(CommandText, command.c_str(), command.size() + 1);
    HasCommand = !command.empty();
    memcpy(ExtractDir, folder.c_str(), folder.size() + 1);
  }
  // The 'Q' filling means any byte that CommandPart leaves unwritten before its terminator shows
  // up in the returned text. The whole CommandPartSize is offered as the buffer.
  static std::string Part(int which) {
    std::vector<char> out(CommandPartSize, 'Q');
    CommandPart(which, out.data(), out.size());
    return out.data();
  }
  // Works like Part, but for the check box caption.
  static std::string Caption() {
    std::vector<char> out(CommandPartSize, 'Q');
    RunCheckBoxText(out.data(), out.size());
    return out.data();
  }
};

// ---- CommandPart --------------------------------------------------------------

struct PartCase {
  const char* label;
  std::string folder, command, first, second;
};
// Printing only the label keeps failure messages short and names the row rather than its texts.
void PrintTo(const PartCase& c, std::ostream* os) { *os << c.label; }

class CommandParts : public Command, public ::testing::WithParamInterface<PartCase> {};

TEST_P(CommandParts, SplitsAndFillsInTheFolder) {
  const PartCase& c = GetParam();
  Give(c.command, c.folder);
  EXPECT_EQ(Part(1), c.first);
  EXPECT_EQ(Part(2), c.second);
}

// The rows show these rules. Only the first bar splits the command. Every "><" in either part
// becomes the folder plus a backslash, unless the folder already ends in one. Text filled in from
// the folder is never searched again for markers or bars. A lone '<' or '>' stays as it is.
const PartCase PartCases[] = {
    {"marker_and_file", "C:\\Dest", "><readme.txt", "C:\\Dest\\readme.txt", ""},
    {"program_and_document", "C:\\Dest", "notepad.exe|><doc.txt", "notepad.exe", "C:\\Dest\\doc.txt"},
    {"no_bar", "C:\\Dest", "prog.exe", "prog.exe", ""},
    {"two_bars", "C:\\Dest", "prog.exe|a|b", "prog.exe", "a|b"},
    {"empty_second", "C:\\Dest", "prog.exe|", "prog.exe", ""},
    {"empty_first", "C:\\Dest", "|-x", "", "-x"},
    {"marker_alone", "C:\\Dest", "><", "C:\\Dest\\", ""},
    {"every_marker", "C:\\Dest", "><a|><b ><c", "C:\\Dest\\a", "C:\\Dest\\b C:\\Dest\\c"},
    {"folder_has_backslash", "C:\\Dest\\", "><a", "C:\\Dest\\a", ""},
    {"drive_root", "C:\\", "><a", "C:\\a", ""},
    {"bar_in_folder_does_not_split", "C:\\A|B", "><x|y", "C:\\A|B\\x", "y"},
    {"marker_text_in_folder_not_searched", "C:\\><", "><x", "C:\\><\\x", ""},
    {"single_brackets_stay", "C:\\Dest", "a>b<c|<>", "a>b<c", "<>"},
};

// The generator names each instance by its label, so labels must be unique and usable as test
// names.
INSTANTIATE_TEST_SUITE_P(Table, CommandParts, ::testing::ValuesIn(PartCases),
                         [](const ::testing::TestParamInfo<PartCase>& info) { return info.param.label; });

TEST_F(Command, FolderKeepsItsTrailingBackslash) {
  Give("><a", "C:\\Dest");
  // The backslash a marker needs is added to ExtractDir itself, not to a copy, and it stays there
  // after the call.
  Part(2);
  EXPECT_STREQ(ExtractDir, "C:\\Dest\\");
}

// A 255-character command of markers with a 260-character folder would need
// more than the part's buffer: the part keeps its markers and nothing past the
// buffer is written.
TEST_F(Command, TooManyMarkersLeaveThePartUnreplaced) {
  // 3 + 256 gives 259 characters; each marker needs 260 once the backslash is added.
  std::string folder = "C:\\" + std::string(256, 'f');  // 259, 260 with its backslash
  std::string markers;
  while (markers.size() + 2 <= 255) markers += "><";
  std::string command = markers + "|" + markers.substr(0, 252);
  // The cut at 255 keeps the 254 markers and the bar, and nothing after it. The second part is
  // therefore empty, and so is its expected text below.
  Give(command.substr(0, 255), folder);
  // The 64 'G' bytes lie past the size CommandPart is told, so any write beyond CommandPartSize
  // changes one of them.
  std::vector<char> guarded(CommandPartSize + 64, 'G');
  CommandPart(1, guarded.data(), CommandPartSize);
  // 127 markers of 260 characters each do not fit, so either every marker is replaced or none is;
  // here none is.
  EXPECT_EQ(std::string(guarded.data()), markers);
  for (size_t i = CommandPartSize; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 'G') << i;
  CommandPart(2, guarded.data(), CommandPartSize);
  EXPECT_EQ(std::string(guarded.data()), command.substr(markers.size() + 1, 255 - markers.size() - 1));
  for (size_t i = CommandPartSize; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 'G') << i;
}

TEST_F(Command, MarkersThatFitAreReplaced) {
  std::string folder = "C:\\" + std::string(256, 'f');
  Give("><1><2><3><4><5><6><7", folder);  // 7 x 260 + 7 = 1827 characters
  std::string expected;
  // Each marker becomes the 259-character folder, its backslash and the digit that followed the
  // marker.
  for (char n = '1'; n <= '7'; ++n) expected += folder + "\\" + n;
  EXPECT_EQ(Part(1), expected);
}

TEST_F(Command, SmallCallerBufferIsRespected) {
  Give("notepad.exe|><doc.txt", "C:\\Dest");
  std::vector<char> guarded(32, 'G');
  // A size of 8 leaves room for 7 characters and the terminator: "notepad".
  CommandPart(1, guarded.data(), 8);
  EXPECT_STREQ(guarded.data(), "notepad");
  CommandPart(2, guarded.data(), 8);  // too small for the folder: markers stay
  EXPECT_STREQ(guarded.data(), "><doc.t");
  // Nothing from index 8 onward may change, even when the full part would be longer.
  for (size_t i = 8; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 'G') << i;
}

// ---- IsInfFile -----------------------------------------------------------------

struct InfCase {
  const char* text;
  bool inf;
};
void PrintTo(const InfCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class InfNames : public ::testing::TestWithParam<InfCase> {};

// A name counts as INF when it ends in ".inf" in any letter case. ".inf" alone counts too. A
// trailing blank, a longer extension or a byte outside ASCII in place of the 'f' does not.
TEST_P(InfNames, Recognised) {
  std::string text = GetParam().text;
  EXPECT_EQ(IsInfFile(text.c_str()), GetParam().inf) << text;
  // The text must come back unchanged, so IsInfFile may not fold the letter case in place.
  EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, InfNames,
                         ::testing::Values(InfCase{"setup.inf", true}, InfCase{"SETUP.INF", true},
                                           InfCase{"x.InF", true}, InfCase{"C:\\a b\\s.iNf", true},
                                           InfCase{".inf", true}, InfCase{"inf", false}, InfCase{"", false},
                                           InfCase{"setup.info", false}, InfCase{"setup.in", false},
                                           InfCase{"setup_inf", false}, InfCase{"setup.inf ", false},
                                           InfCase{"setup.in\xE6", false}, InfCase{"setup,inf", false}));

// ---- RunCheckBoxText --------------------------------------------------------

struct CaptionCase {
  const char* label;
  std::string command, caption;
};
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.label; }

class Captions : public Command, public ::testing::WithParamInterface<CaptionCase> {};

// The caption has the form "After extraction, VERB : NAME1 NAME2". VERB is "install" for an INF
// first part and "run" otherwise. Each name is its part's text after the last backslash. An empty
// second part leaves a trailing blank. Building the caption also fills in the folder, as the
// ExtractDir check shows.
TEST_P(Captions, NamesVerbAndBareNames) {
  Give(GetParam().command, "C:\\Dest");
  EXPECT_EQ(Caption(), GetParam().caption);
  EXPECT_STREQ(ExtractDir, "C:\\Dest\\");
}

const CaptionCase CaptionCases[] = {
    {"inf_installs", "><setup.inf", "After extraction, install : setup.inf "},
    {"inf_upper_with_hint", "><SETUP.INF|.ntx86", "After extraction, install : SETUP.INF .ntx86"},
    {"inf_mixed_case", "C:\\x\\Setup.iNf", "After extraction, install : Setup.iNf "},
    {"longer_extension_runs", "><setup.info", "After extraction, run : setup.info "},
    {"marker_alone_empty_name", "><", "After extraction, run :  "},
    {"program_and_document", "notepad.exe|><docs\\readme.txt", "After extraction, run : notepad.exe readme.txt"},
    {"program_with_path", "C:\\Tools\\prog.exe|-a -b", "After extraction, run : prog.exe -a -b"},
    {"second_bar_kept", "a|b|c", "After extraction, run : a b|c"},
    {"short_program", "a.ex", "After extraction, run : a.ex "},
};

// A first part shorter than five characters, such as "a.ex", still gets a caption, although
// LaunchCommand would not open it.
INSTANTIATE_TEST_SUITE_P(Table, Captions, ::testing::ValuesIn(CaptionCases),
                         [](const ::testing::TestParamInfo<CaptionCase>& info) { return info.param.label; });

TEST_F(Command, CaptionCutToTheCallersBuffer) {
  Give("notepad.exe|readme.txt");
  std::vector<char> guarded(64, 'G');
  // The prefix "After extraction, run : " is 24 characters; with 30 bytes, 5 more characters
  // ("notep") and the terminator fit.
  RunCheckBoxText(guarded.data(), 30);
  EXPECT_STREQ(guarded.data(), "After extraction, run : notep");
  for (size_t i = 30; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 'G') << i;
}

// ---- LaunchCommand ------------------------------------------------------------

struct LaunchCase {
  const char* label;
  std::string command;
  // Only state 1 launches anything; the rows with 0 and 2 expect no call at all.
  int checkState;
  bool hasCommand;
  std::vector<StandinShellCall> opened;
  std::vector<std::string> commandLines;  // CreateProcessW
};
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.label; }

class Launches : public Command, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(Launches, OpensOrInstallsOrNothing) {
  const LaunchCase& c = GetParam();
  Give(c.command, "C:\\Dest");
  // Set after Give, so the "no_command" row keeps a command text but has its flag cleared.
  HasCommand = c.hasCommand;
  LaunchCommand(c.checkState);
  const auto& opened = StandinShellCalls();
  ASSERT_EQ(opened.size(), c.opened.size());
  for (size_t i = 0; i < opened.size(); ++i) {
    // Every shell call has no owner window, the verb "open", the filled-in folder with its
    // backslash as working folder, and SW_SHOW.
    EXPECT_EQ(opened[i].owner, nullptr);
    EXPECT_EQ(opened[i].verb, "open");
    EXPECT_EQ(opened[i].file, c.opened[i].file);
    EXPECT_EQ(opened[i].parameters, c.opened[i].parameters);
    EXPECT_EQ(opened[i].directory, "C:\\Dest\\");
    EXPECT_EQ(opened[i].show, SW_SHOW);
  }
  const auto& started = StandinProcessCalls();
  ASSERT_EQ(started.size(), c.commandLines.size());
  for (size_t i = 0; i < started.size(); ++i) {
    EXPECT_EQ(started[i].commandLine, c.commandLines[i]);
    EXPECT_EQ(started[i].show, static_cast<UINT>(SW_SHOW));
  }
}

StandinShellCall Open(const std::string& file, const std::string& parameters) {
  return {nullptr, "open", file, parameters, "C:\\Dest\\", SW_SHOW};
}

// A first part of fewer than five characters starts nothing. An INF first part is installed
// through a process instead of the shell. The second part becomes the section hint only when it
// holds no marker. "x.inf" is installed by its bare name, since it has no marker to fill in.
const LaunchCase LaunchCases[] = {
    {"marker_and_file", "><readme.txt", 1, true, {Open("C:\\Dest\\readme.txt", "")}, {}},
    {"program_and_document", "notepad.exe|><doc.txt", 1, true, {Open("notepad.exe", "C:\\Dest\\doc.txt")}, {}},
    {"two_bars", "prog.exe|a|b", 1, true, {Open("prog.exe", "a|b")}, {}},
    {"marker_alone_opens_folder", "><", 1, true, {Open("C:\\Dest\\", "")}, {}},
    {"five_characters_open", "a.exe", 1, true, {Open("a.exe", "")}, {}},
    {"four_characters_never", "a.ex|x", 1, true, {}, {}},
    {"empty_first_never", "|notepad.exe", 1, true, {}, {}},
    {"four_character_inf_never", ".inf", 1, true, {}, {}},
    {"unchecked", "><readme.txt", 0, true, {}, {}},
    {"indeterminate", "><readme.txt", 2, true, {}, {}},
    {"no_command", "><readme.txt", 1, false, {}, {}},
    {"inf_installs", "><setup.inf", 1, true, {}, {NtLine + " 132 C:\\Dest\\setup.inf"}},
    {"inf_upper_with_hint", "><SETUP.INF|.ntx86", 1, true, {}, {NtLine + ".ntx86 132 C:\\Dest\\SETUP.INF"}},
    {"inf_hint_with_marker_ignored", "><a.inf|><.ntx86", 1, true, {}, {NtLine + " 132 C:\\Dest\\a.inf"}},
    {"five_character_inf", "x.inf", 1, true, {}, {NtLine + " 132 x.inf"}},
    {"info_opens", "><setup.info", 1, true, {Open("C:\\Dest\\setup.info", "")}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, Launches, ::testing::ValuesIn(LaunchCases),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) { return info.param.label; });

// ---- InstallInf --------------------------------------------------------------

struct InfLineCase {
  const char* label;
  DWORD family;
  bool queryFails;
  std::string path, hint;
  bool started;
  std::string line;
};
void PrintTo(const InfLineCase& c, std::ostream* os) { *os << c.label; }

class InfLines : public Command, public ::testing::WithParamInterface<InfLineCase> {};

TEST_P(InfLines, BuildsTheLineOfTheFamily) {
  const InfLineCase& c = GetParam();
  StandinSetPlatformFamily(c.family);
  StandinFailVersionQuery(c.queryFails);
  HANDLE process = nullptr;
  bool result = InstallInf(c.path.c_str(), c.hint.c_str(), &process);
  ASSERT_EQ(StandinVersionQuerySizes(), std::vector<DWORD>{148});
  const auto& started = StandinProcessCalls();
  // When the version query fails, nothing is started, the result is false and the handle stays
  // null.
  if (!c.started) {
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(result);
    EXPECT_EQ(process, nullptr);
    return;
  }
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].commandLine, c.line);
  EXPECT_EQ(started[0].show, static_cast<UINT>(SW_SHOW));
  EXPECT_TRUE(result);
  ASSERT_NE(process, nullptr);  // the host's process, for a caller that waits
  // The caller owns the returned handle and closes it.
  CloseHandle(process);
  EXPECT_TRUE(StandinShellCalls().empty());
}

TEST_F(Command, InfThatCannotStartAnswersFalse) {
  StandinSetLaunchResult(2);  // the program is not found
  HANDLE process;
  // The start is attempted and recorded once, but InstallInf reports the failure as false.
  EXPECT_FALSE(InstallInf("C:\\D\\a.inf", "", &process));
  EXPECT_EQ(StandinProcessCalls().size(), 1u);
}

// A suffix is added only for the exact hint ".ntx86". Upper case, a trailing blank, a missing dot
// or any other text gives none. Family 1 ignores the hint. Families 0 and 3 start the INF path
// alone. A path with blanks is passed unquoted.
const InfLineCase InfLineCases[] = {
    {"nt_no_hint", 2, false, "C:\\D\\a.inf", "", true, NtLine + " 132 C:\\D\\a.inf"},
    {"nt_suffix", 2, false, "C:\\D\\a.inf", ".ntx86", true, NtLine + ".ntx86 132 C:\\D\\a.inf"},
    {"nt_upper_hint_no_suffix", 2, false, "C:\\D\\a.inf", ".NTX86", true, NtLine + " 132 C:\\D\\a.inf"},
    {"nt_hint_with_blank_no_suffix", 2, false, "C:\\D\\a.inf", ".ntx86 ", true, NtLine + " 132 C:\\D\\a.inf"},
    {"nt_hint_without_dot", 2, false, "C:\\D\\a.inf", "ntx86", true, NtLine + " 132 C:\\D\\a.inf"},
    {"nt_other_hint", 2, false, "C:\\D\\a.inf", "Other", true, NtLine + " 132 C:\\D\\a.inf"},
    {"win95_ignores_hint", 1, false, "C:\\D\\a.inf", ".ntx86", true, Win95Line + "C:\\D\\a.inf"},
    {"win95_no_hint", 1, false, "C:\\D\\a.inf", "", true, Win95Line + "C:\\D\\a.inf"},
    {"win32s_path_alone", 0, false, "C:\\D\\a.inf", ".ntx86", true, "C:\\D\\a.inf"},
    {"unknown_family_path_alone", 3, false, "C:\\D\\a.inf", "", true, "C:\\D\\a.inf"},
    {"blanks_unquoted", 2, false, "C:\\Program Files\\My App\\setup.inf", "", true,
     NtLine + " 132 C:\\Program Files\\My App\\setup.inf"},
    {"version_query_fails", 2, true, "C:\\D\\a.inf", "", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, InfLines, ::testing::ValuesIn(InfLineCases),
                         [](const ::testing::TestParamInfo<InfLineCase>& info) { return info.param.label; });

// The host is started by its full path, never by a bare name that would be
// looked for beside the program first, and quoted, as its folder may hold a
// blank. Without its folder nothing is started.
struct InfHostCase {
  const char* label;
  DWORD family;
  std::string systemFolder, windowsFolder;
  bool started;
  std::string line;
};
void PrintTo(const InfHostCase& c, std::ostream* os) { *os << c.label; }

class InfHosts : public Command, public ::testing::WithParamInterface<InfHostCase> {};

TEST_P(InfHosts, FullPathOfTheHost) {
  const InfHostCase& c = GetParam();
  StandinSetPlatformFamily(c.family);
  StandinSetSystemFolders(c.systemFolder, c.windowsFolder);
  HANDLE process = nullptr;
  bool result = InstallInf("C:\\D\\a.inf", "", &process);
  // The handle is closed whenever one was given, whether or not the row expects a start.
  if (process) CloseHandle(process);
  const auto& started = StandinProcessCalls();
  if (!c.started) {
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(result);
    return;
  }
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].commandLine, c.line);
}

// 3 + 256 gives 259 characters, the longest system folder the rows accept; one more character
// starts nothing.
const std::string Folder259 = "C:\\" + std::string(256, 'f');
std::string Cjk(int n) {
  std::string text;
  // Each "日" takes three bytes in UTF-8. 256 of them (768 bytes) are still accepted and 257 are
  // not, so the folder limit counts characters, not bytes.
  for (int i = 0; i < n; ++i) text += "日";
  return text;
}
// NT rows take rundll32.exe from the system folder and Win95 rows take rundll.exe from the Windows
// folder. An empty folder stands for a failed lookup, and family 3 needs neither folder.
const InfHostCase InfHostCases[] = {
    {"nt_other_drive", 2, "D:\\WINNT\\system32", "", true,
     "\"D:\\WINNT\\system32\\rundll32.exe\"" + NtArgs + " 132 C:\\D\\a.inf"},
    {"nt_blank", 2, "C:\\My Windows\\System32", "C:\\My Windows", true,
     "\"C:\\My Windows\\System32\\rundll32.exe\"" + NtArgs + " 132 C:\\D\\a.inf"},
    {"win95_blank", 1, "C:\\My Win\\SYSTEM", "C:\\My Win", true,
     "\"C:\\My Win\\rundll.exe\"" + Win95Args + "C:\\D\\a.inf"},
    {"nt_longest_folder", 2, Folder259, "C:\\W", true,
     "\"" + Folder259 + "\\rundll32.exe\"" + NtArgs + " 132 C:\\D\\a.inf"},
    {"nt_folder_too_long", 2, Folder259 + "f", "C:\\W", false, ""},
    // Folders outside the code page, as long as Windows lets them be, whatever their bytes.
    {"nt_folder_outside_code_page", 2, "C:\\Виндоус\\System32", "C:\\Виндоус", true,
     "\"C:\\Виндоус\\System32\\rundll32.exe\"" + NtArgs + " 132 C:\\D\\a.inf"},
    {"nt_longest_cjk_folder", 2, "C:\\" + Cjk(256), "C:\\W", true,
     "\"C:\\" + Cjk(256) + "\\rundll32.exe\"" + NtArgs + " 132 C:\\D\\a.inf"},
    {"nt_cjk_folder_too_long", 2, "C:\\" + Cjk(257), "C:\\W", false, ""},
    {"nt_system_folder_fails", 2, "", "C:\\Windows", false, ""},
    {"win95_windows_folder_fails", 1, "C:\\Windows\\System", "", false, ""},
    {"other_family_needs_no_folder", 3, "", "", true, "C:\\D\\a.inf"},
};

INSTANTIATE_TEST_SUITE_P(Table, InfHosts, ::testing::ValuesIn(InfHostCases),
                         [](const ::testing::TestParamInfo<InfHostCase>& info) { return info.param.label; });

TEST_F(Command, InfLineHoldsTheLongestPath) {
  // 3 + (CommandPartSize − 4) is CommandPartSize − 1 characters, the longest path a part can hold
  // with its terminator. The command line must still carry it whole after the suffix.
  std::string path = "C:\\" + std::string(CommandPartSize - 4, 'p');
  HANDLE process;
  InstallInf(path.c_str(), ".ntx86", &process);
  ASSERT_EQ(StandinProcessCalls().size(), 1u);
  EXPECT_EQ(StandinProcessCalls()[0].commandLine, NtLine + ".ntx86 132 " + path);
}

// ---- short forms, on real files ------------------------------------------------

class ShortForms : public Command {
 protected:
  void SetUp() override {
    Command::SetUp();
    // mkdtemp replaces the Xs in this array in place, so root takes the created folder's name from
    // it.
    char pattern[] = "/tmp/sfx-actions-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    ASSERT_EQ(mkdir((root + "/Long Folder Name").c_str(), 0777), 0);
    std::ofstream(root + "/Long Folder Name/setup program.exe") << "x";
    std::ofstream(root + "/Long Folder Name/install.inf") << "x";
    std::ofstream(root + "/Long Folder Name/программа установки.exe") << "x";
    // The command code sees the folder by its Windows form, while files are made through the POSIX
    // one.
    dest = StandinWindowsPath(root);
  }
  void TearDown() override {
    // The files go first, because rmdir removes only empty folders; then the inner folder and the
    // root go.
    unlink((root + "/Long Folder Name/программа установки.exe").c_str());
    unlink((root + "/Long Folder Name/setup program.exe").c_str());
    unlink((root + "/Long Folder Name/install.inf").c_str());
    rmdir((root + "/Long Folder Name").c_str());
    rmdir(root.c_str());
    Command::TearDown();
  }
  std::string root, dest;  // POSIX and Windows forms of the destination
};

struct ShortCase {
  const char* label;
  const char* file;       // below the destination's "Long Folder Name"
  const char* shortName;  // registered short form below the destination, or null
  bool expectShort;
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.label; }

class ShortFormCases : public ShortForms, public ::testing::WithParamInterface<ShortCase> {};

// The registered short form is used only when expectShort is set. Otherwise the part must stay in
// its filled-in long form.
TEST_P(ShortFormCases, ShortFormOnlyWhenItExistsAndIsShorter) {
  const ShortCase& c = GetParam();
  std::string longPath = dest + "\\Long Folder Name\\" + c.file;
  std::string shortPath = c.shortName ? dest + "\\" + c.shortName : "";
  if (c.shortName) StandinSetShortPath(longPath, shortPath);
  Give(std::string("><Long Folder Name\\") + c.file, dest);
  EXPECT_EQ(Part(1), c.expectShort ? shortPath : longPath);
}

// A short form is used only when the file exists and its form has fewer bytes: one byte less is
// enough, while equal or more bytes is not. In the last row, "日本tup progra.exe" has 16 characters
// but 20 bytes, against 17 bytes for "setup program.exe", so the long form stays.
const ShortCase ShortCases[] = {
    {"exists_and_shorter", "setup program.exe", "LONGFO~1\\SETUPP~1.EXE", true},
    {"exists_one_shorter", "setup program.exe", "Long Folder Name\\setup progra.exe", true},
    {"exists_same_length", "setup program.exe", "Long Folder Name\\SETUP PROGRAM.EXE", false},
    {"exists_longer", "setup program.exe", "Long Folder Name\\setup program.exe.long", false},
    {"exists_no_short_form", "setup program.exe", nullptr, false},
    {"missing_file", "not there.exe", "LONGFO~1\\NOTTHE~1.EXE", false},
    {"unicode_name", "программа установки.exe", "LONGFO~1\\C4F2~1.EXE", true},
    // Written over the text, a short form must not need more bytes than it has.
    {"fewer_characters_more_bytes", "setup program.exe", "Long Folder Name\\日本tup progra.exe", false},
};

INSTANTIATE_TEST_SUITE_P(Table, ShortFormCases, ::testing::ValuesIn(ShortCases),
                         [](const ::testing::TestParamInfo<ShortCase>& info) { return info.param.label; });

// Only the program part takes its short form; the parameters keep their long filled-in text,
// blanks included.
TEST_F(ShortForms, ShellGetsShortProgramAndUnchangedParameters) {
  std::string longPath = dest + "\\Long Folder Name\\setup program.exe";
  StandinSetShortPath(longPath, dest + "\\LONGFO~1\\SETUPP~1.EXE");
  StandinSetShortPath(dest + "\\Long Folder Name\\not there.txt", dest + "\\LONGFO~1\\NOTTHE~1.TXT");
  Give("><Long Folder Name\\setup program.exe|><Long Folder Name\\not there.txt /q", dest);
  LaunchCommand(1);
  ASSERT_EQ(StandinShellCalls().size(), 1u);
  EXPECT_EQ(StandinShellCalls()[0].file, dest + "\\LONGFO~1\\SETUPP~1.EXE");
  EXPECT_EQ(StandinShellCalls()[0].parameters, dest + "\\Long Folder Name\\not there.txt /q");
  EXPECT_EQ(StandinShellCalls()[0].directory, dest + "\\");
}

TEST_F(ShortForms, InfGetsShortFormOrItsBlanksUnquoted) {
  std::string longPath = dest + "\\Long Folder Name\\install.inf";
  Give("><Long Folder Name\\install.inf", dest);
  LaunchCommand(1);
  // The first launch comes before any short form is registered, so the INF path goes out long with
  // its blanks unquoted; the second launch gets the short form.
  StandinSetShortPath(longPath, dest + "\\LONGFO~1\\INSTALL.INF");
  LaunchCommand(1);
  ASSERT_EQ(StandinProcessCalls().size(), 2u);
  EXPECT_EQ(StandinProcessCalls()[0].commandLine, NtLine + " 132 " + longPath);
  EXPECT_EQ(StandinProcessCalls()[1].commandLine, NtLine + " 132 " + dest + "\\LONGFO~1\\INSTALL.INF");
}

// Names outside the code page reach the caption and the shell as they are.
TEST_F(Command, CaptionAndLaunchKeepNamesOutsideTheCodePage) {
  Give("><Программа 日本\\setup 😀.exe|><doc ü.txt", "C:\\Données");
  // Only the names after the last backslash reach the caption, with their multibyte characters
  // unchanged.
  EXPECT_EQ(Caption(), "After extraction, run : setup 😀.exe doc ü.txt");
  LaunchCommand(1);
  ASSERT_EQ(StandinShellCalls().size(), 1u);
  EXPECT_EQ(StandinShellCalls()[0].file, "C:\\Données\\Программа 日本\\setup 😀.exe");
  EXPECT_EQ(StandinShellCalls()[0].parameters, "C:\\Données\\doc ü.txt");
  EXPECT_EQ(StandinShellCalls()[0].directory, "C:\\Données\\");
}

// The caption is built before extraction: a file that is there already shows
// by its short name.
TEST_F(ShortForms, CaptionShowsShortNameOfExistingFile) {
  std::string longPath = dest + "\\Long Folder Name\\install.inf";
  StandinSetShortPath(longPath, dest + "\\LONGFO~1\\INSTALL.INF");
  Give("><Long Folder Name\\install.inf|><Long Folder Name\\later.txt", dest);
  // install.inf exists and has a short form, so it shows as INSTALL.INF; later.txt does not exist,
  // so it keeps its long name.
  EXPECT_EQ(Caption(), "After extraction, install : INSTALL.INF later.txt");
}

}  // namespace
