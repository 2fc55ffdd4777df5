// Start-up and shutdown on real combined files: the option header, the
// archive size check, the start message, the own-file open, SeekArchive and
// the order of shutdown. ParseOptionHeader is also run on its own, with
// ArchiveHandle and the buffers prepared as start-up prepares them, so that a
// header that returns can be told from one that ends the program.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "platform/faults.h"
#include "platform/script.h"
#include "platform/standin.h"
#include "sfx/SFX.h"
#include "tests/support/combined.h"

namespace {

constexpr int Returned = -1;  // StandinRunProgram: the body returned without ending the process

const std::vector<ZipEntrySpec> OneEntry = {{"readme.txt", "hello, world\n"}};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

int OpenFileCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

std::string Cwd() {
  char here[4096];
  return getcwd(here, sizeof here) ? here : "";
}

// The main dialog, once it exists, is ended with Exit; until then the step is
// simply never taken.
std::string ExitMainDialog(const std::string& caption) { return "window " + caption + "\n  press 2\n"; }

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
    saved = Cwd();
    root = MakeTempDir();
    exe = root + "/setup.exe";
    ASSERT_EQ(chdir(root.c_str()), 0);
  }
  void TearDown() override {
    SfxResetGlobals();
    StandinReset();
    ASSERT_EQ(chdir(saved.c_str()), 0);
    std::string command = "rm -rf '" + root + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // The whole program on `bytes` as its own file.
  int RunSfx(const std::string& bytes, const std::string& script) {
    WriteBytes(exe, bytes);
    StandinSetModuleFile(StandinWindowsPath(exe));
    StandinLoadScript(script);
    return StandinRunProgram([] { SFX(); });
  }

  // Start-up's first steps done by hand, then ParseOptionHeader alone. The
  // buffers other than the caption hold stale bytes, as fresh heap blocks may.
  int RunParse(const std::string& bytes, const std::string& script = "") {
    WriteBytes(exe, bytes);
    StandinLoadScript(script);
    DefaultDirText = static_cast<char*>(SfxAlloc(TextBufferSize));
    CommandText = static_cast<char*>(SfxAlloc(TextBufferSize));
    CaptionText = static_cast<char*>(SfxAlloc(TextBufferSize));
    StartMessageText = static_cast<char*>(SfxAlloc(TextBufferSize));
    CrcTable = static_cast<DWORD*>(SfxAlloc(1028));
    for (char* buffer : {DefaultDirText, CommandText, StartMessageText}) {
      memset(buffer, 'S', TextBufferSize - 1);
      buffer[TextBufferSize - 1] = 0;
    }
    memset(CaptionText, 0, TextBufferSize);
    strcpy(CaptionText, SFX_DEFAULT_CAPTION);
    ArchiveHandle = CreateFileA(StandinWindowsPath(exe).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
    return StandinRunProgram([] { ParseOptionHeader(); });
  }

  std::string saved, root, exe;
};

void ExpectOnlyBadSizeBox() {
  const auto& boxes = StandinMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, SFX_MSG_BAD_SIZE);
  EXPECT_EQ(boxes[0].caption, SFX_CAPTION_ERROR);
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(boxes[0].owner, nullptr);
}

// ---- the option byte --------------------------------------------------------

TEST_F(Startup, OptionFlagsDecodeEveryBit) {
  struct Case {
    uint8_t flags;
    bool runBox, keepPending, hideOverwrite;
    int overwriteId;
    bool checkSize, autoExtract, finished;
  } cases[] = {
      {0x00, false, false, false, 503, true, false, true},
      {0x01, true, false, false, 503, true, false, true},
      {0x02, false, true, false, 503, true, false, true},
      {0x04, false, false, true, 503, true, false, true},
      {0x08, false, false, false, 501, true, false, true},
      {0x10, false, false, false, 502, true, false, true},
      {0x18, false, false, false, 503, true, false, true},  // both bits: ask, like neither
      {0x20, false, false, false, 503, false, false, true},
      {0x40, false, false, false, 503, true, true, true},
      {0x80, false, false, false, 503, true, false, false},
      {0x09, true, false, false, 501, true, false, true},
      {0xFF, true, true, true, 503, false, true, false},
      {0xF7, true, true, true, 502, false, true, false},
      {0xEF, true, true, true, 501, false, true, false},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    // Start from every setting the other way round: a cleared bit must set, not keep.
    ShowRunCheckBox = !c.runBox;
    KeepPendingOnRetry = !c.keepPending;
    HideOverwriteChoice = !c.hideOverwrite;
    DefaultOverwriteId = c.overwriteId == 503 ? 501 : 503;
    AutoExtract = !c.autoExtract;
    ShowFinishedMessage = !c.finished;
    SfxHeaderSpec header;
    header.flags = c.flags;
    ASSERT_EQ(RunParse(BuildCombined(header, OneEntry)), Returned) << int(c.flags);
    EXPECT_EQ(ShowRunCheckBox, c.runBox) << int(c.flags);
    EXPECT_EQ(KeepPendingOnRetry, c.keepPending) << int(c.flags);
    EXPECT_EQ(HideOverwriteChoice, c.hideOverwrite) << int(c.flags);
    EXPECT_EQ(DefaultOverwriteId, c.overwriteId) << int(c.flags);
    EXPECT_EQ(CheckArchiveSize, c.checkSize) << int(c.flags);
    EXPECT_EQ(ArchiveSizeOk, c.checkSize) << int(c.flags);  // the check ran exactly when enabled
    EXPECT_EQ(AutoExtract, c.autoExtract) << int(c.flags);
    EXPECT_EQ(ShowFinishedMessage, c.finished) << int(c.flags);
    EXPECT_TRUE(StandinMessageBoxes().empty());
  }
}

// The header that begins 4D 50 56 09 00 01 60 01: option byte 0x09, reserved
// word 0x0100, HeaderSize 352.
TEST_F(Startup, ExampleHeader) {
  SfxHeaderSpec header;
  header.flags = 0x09;
  header.reserved = 0x0100;
  header.caption = "Example";
  header.command = "readme.txt";
  header.padding = static_cast<uint16_t>(352 - (8 + 1 + 7 + 1 + 1 + 10 + 1));
  std::string bytes = BuildCombined(header, OneEntry);
  ASSERT_EQ(bytes.substr(StubSize, 9), std::string("\x4D\x50\x56\x09\x00\x01\x60\x01\x07", 9));
  ASSERT_EQ(RunParse(bytes), Returned);
  EXPECT_EQ(ArchiveStart, StubSize + 352);
  EXPECT_EQ(bytes.substr(ArchiveStart, 4), "PK\x03\x04");
  EXPECT_STREQ(CaptionText, "Example");  // its length byte at header position 8
  EXPECT_TRUE(ShowRunCheckBox);
  EXPECT_EQ(DefaultOverwriteId, 501);
  EXPECT_FALSE(KeepPendingOnRetry);
  EXPECT_FALSE(HideOverwriteChoice);
  EXPECT_TRUE(CheckArchiveSize);
  EXPECT_TRUE(ArchiveSizeOk);
  EXPECT_FALSE(AutoExtract);
  EXPECT_TRUE(ShowFinishedMessage);
  EXPECT_TRUE(HasCommand);
  EXPECT_STREQ(CommandText, "readme.txt");
}

// ---- the four texts ---------------------------------------------------------

TEST_F(Startup, CountedTexts) {
  struct Case {
    const char* what;
    SfxHeaderSpec header;
    std::string caption;
    bool hasDir;
    std::string dir;  // only looked at when hasDir
    bool hasCommand;
    std::string command;
  };
  auto spec = [](std::string caption, std::string dir, std::string command) {
    SfxHeaderSpec h;
    h.caption = caption;
    h.defaultDir = dir;
    h.command = command;
    return h;
  };
  const Case cases[] = {
      {"all empty", spec("", "", ""), SFX_DEFAULT_CAPTION, false, "", false, ""},
      {"all given", spec("My Setup", "C:\\Program Files\\App", "setup.exe /q"), "My Setup", true,
       "C:\\Program Files\\App", true, "setup.exe /q"},
      {"caption only", spec("Only", "", ""), "Only", false, "", false, ""},
      {"command only", spec("", "", "go.bat"), SFX_DEFAULT_CAPTION, false, "", true, "go.bat"},
      {"folder only", spec("", "D:\\x", ""), SFX_DEFAULT_CAPTION, true, "D:\\x", false, ""},
      {"NUL ends a text early", spec(std::string("ab\0cd", 5), "", std::string("x\0y", 3)), "ab", false, "",
       true, "x"},
      {"longest texts", spec(Repeat('c', 255), Repeat('d', 255), Repeat('e', 255)), Repeat('c', 255), true,
       Repeat('d', 255), true, Repeat('e', 255)},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    ASSERT_EQ(RunParse(BuildCombined(c.header, OneEntry)), Returned) << c.what;
    EXPECT_EQ(std::string(CaptionText), c.caption) << c.what;
    EXPECT_EQ(HasDefaultDir, c.hasDir) << c.what;
    if (c.hasDir) EXPECT_EQ(std::string(DefaultDirText), c.dir) << c.what;
    EXPECT_EQ(HasCommand, c.hasCommand) << c.what;
    EXPECT_EQ(std::string(CommandText), c.command) << c.what;
    EXPECT_FALSE(HasStartMessage) << c.what;
    EXPECT_EQ(std::string(StartMessageText), "") << c.what;
    EXPECT_TRUE(ArchiveSizeOk) << c.what;
  }
}

// The reserved word "U8" (55 38) marks the texts as UTF-8, taken as they are;
// with any other value they are in the ANSI code page (Windows-1252 here) and
// become UTF-8 as they are read. The same bytes read both ways.
TEST_F(Startup, TextsAreUtf8WhenTheReservedWordSaysSo) {
  const std::string utf8Cafe = "Caf\xc3\xa9 \xe2\x82\xac";  // "Café €" in UTF-8
  const std::string longest = Repeat('\x80', 255);          // 255 euro signs in Windows-1252
  struct Case {
    const char* what;
    uint16_t reserved;
    std::string text, shown;
  } cases[] = {
      {"U8: UTF-8 as it is", 0x3855, utf8Cafe, "Café €"},
      {"U8: any script", 0x3855, "Ελληνικά 日本 😀", "Ελληνικά 日本 😀"},
      {"0: the ANSI code page", 0, utf8Cafe, "CafÃ© â‚¬"},
      {"0: the ANSI code page, longest", 0, longest, [] {
         std::string euros;
         for (int i = 0; i < 255; ++i) euros += "€";
         return euros;
       }()},
      {"one letter of the tag", 0x0055, "caf\xe9", "café"},
      {"the tag's letters swapped", 0x5538, "caf\xe9", "café"},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    SfxHeaderSpec header;
    header.reserved = c.reserved;
    header.caption = c.text;
    header.defaultDir = c.text;
    header.command = c.text;
    header.startMessage = c.text;
    RunParse(BuildCombined(header, OneEntry));
    EXPECT_EQ(std::string(CaptionText), c.shown) << c.what;
    EXPECT_EQ(std::string(DefaultDirText), c.shown) << c.what;
    EXPECT_EQ(std::string(CommandText), c.shown) << c.what;
    ASSERT_EQ(StandinMessageBoxes().size(), 1u) << c.what;
    EXPECT_EQ(StandinMessageBoxes()[0].text, c.shown) << c.what;
    EXPECT_EQ(StandinMessageBoxes()[0].caption, c.shown) << c.what;
  }
}

// Padding behind the last field is skipped: the archive is found at
// StubSize + HeaderSize, and the parse stops after the last field.
TEST_F(Startup, PaddingIsSkipped) {
  const uint16_t paddings[] = {0, 1, 100, 4000};
  for (uint16_t padding : paddings) {
    SfxResetGlobals();
    SfxHeaderSpec header;
    header.caption = "Pad";
    header.padding = padding;
    std::string head = BuildSfxHeader(header);
    std::string bytes = BuildCombined(header, OneEntry);
    ASSERT_EQ(RunParse(bytes), Returned) << padding;
    EXPECT_EQ(ArchiveStart, StubSize + head.size()) << padding;
    EXPECT_EQ(bytes.substr(ArchiveStart, 4), "PK\x03\x04") << padding;
    EXPECT_TRUE(ArchiveSizeOk) << padding;
    // After the size check the file is back where the parse ended: behind
    // the fields, or behind the 5 bytes that showed there is no extra record
    // when the padding could hold one.
    EXPECT_EQ(LastSeekPos, StubSize + 8 + 4 + 3 + (padding >= 6 ? 5 : 0)) << padding;
    EXPECT_FALSE(WaitForCommand || TemporaryRun || IgnoreSwitches) << padding;
    EXPECT_STREQ(CaptionText, "Pad");
  }
}

// ---- the signature ------------------------------------------------------------

TEST_F(Startup, WrongSignatureEndsTheProgram) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  auto withSignature = [](const std::string& signature) {
    SfxHeaderSpec header;
    header.signature = signature;
    header.flags = 0x20;  // no size check: the signature alone decides
    return BuildCombined(header, OneEntry);
  };
  const Case cases[] = {
      {"MPX", withSignature("MPX")},
      {"lower case", withSignature("mpv")},
      {"NUL inside", withSignature(std::string("M\0V", 3))},
      {"two letters", withSignature("MP")},
      {"stub only", StubImage()},
      {"shorter than the stub", Repeat('\0', 1000)},
      {"signature cut short", StubImage() + "MP"},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    EXPECT_EQ(RunSfx(c.bytes, ExitMainDialog(SFX_DEFAULT_CAPTION)), ExitArchiveUnreadable) << c.what;
    ExpectOnlyBadSizeBox();
    EXPECT_EQ(StandinStepsLeft(), 1u) << c.what;  // the main dialog never opened
  }
}

// ---- where the image ends ----------------------------------------------------------

void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void Put16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// The header starts where the furthest section's raw data ends, whatever the
// image's length: a packager's own resources make it longer.
TEST_F(Startup, HeaderWhereTheImageEnds) {
  const uint32_t Section = 0x80 + 24 + 0xE0;  // StubImage's section table (PE32)
  std::string twoSections = StubImage(45056);
  Put16(twoSections, 0x80 + 6, 2);
  twoSections.replace(Section + 40, 5, ".rsrc");   // listed second, ending first
  Put32(twoSections, Section + 40 + 16, 0x200);
  Put32(twoSections, Section + 40 + 20, 0x400);
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"as built", StubImage()},
      {"longer, PE32+", StubImage(45056, 0x20B, 0xF0)},
      {"the last section listed is not the last in the file", twoSections},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    SfxHeaderSpec header;
    header.caption = "Caption";
    ASSERT_EQ(RunParse(BuildCombined(header, OneEntry, "", c.image)), Returned) << c.what;
    EXPECT_EQ(ArchiveStart, c.image.size() + BuildSfxHeader(header).size()) << c.what;
    EXPECT_TRUE(ArchiveSizeOk) << c.what;
    EXPECT_STREQ(CaptionText, "Caption") << c.what;
  }
}

// Headers that are not a PE image's are refused as a file whose size does not
// match, with or without the size check, and nothing is read from where they
// point when that is outside the file.
TEST_F(Startup, ImplausibleImageHeadersRefused) {
  const uint32_t Pe = 0x80, Section = Pe + 24 + 0xE0;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"no PE signature", [&](std::string& i) { i[Pe + 1] = 'X'; }},
      {"PE header beyond the first page", [&](std::string& i) { Put32(i, 0x3C, 0x2000); }},
      {"PE header pointer wrapping round", [&](std::string& i) { Put32(i, 0x3C, 0xFFFFFFF0); }},
      {"no sections", [&](std::string& i) { Put16(i, Pe + 6, 0); }},
      {"more sections than the first page holds", [&](std::string& i) { Put16(i, Pe + 6, 0xFFFF); }},
      {"section table past the first page", [&](std::string& i) { Put16(i, Pe + 20, 0xF000); }},
      {"optional header without the certificate entry", [&](std::string& i) { Put16(i, Pe + 20, 0x60); }},
      {"unknown optional header magic", [&](std::string& i) { Put16(i, Pe + 24, 0x107); }},
      {"section ending beyond the file", [&](std::string& i) { Put32(i, Section + 16, 0x7FFF0000); }},
      {"section ending before the image does", [&](std::string& i) { Put32(i, Section + 16, 0x1000); }},
      {"zeros", [&](std::string& i) { i.assign(i.size(), '\0'); }},
  };
  for (const Case& c : cases) {
    for (uint8_t flags : {0x00, 0x20}) {
      SfxResetGlobals();
      StandinReset();
      std::string image = StubImage();
      c.damage(image);
      SfxHeaderSpec header;
      header.flags = flags;
      EXPECT_EQ(RunSfx(BuildCombined(header, OneEntry, "", image), ExitMainDialog(SFX_DEFAULT_CAPTION)),
                ExitArchiveUnreadable)
          << c.what << " flags " << int(flags);
      ExpectOnlyBadSizeBox();
    }
  }
}

// ---- a header cut short by the end of the file ----------------------------------

// Every read is count-checked: what the file lacks reads as empty, never as
// bytes left in a buffer before.
TEST_F(Startup, HeaderCutShort) {
  SfxHeaderSpec full;
  full.flags = 0x21;  // size check off, run check box on
  full.caption = "Caption";
  full.defaultDir = "C:\\Dir";
  full.command = "cmd.exe";
  const std::string image = StubImage();
  const std::string head = BuildSfxHeader(full);  // 8 + 8 + 7 + 8 + 1 bytes
  struct Case {
    size_t keep;  // header bytes present
    DWORD archiveStart;
    std::string caption;
    bool hasDir;
    std::string dir;
    bool hasCommand;
    std::string command;
  } cases[] = {
      {4, StubSize, SFX_DEFAULT_CAPTION, false, "", false, ""},       // flags, no HeaderSize
      {8, StubSize + 32, SFX_DEFAULT_CAPTION, false, "", false, ""},
      {12, StubSize + 32, "Cap", false, "", false, ""},               // inside the caption
      {16, StubSize + 32, "Caption", false, "", false, ""},
      {19, StubSize + 32, "Caption", true, "C:", false, ""},           // inside the folder
      {27, StubSize + 32, "Caption", true, "C:\\Dir", true, "cmd"},    // inside the command
      {31, StubSize + 32, "Caption", true, "C:\\Dir", true, "cmd.exe"},
  };
  ASSERT_EQ(head.size(), 32u);
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    ASSERT_EQ(RunParse(image + head.substr(0, c.keep)), Returned) << c.keep;
    EXPECT_TRUE(ShowRunCheckBox) << c.keep;
    EXPECT_FALSE(CheckArchiveSize) << c.keep;
    EXPECT_EQ(ArchiveStart, c.archiveStart) << c.keep;
    EXPECT_EQ(std::string(CaptionText), c.caption) << c.keep;
    EXPECT_EQ(HasDefaultDir, c.hasDir) << c.keep;
    if (c.hasDir) EXPECT_EQ(std::string(DefaultDirText), c.dir) << c.keep;
    EXPECT_EQ(HasCommand, c.hasCommand) << c.keep;
    EXPECT_EQ(std::string(CommandText), c.command) << c.keep;
    EXPECT_EQ(std::string(StartMessageText), "") << c.keep;
    EXPECT_TRUE(StandinMessageBoxes().empty()) << c.keep;
  }
}

// With the size check on, a header cut short cannot have an end record
// reaching the end of the file.
TEST_F(Startup, HeaderCutShortFailsTheSizeCheck) {
  SfxHeaderSpec header;
  header.caption = "Caption";
  std::string head = BuildSfxHeader(header);
  EXPECT_EQ(RunSfx(StubImage() + head.substr(0, 12), ExitMainDialog("Caption")), ExitArchiveUnreadable);
  ExpectOnlyBadSizeBox();
}

// ---- the archive size check ------------------------------------------------------

TEST_F(Startup, ArchiveSizeCheck) {
  std::string fakeRecord = "PK\x05\x06" + Repeat('\0', 16) + std::string("\x30\x00", 2);  // comment 48: wrong
  std::string longComment = Repeat('c', 65535);
  struct Case {
    const char* what;
    uint8_t flags;
    std::vector<ZipEntrySpec> entries;
    std::string comment;
    std::string appended;  // bytes behind the archive
    bool passes;
  } cases[] = {
      {"plain archive", 0x00, OneEntry, "", "", true},
      {"with a comment", 0x00, OneEntry, "built on a Friday", "", true},
      {"fake end record in the comment", 0x00, OneEntry, "x" + fakeRecord + "y", "", true},
      {"fake end record in the data", 0x00, {{"fake.bin", fakeRecord + "tail"}}, "", "", true},
      {"longest comment", 0x00, OneEntry, longComment, "", true},
      {"one byte appended", 0x00, OneEntry, "", "!", false},
      {"comment and one byte appended", 0x00, OneEntry, "note", "!", false},
      {"longest comment and one byte appended", 0x00, OneEntry, longComment, "!", false},
      {"appended, check off", 0x20, OneEntry, "", "trailing garbage", true},
      {"empty archive: 22 bytes", 0x00, {}, "", "", false},
      {"empty archive, 1-byte comment: 23 bytes", 0x00, {}, "z", "", true},
      {"22 bytes, check off", 0x20, {}, "", "", true},
      {"one zero byte appended: no padding without a signature", 0x00, OneEntry, "", std::string(1, '\0'), false},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    SfxHeaderSpec header;
    header.flags = c.flags;
    int result = RunParse(BuildCombined(header, c.entries, c.comment) + c.appended);
    EXPECT_EQ(result, c.passes ? Returned : ExitArchiveUnreadable) << c.what;
    if (c.passes) {
      EXPECT_TRUE(StandinMessageBoxes().empty()) << c.what;
      EXPECT_EQ(ArchiveSizeOk, c.flags == 0x00) << c.what;
    } else {
      ExpectOnlyBadSizeBox();
    }
  }
}

// The end record at the end of files beyond 2 GiB, up to the largest file
// positions can describe, 4 GiB - 1 bytes (mksfx makes none larger). A file
// of 4 GiB or more fails, even where its size modulo 4 GiB would pass.
TEST_F(Startup, ArchiveSizeCheckUpToFourGiB) {
  struct Case {
    const char* what;
    uint64_t size;
    bool passes;
  } cases[] = {
      {"2 GiB + 22", 0x80000016ull, true},
      {"3 GiB", 0xC0000000ull, true},
      {"4 GiB - 1", 0xFFFFFFFFull, true},
      {"4 GiB", 0x100000000ull, false},
      {"4 GiB + 100", 0x100000064ull, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SfxResetGlobals();
    StandinReset();
    // Stub image and header, a hole, and an end record ending the file.
    std::string end = std::string("PK\x05\x06", 4) + Repeat('\0', 18);
    WriteBytes(exe, StubImage() + BuildSfxHeader(SfxHeaderSpec{}));
    ASSERT_EQ(truncate(exe.c_str(), static_cast<off_t>(c.size - end.size())), 0);
    {
      std::ofstream out(exe, std::ios::binary | std::ios::app);
      out.write(end.data(), static_cast<std::streamsize>(end.size()));
    }
    StandinLoadScript("");
    ArchiveHandle = CreateFileA(StandinWindowsPath(exe).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
    ArchiveStart = StubSize + 12;
    int result = StandinRunProgram([] {
      const DWORD unsigned_[2] = {0, 0};
      ArchiveSizeCheck(unsigned_);
    });
    EXPECT_EQ(result, c.passes ? Returned : ExitArchiveUnreadable);
    EXPECT_EQ(ArchiveSizeOk, c.passes);
    if (!c.passes) ExpectOnlyBadSizeBox();
    unlink(exe.c_str());
  }
}

// A signed file: the archive, the signer's padding, then the certificate
// table, which the stub image's PE header names in data directory 4 (file
// offset, size). The entry may be moved off the table to show what fails.
TEST_F(Startup, SignedArchiveSizeCheck) {
  const uint16_t Pe32 = 0x10B, Pe32Plus = 0x20B;
  const std::string Zeros7(7, '\0');
  struct Case {
    const char* what;
    uint16_t magic;
    uint32_t peAt;          // e_lfanew
    std::string comment;
    std::string padding;    // between the archive and the table
    int64_t offsetMove, sizeMove;  // added to the entry's true offset and size
    size_t tableSize;
    std::string appended;   // behind the table
    size_t cut;             // bytes taken off the end
    bool passes;
  } cases[] = {
      {"PE32+, table right behind the archive", Pe32Plus, 0x80, "", "", 0, 0, 1504, "", 0, true},
      {"PE32, header elsewhere", Pe32, 0xC8, "", "", 0, 0, 1504, "", 0, true},
      {"signer's padding of 3 zeros", Pe32Plus, 0x80, "", std::string(3, '\0'), 0, 0, 1504, "", 0, true},
      {"7 zeros", Pe32, 0x80, "a comment", Zeros7, 0, 0, 8, "", 0, true},
      {"longest comment and 7 zeros", Pe32Plus, 0x80, std::string(65535, 'c'), Zeros7, 0, 0, 1504, "", 0, true},
      {"8 zeros", Pe32Plus, 0x80, "", Zeros7 + '\0', 0, 0, 1504, "", 0, false},
      {"padding not zeros", Pe32Plus, 0x80, "", std::string("\0\0x", 3), 0, 0, 1504, "", 0, false},
      {"one byte appended after the table", Pe32Plus, 0x80, "", "", 0, 0, 1504, "!", 0, false},
      {"one zero byte appended after the table", Pe32, 0x80, "", "", 0, 0, 1504, std::string(1, '\0'), 0, false},
      {"cut short inside the table", Pe32Plus, 0x80, "", "", 0, 0, 1504, "", 100, false},
      {"cut where the table begins", Pe32Plus, 0x80, "", "", 0, 0, 1504, "", 1504, false},
      {"entry one byte short of the end", Pe32Plus, 0x80, "", "", 0, -1, 1504, "", 0, false},
      {"entry starting inside the archive", Pe32Plus, 0x80, "", "", -10, 10, 1504, "", 0, false},
      // The table named ends before the end of the file, or runs past it,
      // while the archive still ends where the true table begins: only the
      // table's own end tells.
      {"table named 10 bytes early, ending before the file does", Pe32Plus, 0x80, "", "", -10, 0, 1504, "", 0, false},
      {"table named 10 bytes late, running past the end", Pe32, 0x80, "", "", 10, 0, 1504, "", 0, false},
      {"entry past the end, wrapping round 32 bits", Pe32Plus, 0x80, "", "", 1504 + 16, -16 - 1504, 1504, "", 0,
       false},
      {"no PE magic: not an image", 0x107, 0x80, "", "", 0, 0, 1504, "", 0, false},
      {"size 0: unsigned, checked as before", Pe32Plus, 0x80, "", "", 0, 0, 0, "", 0, true},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    std::string stub = StubImage(StubSize, c.magic == Pe32Plus ? Pe32Plus : Pe32, c.peAt);
    stub[c.peAt + 24] = static_cast<char>(c.magic);
    stub[c.peAt + 25] = static_cast<char>(c.magic >> 8);
    std::string file = BuildCombined(SfxHeaderSpec{}, OneEntry, c.comment, stub) + c.padding;
    size_t entry = CertificateEntryAt(c.magic == Pe32Plus ? Pe32Plus : Pe32, c.peAt);
    Put32(file, entry, static_cast<uint32_t>(file.size() + c.offsetMove));
    Put32(file, entry + 4, static_cast<uint32_t>(c.tableSize + c.sizeMove));
    file += std::string(c.tableSize, 'T') + c.appended;
    file.resize(file.size() - c.cut);
    EXPECT_EQ(RunParse(file), c.passes ? Returned : ExitArchiveUnreadable) << c.what;
    if (c.passes) {
      EXPECT_TRUE(StandinMessageBoxes().empty()) << c.what;
      EXPECT_TRUE(ArchiveSizeOk) << c.what;
    } else {
      ExpectOnlyBadSizeBox();
    }
  }
}

// Archives cut short behind the header, down to nothing; and a HeaderSize
// that points beyond the end of the file.
TEST_F(Startup, ArchiveSizeCheckTooShort) {
  SfxHeaderSpec header;
  std::string zip = BuildZip(OneEntry, "", StubSize + 8 + 4);
  std::string front = StubImage() + BuildSfxHeader(header);
  const size_t cuts[] = {0, 1, 21, 22, 23, zip.size() / 2, zip.size() - 1};
  for (size_t keep : cuts) {
    SfxResetGlobals();
    StandinReset();
    EXPECT_EQ(RunParse(front + zip.substr(0, keep)), ExitArchiveUnreadable) << keep;
    ExpectOnlyBadSizeBox();
  }
  SfxResetGlobals();
  StandinReset();
  header.headerSize = 0xFFFF;
  EXPECT_EQ(RunParse(BuildCombined(header, OneEntry)), ExitArchiveUnreadable);
  ExpectOnlyBadSizeBox();
}

// ---- the start message ------------------------------------------------------------

TEST_F(Startup, StartMessage) {
  struct Case {
    const char* what;
    std::string message;  // the field as it lies in the header
    std::string caption;  // header caption ("" keeps the default)
    int answer;           // the scripted user's button, 0: the default (first) button
    std::string shown;
    UINT type;
    bool goesOn;
  } cases[] = {
      {"1: OK", "\x01Read the licence", "", IDOK, "Read the licence", 0x41, true},
      {"1: Cancel ends", "\x01Read the licence", "", IDCANCEL, "Read the licence", 0x41, false},
      {"2: Yes", "\x02Install now?", "My Setup", IDYES, "Install now?", 0x24, true},
      {"2: No ends", "\x02Install now?", "My Setup", IDNO, "Install now?", 0x24, false},
      {"2: default answer", "\x02Install now?", "", 0, "Install now?", 0x24, true},
      {"3 dropped, plain", "\x03Hi", "", 0, "Hi", MB_OK, true},
      {"5 dropped, plain", "\x05Welcome", "", 0, "Welcome", MB_OK, true},
      {"6 dropped, plain", "\x06Welcome", "", 0, "Welcome", MB_OK, true},
      {"only the kind byte", "\x02", "", IDYES, "", 0x24, true},
      {"0: empty plain box", std::string(1, '\0'), "", 0, "", MB_OK, true},
      {"7 is text", "\x07" "Bell", "", 0, "\x07" "Bell", MB_OK, true},
      {"a letter is text", "Welcome aboard", "Setup", 0, "Welcome aboard", MB_OK, true},
      {"high byte is text of the ANSI code page", "\xE9t\xE9", "", 0, "été", MB_OK, true},
      {"longest", "\x01" + Repeat('m', 254), "", IDOK, Repeat('m', 254), 0x41, true},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    SfxHeaderSpec header;
    header.caption = c.caption;
    header.startMessage = c.message;
    std::string boxCaption = c.caption.empty() ? SFX_DEFAULT_CAPTION : c.caption;
    std::string script = c.answer ? "window " + boxCaption + "\n press " + std::to_string(c.answer) + "\n" : "";
    EXPECT_EQ(RunParse(BuildCombined(header, OneEntry), script), c.goesOn ? Returned : ExitUserEnded) << c.what;
    EXPECT_TRUE(HasStartMessage || !c.goesOn) << c.what;
    const auto& boxes = StandinMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].text, c.shown) << c.what;
    EXPECT_EQ(boxes[0].caption, boxCaption) << c.what;
    EXPECT_EQ(boxes[0].type, c.type) << c.what;
    EXPECT_EQ(boxes[0].owner, nullptr) << c.what;
    EXPECT_TRUE(StandinScriptProblems().empty()) << c.what;
  }
}

// The message comes after the size check: a failing archive shows only the
// size message.
TEST_F(Startup, SizeCheckBeforeStartMessage) {
  SfxHeaderSpec header;
  header.startMessage = "\x01Hello";
  EXPECT_EQ(RunParse(BuildCombined(header, OneEntry) + "!"), ExitArchiveUnreadable);
  ExpectOnlyBadSizeBox();
}

// Declining ends the whole program before the main dialog, with no further box.
TEST_F(Startup, DeclinedStartMessageEndsBeforeTheDialog) {
  const int answers[] = {IDNO, IDCANCEL};
  for (int answer : answers) {
    SfxResetGlobals();
    StandinReset();
    SfxHeaderSpec header;
    header.caption = "Setup";
    header.startMessage = answer == IDNO ? "\x02Go on?" : "\x01Go on?";
    int fds = OpenFileCount();
    std::string script = "window Setup\n press " + std::to_string(answer) + "\n" + ExitMainDialog("Setup");
    EXPECT_EQ(RunSfx(BuildCombined(header, OneEntry), script), ExitUserEnded);
    EXPECT_EQ(StandinMessageBoxes().size(), 1u);
    EXPECT_EQ(StandinStepsLeft(), 1u);  // the main dialog's step was never reached
    EXPECT_EQ(OpenFileCount(), fds);    // the own file was closed
    EXPECT_EQ(ArchiveHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CaptionText, nullptr);
    EXPECT_EQ(CrcTable, nullptr);
  }
}

// ---- start-up and shutdown ---------------------------------------------------------

// The DLL search is narrowed before anything else: the two calls are looked
// up in kernel32, the system folder alone is asked for, and only where that
// call is missing or fails is the current directory dropped instead. The
// program's own path comes after, and the run goes on in every case.
TEST_F(Startup, DllSearchNarrowedFirst) {
  const std::string Kernel = "GetModuleHandleA(kernel32)", FindDefault = "GetProcAddress(SetDefaultDllDirectories)",
                    FindDirectory = "GetProcAddress(SetDllDirectoryA)",
                    SystemOnly = "SetDefaultDllDirectories(00000800)", NoCurrent = "SetDllDirectoryA()",
                    OwnPath = "GetModuleFileNameW";
  struct Case {
    const char* what;
    bool haveDefault, haveDirectory, defaultSucceeds;
    std::vector<std::string> first;  // the loader calls up to the own path
  } cases[] = {
      {"both calls there", true, true, true, {Kernel, FindDefault, SystemOnly, OwnPath}},
      {"only SetDllDirectoryA", false, true, true, {Kernel, FindDefault, FindDirectory, NoCurrent, OwnPath}},
      {"SetDefaultDllDirectories fails", true, true, false,
       {Kernel, FindDefault, SystemOnly, FindDirectory, NoCurrent, OwnPath}},
      {"neither", false, false, true, {Kernel, FindDefault, FindDirectory, OwnPath}},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    StandinSetDllSearchCalls(c.haveDefault, c.haveDirectory, c.defaultSucceeds);
    SfxHeaderSpec header;
    header.caption = "Setup";
    EXPECT_EQ(RunSfx(BuildCombined(header, OneEntry), ExitMainDialog("Setup")), ExitUserEnded) << c.what;
    EXPECT_EQ(StandinStepsLeft(), 0u) << c.what;  // the main dialog came up
    std::vector<std::string> calls = StandinLoaderCalls();
    ASSERT_GE(calls.size(), c.first.size()) << c.what;
    calls.resize(c.first.size());
    EXPECT_EQ(calls, c.first) << c.what;
  }
}

TEST_F(Startup, OwnFileCannotBeOpened) {
  struct Case {
    std::string path;
  } cases[] = {{StandinWindowsPath(root + "/missing.exe")}, {"C:\\Program Files\\setup.exe"}};
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    StandinSetModuleFile(c.path);
    StandinLoadScript(ExitMainDialog(SFX_DEFAULT_CAPTION));
    EXPECT_EQ(StandinRunProgram([] { SFX(); }), ExitArchiveUnreadable) << c.path;
    const auto& boxes = StandinMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.path;
    EXPECT_EQ(boxes[0].text, c.path);
    EXPECT_EQ(boxes[0].caption, SFX_MSG_READ_ERROR);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(StandinStepsLeft(), 1u);
    EXPECT_EQ(CaptionText, nullptr);
  }
}

// A run that ends normally (or after a failed header) closes the own file and
// releases the buffers without a message; a failing close is reported.
TEST_F(Startup, Shutdown) {
  SfxHeaderSpec good;
  good.caption = "Setup";
  good.flags = 0x80;  // no closing box
  SfxHeaderSpec bad = good;
  bad.signature = "XYZ";
  struct Case {
    const char* what;
    SfxHeaderSpec header;
    bool closeFails;
    std::vector<std::string> texts;  // the message boxes, in order
  } cases[] = {
      {"normal end", good, false, {}},
      {"after a bad header", bad, false, {SFX_MSG_BAD_SIZE}},
      {"close fails", good, true, {SFX_MSG_CLOSE_FAILED}},
      {"bad header, close fails", bad, true, {SFX_MSG_BAD_SIZE, SFX_MSG_CLOSE_FAILED}},
  };
  for (const Case& c : cases) {
    SfxResetGlobals();
    StandinReset();
    int fds = OpenFileCount();
    StandinFailCloses(c.closeFails);
    EXPECT_EQ(RunSfx(BuildCombined(c.header, OneEntry), ExitMainDialog("Setup")),
              c.texts.empty() || c.texts[0] != SFX_MSG_BAD_SIZE ? ExitUserEnded : ExitArchiveUnreadable)
        << c.what;
    StandinFailCloses(false);
    const auto& boxes = StandinMessageBoxes();
    ASSERT_EQ(boxes.size(), c.texts.size()) << c.what;
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].text, c.texts[i]) << c.what;
      EXPECT_EQ(boxes[i].caption, SFX_CAPTION_ERROR) << c.what;
      EXPECT_EQ(boxes[i].type, static_cast<UINT>(MB_ICONERROR)) << c.what;
      EXPECT_EQ(boxes[i].owner, nullptr) << c.what;
    }
    if (!c.closeFails) EXPECT_EQ(OpenFileCount(), fds) << c.what;
    EXPECT_EQ(ArchiveHandle, INVALID_HANDLE_VALUE) << c.what;
    EXPECT_EQ(CaptionText, nullptr) << c.what;
    EXPECT_EQ(DefaultDirText, nullptr) << c.what;
    EXPECT_EQ(CommandText, nullptr) << c.what;
    EXPECT_EQ(StartMessageText, nullptr) << c.what;
    EXPECT_EQ(CrcTable, nullptr) << c.what;
  }
}

// ---- SeekArchive ------------------------------------------------------------------

// Positions from the beginning are unsigned up to 4 GiB - 1 (a position may
// lie past the end of the file); distances from the current position and the
// end are signed.
TEST_F(Startup, SeekArchiveRemembersItsResult) {
  WriteBytes(exe, Repeat('x', 1000));
  ArchiveHandle = CreateFileA(StandinWindowsPath(exe).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
  struct Case {
    DWORD position;
    DWORD method;
    DWORD expected;
  } cases[] = {
      {0, 0, 0},
      {100, 0, 100},
      {50, 1, 150},
      {0u - 20, 1, 130},
      {0u - 10, 2, 990},
      {0, 2, 1000},
      {0u - 1001, 2, SeekFailed},  // before the start of the file
      {0x80000000u, 0, 0x80000000u},  // 2 GiB
      {0x10, 1, 0x80000010u},
      {0xFFFFFFFFu, 0, 0xFFFFFFFFu},  // 4 GiB - 1: answered like a failure, nothing is read there
      {0u - 0xFFFFFF00u, 1, 0xFFu},
      {400, 0, 400},
      {0u - 500, 1, SeekFailed},
      {0, 1, 400},  // a failed positioning leaves the position
  };
  for (const Case& c : cases) {
    LastSeekPos = 12345;
    EXPECT_EQ(SeekArchive(c.position, c.method), c.expected) << c.position << "/" << c.method;
    EXPECT_EQ(LastSeekPos, c.expected) << c.position << "/" << c.method;
  }
  CloseHandle(ArchiveHandle);
  ArchiveHandle = INVALID_HANDLE_VALUE;
  EXPECT_EQ(SeekArchive(0, 0), SeekFailed);  // no open file
  EXPECT_EQ(LastSeekPos, 0xFFFFFFFFu);
}

}  // namespace
