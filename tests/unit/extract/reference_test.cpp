// Archives made by other tools (Info-ZIP's zip, bsdtar, Python's zipfile),
// put behind a stub image and an option header, extracted by the driver.
#include <stdio.h>

#include "decode/SFXcrypt.h"
#include "tests/unit/extract/walk_fixture.h"

namespace {

using namespace walktest;

// Runs a shell command in `dir`; the test fails when it does.
void Shell(const std::string& dir, const std::string& command) {
  std::string line = "cd '" + dir + "' && (" + command + ") >/dev/null 2>&1";
  ASSERT_EQ(system(line.c_str()), 0) << command;
}

std::string Text(size_t size, unsigned seed) {
  std::string text;
  while (text.size() < size) text += "line " + std::to_string(seed++ * 7919 % 100003) + " of some text\n";
  return text.substr(0, size);
}

class Reference : public Walk {
 protected:
  void SetUp() override {
    Walk::SetUp();
    src = folder + "/src";
    fs::create_directories(src + "/sub/deeper");
    files = {{"small.txt", "tiny\n"},
             {"sub/text.txt", Text(70000, 1)},
             {"sub/deeper/empty.txt", ""},
             {"sub/bytes.bin", std::string("\x00\x01\xFF\x50\x4B\x03\x04 binary", 15)}};
    for (const auto& f : files) WriteBytes(src + "/" + f.first, f.second);
    // Whole even seconds: the MS-DOS time keeps them.
    Shell(src, "find . -exec touch -d '2024-03-05 06:07:08' {} +");
  }
  void OpenZip(const std::string& zip) { OpenArchive(ReadBytes(src + "/" + zip)); }
  void ExpectAllFiles() {
    for (const auto& f : files) {
      SCOPED_TRACE(f.first);
      EXPECT_EQ(ReadBytes(out + "/" + f.first), f.second);
      EXPECT_EQ(MTime(out + "/" + f.first), DosTime(0x5865, 0x30E4));  // 2024-03-05 06:07:08
    }
  }
  std::string src;
  std::vector<std::pair<std::string, std::string>> files;
};

TEST_F(Reference, InfoZipArchivesExtractWithTheRightPassword) {
  const char* names = "small.txt sub/text.txt sub/deeper/empty.txt sub/bytes.bin";
  struct Row {
    const char* what;
    std::string options;
    size_t prompts;
  } rows[] = {
      {"deflated", "-X", 0},
      {"stored", "-X -0", 0},
      {"deflated, with folder entries and extra fields", "-r", 0},
      {"encrypted, stored", "-X -0 -P pw", 1},
      {"encrypted, deflated", "-X -P pw", 1},
      {"encrypted, best compression", "-X -9 -P pw", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    std::string list = row.options == "-r" ? "small.txt sub" : names;
    Shell(src, "zip -q " + row.options + " a.zip " + list);
    OpenZip("a.zip");
    StandinLoadScript("window Enter password...\n  set 101 pw\n  press 1\n");
    EXPECT_TRUE(ListAndExtract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
    EXPECT_EQ(StandinDialogLog().size(), row.prompts);
    ExpectAllFiles();
  }
}

TEST_F(Reference, InfoZipEntryFromStandardInputHasBitThreeAndExtracts) {
  // Read from a pipe, zip cannot know the CRC before the data: flag bit 3, the
  // check byte from the time, a descriptor behind the data.
  Shell(src, "printf 'piped data\\n' | zip -q -fz- -P pw x.zip -");
  std::string zip = ReadBytes(src + "/x.zip");
  ASSERT_EQ(zip[6] & 0x09, 0x09) << "encrypted, with a data descriptor";
  OpenZip("x.zip");
  StandinLoadScript("window Enter password...\n  set 101 pw\n  press 1\n");
  EXPECT_TRUE(ListAndExtract());
  EXPECT_EQ(ReadBytes(out + "/-"), "piped data\n");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
}

// True when `password` passes the one-byte check of some entry's encryption
// header (as one wrong password in 256 does), zip bytes as written by zip
// (no archive comment): the entries are found through the central directory.
bool PassesCheck(const std::string& zip, const std::string& password) {
  auto at = [&](size_t i) { return static_cast<DWORD>(static_cast<BYTE>(zip[i])); };
  auto word = [&](size_t i) { return at(i) | at(i + 1) << 8; };
  auto dword = [&](size_t i) { return word(i) | word(i + 2) << 16; };
  size_t end = zip.size() - 22;
  size_t central = dword(end + 16);
  for (DWORD entry = 0; entry < word(end + 10); ++entry) {
    size_t local = dword(central + 42);
    WORD flags = static_cast<WORD>(word(local + 6));
    size_t data = local + 30 + word(local + 26) + word(local + 28);
    BYTE work[24];
    memcpy(work + 12, zip.data() + data, 12);
    // The central record holds the CRC-32 also when a data descriptor does.
    if (CheckEncryptionHeader(work, flags, dword(central + 16), dword(local + 10), password.c_str())) return true;
    central += 46 + word(central + 28) + word(central + 30) + word(central + 32);
  }
  return false;
}

// Passwords outside ASCII, typed as a person types them. Info-ZIP gives the
// cipher the bytes it is handed: UTF-8 from a shell here, the ANSI code
// page's (Windows-1252 in the stand-in) from older Windows tools. (7-Zip 26.02
// refuses such a password for this cipher, E_INVALIDARG, so it has no row.)
TEST_F(Reference, PasswordsInAnyScriptOpenInfoZipArchives) {
  struct Row {
    std::string password;  // as the shell hands it to zip
    std::string typed;     // in the dialog
  } rows[] = {
      {"Müller", "Müller"},
      {"Пароль", "Пароль"},
      {"密码", "密码"},
      {"$(printf 'M\\374ller')", "Müller"},  // the Windows-1252 bytes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.password);
    Restart();
    // The form tried first (UTF-8) may pass the one-byte check of an entry
    // of an archive made with the other by chance, one time in 256 per
    // entry, and then the entry fails its CRC-32 as with any wrong password
    // that passes: such an archive is made anew.
    std::string zip;
    do {
      Shell(src, "rm -f a.zip && zip -q -X -P \"" + row.password + "\" a.zip small.txt sub/text.txt");
      zip = ReadBytes(src + "/a.zip");
    } while (row.password[0] == '$' && PassesCheck(zip, row.typed));
    OpenZip("a.zip");
    StandinLoadScript("window Enter password...\n  set 101 " + row.typed + "\n  press 1\n");
    EXPECT_TRUE(ListAndExtract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
    EXPECT_EQ(StandinDialogLog().size(), 1u);
    EXPECT_EQ(ReadBytes(out + "/sub/text.txt"), files[1].second);
  }
}

TEST_F(Reference, InfoZipArchiveWithWrongPasswordsFails) {
  Shell(src, "zip -q -X -P pw a.zip small.txt sub/text.txt");
  OpenZip("a.zip");
  // zip draws the header's bytes anew each time: three wrong passwords that
  // this archive's check refuses, or the run would go on to the CRC-32.
  std::string script, zip = ReadBytes(src + "/a.zip");
  int wrong = 0;
  for (int i = 0; wrong < 3; ++i) {
    std::string candidate = "wrong" + std::to_string(i);
    if (PassesCheck(zip, candidate)) continue;
    script += "window Enter password...\n set 101 " + candidate + "\n press 1\n";
    ++wrong;
  }
  ASSERT_TRUE(PassesCheck(zip, "pw"));
  StandinLoadScript(script);
  EXPECT_FALSE(ListAndExtract());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"[Error..] " SFX_MSG_BAD_PASSWORD});
  EXPECT_EQ(Selected(), (std::vector<std::string>{"small.txt", "sub/text.txt"}));
  EXPECT_TRUE(Tree(out).empty());
  EXPECT_EQ(StandinDialogLog().size(), 3u);
}

// Written to a pipe, these tools leave the sizes out of the local headers:
// the entries cannot be stepped over and must never count as extracted.
TEST_F(Reference, StreamedArchivesNeverClaimSuccess) {
  struct Row {
    const char* what;
    std::string command;
    std::vector<std::string> written;  // files the walk extracts before it must stop
  } rows[] = {
      {"Info-ZIP, deflated to a pipe", "cat sub/text.txt | zip -q -fz- - - | cat > s.zip", {}},
      {"Info-ZIP, encrypted to a pipe", "cat sub/text.txt | zip -q -fz- -P pw - - | cat > s.zip", {}},
      {"Info-ZIP, Zip64 header for standard input", "cat sub/text.txt | zip -q -P pw s.zip -", {}},
      {"bsdtar to a pipe", "bsdtar --format zip -cf - small.txt sub/text.txt | cat > s.zip", {}},
      {"Python zipfile to a pipe: folder and empty file fine, data not",
       "python3 -c \"import zipfile,sys\n"
       "z = zipfile.ZipFile(sys.stdout.buffer, 'w')\n"
       "z.writestr('dir/', '')\n"
       "z.writestr('e.txt', '')\n"
       "z.writestr('d.txt', 'data')\n"
       "z.close()\" | cat > s.zip",
       {"dir/", "e.txt"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    Shell(src, row.command);
    OpenZip("s.zip");
    EXPECT_FALSE(ListAndExtract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{SomeFailed}));
    EXPECT_EQ(Selected().size(), 1u);
    EXPECT_EQ(Tree(out), row.written);
    EXPECT_TRUE(StandinDialogLog().empty()) << "no password is asked for an entry that is refused";
  }
}

}  // namespace
