// The command line: how switches are read (a table of lines), and what they
// and the header's extra record do to a whole run on the stand-in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "files/SFXmisc.h"
#include "platform/launch.h"
#include "platform/script.h"
#include "platform/standin.h"
#include "sfx/SFX.h"
#include "tests/support/combined.h"

namespace {

namespace fs = std::filesystem;

TEST(Switches, LinesAreReadIntoSettings) {
  struct Row {
    const char* line;
    bool known;
    bool silent;
    bool noRun;
    const char* destination;
    const char* password;
    const char* log;
  } rows[] = {
      {"setup.exe", true, false, false, "", "", ""},
      {"\"C:\\My Files\\setup.exe\"", true, false, false, "", "", ""},
      {"setup.exe /S", true, true, false, "", "", ""},
      {"setup.exe -y", true, true, false, "", "", ""},
      {"setup.exe /s", true, true, false, "", "", ""},
      {"setup.exe -Y /norun", true, true, true, "", "", ""},
      {"setup.exe /D=C:\\Tools", true, false, false, "C:\\Tools", "", ""},
      {"setup.exe \"/D=C:\\Program Files\\Tool\"", true, false, false, "C:\\Program Files\\Tool", "", ""},
      {"setup.exe /D=\"C:\\Program Files\\Tool\"", true, false, false, "C:\\Program Files\\Tool", "", ""},
      {"setup.exe -o\"C:\\Tools\" -y", true, true, false, "C:\\Tools", "", ""},
      {"setup.exe -oC:\\Tools\\", true, false, false, "C:\\Tools\\", "", ""},
      {"setup.exe -pSecret", true, false, false, "", "Secret", ""},
      {"setup.exe \"-pM\xC3\xBCller und Co\"", true, false, false, "", "M\xC3\xBCller und Co", ""},
      {"setup.exe /LOG=C:\\a.log", true, false, false, "", "", "C:\\a.log"},
      {"setup.exe\t/S\t\t/O:skip", true, true, false, "", "", ""},
      {"setup.exe /O:Overwrite", true, false, false, "", "", ""},
      {"setup.exe /?", true, false, false, "", "", ""},
      {"setup.exe /X", false, false, false, "", "", ""},
      {"setup.exe /Silent", false, false, false, "", "", ""},
      {"setup.exe /O:never", false, false, false, "", "", ""},
      {"setup.exe /D=", false, false, false, "", "", ""},
      {"setup.exe -p", false, false, false, "", "", ""},
      {"setup.exe extra", false, false, false, "", "", ""},
      {"setup.exe /S extra", false, true, false, "", "", ""},
      {"setup.exe /D=C:\\" , true, false, false, "C:\\", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    SfxResetGlobals();
    EXPECT_EQ(ParseSwitches(row.line), row.known);
    EXPECT_EQ(Silent, row.silent);
    EXPECT_EQ(NoRun, row.noRun);
    EXPECT_STREQ(DestinationSwitch, row.destination);
    EXPECT_STREQ(SavedPassword, row.password);
    EXPECT_STREQ(LogPath, row.log);
  }
}

// A destination is taken whole or not at all: 259 characters (not bytes).
TEST(Switches, DestinationOfMoreThan259CharactersIsABadSwitch) {
  std::string folder = "C:\\" + std::string(250, 'd');
  while (folder.size() < 259 - 2) folder += "d";
  folder += "\xE6\x97\xA5\xE6\x9C\xAC";  // 259 characters
  SfxResetGlobals();
  EXPECT_TRUE(ParseSwitches(("x /D=" + folder).c_str()));
  EXPECT_EQ(std::string(DestinationSwitch), folder);
  SfxResetGlobals();
  EXPECT_FALSE(ParseSwitches(("x /D=" + folder + "x").c_str()));
  EXPECT_STREQ(DestinationSwitch, "");
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    saved = getcwd(here, sizeof here);
    root = fs::temp_directory_path() / ("sfx-switches-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "dest");
    fs::create_directories(root / "temp");
    setenv("TMPDIR", (root / "temp").c_str(), 1);
    ASSERT_EQ(chdir(root.c_str()), 0);
    SfxResetGlobals();
    StandinReset();
  }
  void TearDown() override {
    SfxResetGlobals();
    StandinReset();
    unsetenv("TMPDIR");
    ASSERT_EQ(chdir(saved.c_str()), 0);
    fs::remove_all(root);
  }
  // The whole program with `arguments` behind its own path; its exit code.
  int Start(const SfxHeaderSpec& header, const std::string& arguments, const std::string& script = "") {
    std::string exe = (root / "setup.exe").string();
    std::ofstream(exe, std::ios::binary) << BuildCombined(header, entries);
    StandinSetModuleFile(StandinWindowsPath(exe));
    StandinSetCommandLine("\"" + StandinWindowsPath(exe) + "\" " + arguments);
    StandinLoadScript(script);
    return StandinRunProgram([] { SFX(); });
  }
  std::string Dest() { return StandinWindowsPath((root / "dest").string()); }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& box : StandinMessageBoxes()) texts.push_back("[" + box.caption + "] " + box.text);
    return texts;
  }
  std::vector<ZipEntrySpec> entries = {{"a.txt", "ay"}, {"sub/b.txt", "bee"}};
  std::string saved;
  fs::path root;
};

std::string Extra(BYTE bits) { return std::string("TSXO\x01", 5) + static_cast<char>(bits); }

// Silent: no window is shown and no box; the preset "ask" overwrites, as -y
// answers yes to all; the exit code says how it went.
TEST_F(Run, SilentRunShowsNothingAndOverwrites) {
  std::ofstream((root / "dest" / "a.txt").string()) << "old";
  SfxHeaderSpec header;
  header.caption = "Setup";
  int code = Start(header, "/S /D=" + Dest(), "never *\n");
  EXPECT_EQ(code, ExitExtracted);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Read(root / "dest" / "a.txt"), "ay");
  EXPECT_EQ(Read(root / "dest" / "sub" / "b.txt"), "bee");
  EXPECT_TRUE(StandinScriptProblems().empty()) << StandinScriptProblems()[0];
}

// Silent with an encrypted archive: -p's password opens it; a wrong one (or
// none) is the failure of three wrong answers, told in the log, exit code 1.
TEST_F(Run, SilentRunTakesThePasswordFromTheCommandLine) {
  entries[0].password = "s3cret";
  struct Row {
    const char* arguments;
    int code;
  } rows[] = {{"/S -ps3cret", ExitExtracted}, {"/S -pwrong", ExitSomeFailed}, {"/S", ExitSomeFailed}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    SfxResetGlobals();
    StandinReset();
    fs::remove_all(root / "dest");
    fs::create_directories(root / "dest");
    SfxHeaderSpec header;
    header.defaultDir = Dest();
    std::string log = StandinWindowsPath((root / "run.log").string());
    EXPECT_EQ(Start(header, std::string(row.arguments) + " /LOG=" + log, "never *\n"), row.code);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(fs::exists(root / "dest" / "a.txt"), row.code == ExitExtracted);
    std::string logged = Read(root / "run.log");
    EXPECT_EQ(logged.find("[Error..] " SFX_MSG_BAD_PASSWORD) != std::string::npos, row.code != ExitExtracted)
        << logged;
  }
}

// A bad switch: the usage box and exit code 4, but no box when silent; /?
// shows the box and ends with 0. Nothing is extracted.
TEST_F(Run, BadSwitchesAndTheQuestionMark) {
  struct Row {
    const char* arguments;
    int code;
    size_t boxes;
  } rows[] = {{"/what", ExitBadCommandLine, 1}, {"/S /what", ExitBadCommandLine, 0}, {"/?", ExitExtracted, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    SfxResetGlobals();
    StandinReset();
    SfxHeaderSpec header;
    header.caption = "Setup";
    header.defaultDir = Dest();
    EXPECT_EQ(Start(header, row.arguments, "window Setup\n  press 2\n"), row.code);
    ASSERT_EQ(StandinMessageBoxes().size(), row.boxes);
    if (row.boxes) EXPECT_EQ(StandinMessageBoxes()[0].text, SFX_USAGE);
    EXPECT_FALSE(fs::exists(root / "dest" / "a.txt"));
  }
}

// A header that forbids switches: the command line is ignored, the dialog
// waits for the user as before (Exit here).
TEST_F(Run, HeaderWithoutSwitchesIgnoresTheCommandLine) {
  SfxHeaderSpec header;
  header.caption = "Setup";
  header.defaultDir = Dest();
  header.extra = Extra(ExtraNoSwitches);
  EXPECT_EQ(Start(header, "/S /bogus /LOG=x.log", "window Setup\n  press 2\n"), ExitUserEnded);
  EXPECT_EQ(StandinStepsLeft(), 0u);
  EXPECT_FALSE(fs::exists(root / "dest" / "a.txt"));
  EXPECT_FALSE(fs::exists(root / "x.log"));
}

// The log: one line per box and per entry, then the exit code.
TEST_F(Run, LogTellsEveryEntryAndTheExitCode) {
  entries.push_back({"../out.txt", "x"});
  SfxHeaderSpec header;
  header.defaultDir = Dest();
  EXPECT_EQ(Start(header, "-y /LOG=run.log"), ExitSomeFailed);
  EXPECT_EQ(Read(root / "run.log"),
            "extracted a.txt\r\nextracted sub/b.txt\r\nrefused ../out.txt\r\n"
            "[Error..] Some file(s) could not be extracted\r\nexit code 1\r\n");
}

// Run and wait: the program ends with the command's exit code; without the
// record it does not wait.
TEST_F(Run, WaitingForTheCommandTakesItsExitCode) {
  struct Row {
    std::string extra;
    const char* arguments;
    int code;
    int waits;
    size_t launches;
  } rows[] = {{Extra(ExtraWait), "/S", 42, 1, 1},
              {"", "/S", ExitExtracted, 0, 1},
              {Extra(ExtraWait), "/S /NORUN", ExitExtracted, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    SfxResetGlobals();
    StandinReset();
    StandinSetLaunchExitCode(42);
    SfxHeaderSpec header;
    header.flags = 0x01;
    header.defaultDir = Dest();
    header.command = "><a.txt";
    header.extra = row.extra;
    EXPECT_EQ(Start(header, row.arguments), row.code);
    EXPECT_EQ(StandinProcessWaits(), row.waits);
    EXPECT_EQ(StandinShellCalls().size(), row.launches);
  }
}

// A command that cannot be started is told and makes the exit code 5.
TEST_F(Run, CommandThatCannotStartEndsWithFive) {
  StandinSetLaunchResult(2);
  SfxHeaderSpec header;
  header.defaultDir = Dest();
  header.command = "><a.txt";
  EXPECT_EQ(Start(header, "/S /LOG=run.log"), ExitCommandFailed);
  EXPECT_NE(Read(root / "run.log").find("[" SFX_CAPTION_RUN_FAILED "] "), std::string::npos);
}

// The temporary folder: made under %TEMP% for the run, the command run there
// and waited for, then the folder removed with what it holds; nothing else.
TEST_F(Run, TemporaryFolderIsMadeUsedAndRemoved) {
  std::ofstream((root / "temp" / "keep.txt").string()) << "mine";
  SfxHeaderSpec header;
  header.command = "><a.txt";
  header.extra = Extra(ExtraTemporary);
  EXPECT_EQ(Start(header, "/S"), ExitExtracted);
  ASSERT_EQ(StandinShellCalls().size(), 1u);
  std::string folder = StandinShellCalls()[0].directory;
  EXPECT_NE(folder.find("tsx"), std::string::npos) << folder;
  EXPECT_EQ(StandinProcessWaits(), 1);
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(root / "temp")) left.push_back(item.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"keep.txt"});
}

// Removing a tree removes a link in it as a link: what it leads to stays.
TEST_F(Run, RemoveTreeLeavesWhatALinkLeadsTo) {
  fs::create_directories(root / "tree" / "sub" / "deeper");
  fs::create_directories(root / "outside");
  std::ofstream((root / "outside" / "precious.txt").string()) << "keep";
  std::ofstream((root / "tree" / "sub" / "deeper" / "f.txt").string()) << "f";
  std::ofstream((root / "tree" / "g.txt").string()) << "g";
  fs::create_directory_symlink(root / "outside", root / "tree" / "sub" / "link");
  fs::create_symlink(root / "outside" / "precious.txt", root / "tree" / "file-link");
  char path[TextBufferSize];
  strcpy(path, StandinWindowsPath((root / "tree").string()).c_str());
  RemoveTree(path);
  EXPECT_FALSE(fs::exists(root / "tree"));
  EXPECT_EQ(Read(root / "outside" / "precious.txt"), "keep");
}

}  // namespace
