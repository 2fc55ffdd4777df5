// mksfx, run as a program: option words to header bytes, trees and existing
// archives to combined files that unzip, 7-Zip and the stub's own reader all
// accept, encryption, refused inputs, and --inspect.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "extract/SFXwalk.h"
#include "platform/standin.h"
#include "sfx/SFX.h"
#include "tests/support/combined.h"
#include "tests/unit/mksfx/icon_fixture.h"

namespace {

namespace fs = std::filesystem;

// Tests run the built mksfx as its own process through the shell and judge it only by exit status,
// output streams and the files it writes.
const std::string Mksfx = std::string(SFX_BUILD_DIR) + "/tools/mksfx/mksfx";

// status is the program's exit code, or -1 when the shell did not exit normally; out and err hold
// everything written to stdout and stderr.
struct Result {
  int status;
  std::string out, err;
};

// Wraps an argument in single quotes for the shell, turning each quote inside into '\'' (close,
// escaped quote, reopen), so spaces, $ and backslashes arrive as one word: it's becomes 'it'\''s'.
// Arguments that must be expanded, such as $(printf ...), are passed by the callers without it.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// std::system offers no pipes, so both streams go to files in the scratch folder, are read back
// and removed; the parentheses make the redirection cover a whole compound command such as "cd x
// && mksfx ...".
Result Shell(const std::string& command, const std::string& scratch) {
  std::string out = scratch + "/.stdout", err = scratch + "/.stderr";
  int raw = std::system(("(" + command + ") >" + Quote(out) + " 2>" + Quote(err)).c_str());
  // WIFEXITED and WEXITSTATUS decode the wait status std::system returns; a run ended by a signal
  // reports -1.
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(out), ReadBytes(err)};
  fs::remove(out);
  fs::remove(err);
  return r;
}

// True for an empty name as well; DeviceNamesAreRefused marks a name with flag bit 11 only when
// this is false.
bool IsAsciiName(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// command -v succeeds only when the shell finds the tool, which lets tests skip instead of failing
// on a machine without unzip, 7zz, zip and the like.
bool HaveTool(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Reads a little-endian word; each byte is cast to uint8_t first so a char with its high bit set
// does not sign-extend into the result. The caller keeps i + 1 inside the string.
uint16_t U16(const std::string& b, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8);
}
// Two little-endian words, low one first, make the 32-bit value, the order ZIP and PE fields are
// stored in.
uint32_t U32(const std::string& b, size_t i) { return U16(b, i) | static_cast<uint32_t>(U16(b, i + 2)) << 16; }

// Writes the low `bytes` bytes of v, lowest first: Le(0x1234, 2) gives the bytes 34 12, and Le(1,
// 8) gives 01 followed by seven zeros.
std::string Le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// Uppercase digit pairs separated by single spaces with none at either end, the format of the
// HeaderRow tables; "MP" becomes "4D 50" and an empty string gives "".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[static_cast<uint8_t>(c) >> 4];
    out += digits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// The files below a folder: relative name -> content; folders end in '/'.
std::map<std::string, std::string> Tree(const std::string& root) {
  // Keys are relative names with forward slashes, so two trees compare with == whatever order the
  // iterator visits them in; folders, empty ones included, appear as keys ending in '/' with empty
  // content.
  std::map<std::string, std::string> tree;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).generic_string();
    tree[e.is_directory() ? name + "/" : name] = e.is_directory() ? "" : ReadBytes(e.path().string());
  }
  return tree;
}

// Access and modification time are both set; the ASSERT returns only from this helper, so a failed
// call is reported but the caller goes on.
void SetTime(const std::string& path, std::time_t when) {
  struct utimbuf times = {when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// tm_isdst -1 lets mktime decide whether summer time applies on that date, so the result is the
// given wall-clock time in the current zone, the form DOS times are kept in.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// A failed stat gives 0, so a missing file shows up as a large time difference in the comparison
// instead of stopping the test.
std::time_t MTime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// The stub images of the Windows builds, which mksfx carries built in; a
// machine without the cross compilers builds neither.
std::string BuiltStubPath(const char* which) {
  // A name starting with '3' picks the 32-bit image, anything else the 64-bit one.
  return std::string(SFX_SOURCE_DIR) + (which[0] == '3' ? "/build/win32/sfx32.exe" : "/build/win64/sfx64.exe");
}
// Tests that need the built stubs skip unless both images exist.
bool StubImagesBuilt() { return PathExists(BuiltStubPath("32")) && PathExists(BuiltStubPath("64")); }
const char StubImagesMissing[] = "build/win32/sfx32.exe or build/win64/sfx64.exe not built (no mingw-w64)";

// One local header as StubWalk reads it: the name comes from the file bytes, the other fields from
// EntryHeader after ReadLocalHeader.
struct WalkedEntry {
  std::string name;
  WORD flags, method;
  DWORD crc, packed, size;
};

class MksfxTest : public ::testing::Test {
 protected:
  // Each test starts from reset globals and standin state in a new temporary folder that holds the
  // test stub image as stub.exe, the path most tests give with --stub.
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
    dir = MakeTempDir();
    stub = dir + "/stub.exe";
    WriteBytes(stub, StubImage());
  }
  // StubParse leaves ArchiveHandle open, so it is closed here when a test did not; errors while
  // removing the folder are ignored so cleanup cannot fail a test.
  void TearDown() override {
    if (ArchiveHandle != INVALID_HANDLE_VALUE) CloseHandle(ArchiveHandle);
    SfxResetGlobals();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // args is pasted into the command as it stands, so callers quote each path themselves.
  Result Run(const std::string& args) { return Shell(Quote(Mksfx) + " " + args, dir); }
  Result RunTool(const std::string& command) { return Shell(command, dir); }

  // A tree of folders, an empty folder, text, binary noise and an empty file,
  // with known times (odd seconds: DOS keeps two-second steps).
  std::string MakeTree(const std::string& top = "payload") {
    std::string root = dir + "/" + top;
    fs::create_directories(root + "/docs/deep");
    fs::create_directories(root + "/empty");
    WriteBytes(root + "/readme.txt", "Read me first.\n");
    std::string text;
    // Repetitive lines deflate shrinks well, so mksfx compresses this file with method 8, as
    // TreeTestsAndExtractsAsItWas checks.
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + " of a compressible file\n";
    WriteBytes(root + "/docs/text.txt", text);
    std::string noise;
    // An xorshift sequence gives 70000 bytes deflate cannot shrink, so mksfx keeps the noise
    // stored with method 0; the fixed seed makes the bytes the same on every run.
    uint32_t x = 2463534242u;
    for (int i = 0; i < 70000; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      noise += static_cast<char>(x);
    }
    WriteBytes(root + "/docs/deep/noise.bin", noise);
    WriteBytes(root + "/docs/deep/empty.dat", "");
    // readme.txt at 10:20:31 is stored as 10:20:30, so extraction may give a time up to one second
    // earlier, the bound TreeTestsAndExtractsAsItWas allows; the other times are even, one of them
    // on a leap day.
    SetTime(root + "/readme.txt", LocalTime(2021, 6, 15, 10, 20, 31));
    SetTime(root + "/docs/text.txt", LocalTime(1999, 12, 31, 23, 59, 58));
    SetTime(root + "/docs/deep/noise.bin", LocalTime(2024, 2, 29, 8, 0, 1));
    SetTime(root + "/docs/deep/empty.dat", LocalTime(2010, 1, 1, 0, 0, 0));
    return root;
  }

  // Walks the combined file with the stub's own local header reader, from
  // ArchiveStart, exactly as the extraction driver steps from entry to entry.
  std::vector<WalkedEntry> StubWalk(const std::string& file) {
    // SeekArchive and ReadLocalHeader read through ArchiveHandle, which OpenArchive sets.
    OpenArchive(file);
    std::vector<WalkedEntry> walked;
    std::string combined = ReadBytes(file);
    // The first local header lies behind the option header, whose HeaderSize word sits at offset 6
    // after "MPV", the option byte and the reserved word: an empty header of 12 bytes puts it at
    // StubSize + 12.
    DWORD start = StubSize + U16(combined, StubSize + 6);
    LocalHeaderSignature = 0x04034B50;
    SeekArchive(static_cast<LONG>(start), FILE_BEGIN);
    // The walk stops when ReadLocalHeader fails; the limit of 1000 entries ends the loop should
    // the sizes lead the walk back to an earlier header.
    while (ReadLocalHeader() && walked.size() < 1000) {
      // The last seek went to the start of the header just read, so LastSeekPos is that header's
      // offset.
      DWORD header = LastSeekPos;
      // The name is copied from the test's own copy of the file, 30 bytes in, behind the fixed
      // part of the local header.
      std::string name = combined.substr(header + 30, EntryHeader.NameLength);
      walked.push_back({name, EntryHeader.Flags, EntryHeader.Method, EntryHeader.Crc32, EntryHeader.CompressedSize,
                        EntryHeader.UncompressedSize});
      // Like the driver, the step uses only the local header's sizes: next = header + 30 + name +
      // extra + compressed size. A stored 3-byte a.txt at 42007 gives 42007 + 30 + 5 + 0 + 3 =
      // 42045. An entry with zero sizes in its local header would land the walk on its own data.
      SeekArchive(static_cast<LONG>(header + 30 + EntryHeader.NameLength + EntryHeader.ExtraLength +
                                    EntryHeader.CompressedSize),
                  FILE_BEGIN);
    }
    // Closed and marked invalid here, so TearDown does not close it a second time.
    CloseHandle(ArchiveHandle);
    ArchiveHandle = INVALID_HANDLE_VALUE;
    return walked;
  }

  void OpenArchive(const std::string& file) {
    ArchiveHandle = CreateFileA(StandinWindowsPath(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The ASSERT returns only from this helper; the caller goes on with an invalid handle, the
    // failure already recorded.
    ASSERT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
  }

  // The stub's own ParseOptionHeader on the file: -1 when start-up would go
  // on to the main dialog, else the exit code.
  int StubParse(const std::string& file) {
    OpenArchive(file);
    // ParseOptionHeader writes the texts into these four buffers, so each is allocated at
    // TextBufferSize and zeroed before the parse.
    for (char** text : {&CaptionText, &DefaultDirText, &CommandText, &StartMessageText}) {
      *text = static_cast<char*>(SfxAlloc(TextBufferSize));
      memset(*text, 0, TextBufferSize);
    }
    strcpy(CaptionText, SFX_DEFAULT_CAPTION);  // as start-up leaves it
    return StandinRunProgram([] { ParseOptionHeader(); });
  }

  // Every entry the stub walks has its real sizes in the local header and a
  // name the stub accepts; the names are those of `expected`.
  void ExpectWalkable(const std::string& file, std::vector<std::string> expected) {
    // Folders, marked by their trailing slash, and empty files may have zero sizes; any other
    // entry must show its compressed size and CRC in the local header, since the walk steps by
    // them.
    std::vector<WalkedEntry> walked = StubWalk(file);
    std::vector<std::string> names;
    for (const WalkedEntry& e : walked) {
      names.push_back(e.name);
      bool folder = !e.name.empty() && e.name.back() == '/';
      if (!folder && e.size > 0) EXPECT_GT(e.packed, 0u) << e.name << ": sizes missing from the local header";
      if (!folder && e.size > 0) EXPECT_NE(e.crc, 0u) << e.name;
    }
    // Both lists are sorted, so the order of the entries does not matter, but a missing or a
    // duplicated name still fails.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }

  // dir is the test's temporary folder, removed in TearDown; stub is the test stub image inside
  // it.
  std::string dir, stub;
};

// ---- option words -> header bytes ------------------------------------------------

struct HeaderRow {
  const char* options;
  // Written as Hex() writes it, so a mismatch prints both headers byte by byte.
  const char* bytes;  // the whole SfxHeader, hex
};

// gtest prints a parameter through this overload, so a failing row is named by its options.
void PrintTo(const HeaderRow& row, std::ostream* os) { *os << "[" << row.options << "]"; }

class HeaderBytes : public MksfxTest, public ::testing::WithParamInterface<HeaderRow> {};

// One tiny input file and the options under test; only the header bytes between the stub and the
// archive are compared.
TEST_P(HeaderBytes, OptionsBecomeTheseBytes) {
  WriteBytes(dir + "/a.txt", "a");
  Result r = Run(std::string(GetParam().options) + " --stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " +
                 Quote(dir + "/a.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string combined = ReadBytes(dir + "/out.exe");
  // HeaderSize counts the whole header, the 8 fixed bytes included: with no options it is 12, the
  // fixed bytes and four zero lengths, and --caption Hi adds a length byte's worth of text for 14.
  uint16_t size = U16(combined, StubSize + 6);
  EXPECT_EQ(Hex(combined.substr(StubSize, size)), GetParam().bytes);
  // The first local header follows the header immediately, with no gap or padding in between.
  EXPECT_EQ(combined.substr(StubSize + size, 4), "PK\x03\x04") << "the archive starts right behind HeaderSize";
}

// 4D 50 56 "MPV", option byte, reserved word "U8" (55 38: the texts are UTF-8),
// HeaderSize, then four counted texts; then, only when one of its bits is
// set, the extra record: 54 53 58 4F "TSXO", length 01, the bits.
INSTANTIATE_TEST_SUITE_P(Table, HeaderBytes, ::testing::Values(
    HeaderRow{"", "4D 50 56 00 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--caption Hi", "4D 50 56 00 55 38 0E 00 02 48 69 00 00 00"},
    HeaderRow{"--default-folder '><'", "4D 50 56 00 55 38 0E 00 00 02 3E 3C 00 00"},
    HeaderRow{"--default-folder 'HKLM\\S|V'", "4D 50 56 00 55 38 14 00 00 08 48 4B 4C 4D 5C 53 7C 56 00 00"},
    HeaderRow{"--run go.inf", "4D 50 56 00 55 38 12 00 00 00 06 67 6F 2E 69 6E 66 00"},
    HeaderRow{"--start-message Go", "4D 50 56 00 55 38 0E 00 00 00 00 02 47 6F"},
    HeaderRow{"--start-message Go --start-message-kind plain", "4D 50 56 00 55 38 0E 00 00 00 00 02 47 6F"},
    HeaderRow{"--start-message Go --start-message-kind okcancel", "4D 50 56 00 55 38 0F 00 00 00 00 03 01 47 6F"},
    HeaderRow{"--start-message Go --start-message-kind yesno", "4D 50 56 00 55 38 0F 00 00 00 00 03 02 47 6F"},
    // A plain text starting below 7 would lose its first byte: shielded by a 3.
    HeaderRow{"--start-message \"$(printf '\\005x')\"", "4D 50 56 00 55 38 0F 00 00 00 00 03 03 05 78"},
    HeaderRow{"--start-message \"$(printf '\\007x')\"", "4D 50 56 00 55 38 0E 00 00 00 00 02 07 78"},
    HeaderRow{"--show-run-checkbox", "4D 50 56 01 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--keep-pending-on-retry", "4D 50 56 02 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--hide-overwrite-choice", "4D 50 56 04 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--overwrite overwrite", "4D 50 56 08 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--overwrite skip", "4D 50 56 10 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--overwrite skip --overwrite ask", "4D 50 56 00 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--no-size-check", "4D 50 56 20 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--auto-extract", "4D 50 56 40 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--no-finished-message", "4D 50 56 80 55 38 0C 00 00 00 00 00"},
    HeaderRow{"--show-run-checkbox --overwrite overwrite --caption A --run B",
              "4D 50 56 09 55 38 0E 00 01 41 00 01 42 00"},
    // Texts are UTF-8 as given: "é" is C3 A9, "日" E6 97 A5.
    HeaderRow{"--caption 'é日'", "4D 50 56 00 55 38 11 00 05 C3 A9 E6 97 A5 00 00 00"},
    HeaderRow{"--wait", "4D 50 56 00 55 38 12 00 00 00 00 00 54 53 58 4F 01 01"},
    HeaderRow{"--no-switches", "4D 50 56 00 55 38 12 00 00 00 00 00 54 53 58 4F 01 04"},
    // --temporary sets the default folder to the temporary-folder marker "><".
    HeaderRow{"--temporary --run go", "4D 50 56 00 55 38 16 00 00 02 3E 3C 02 67 6F 00 54 53 58 4F 01 02"},
    HeaderRow{"--temporary --run go --default-folder '><'",
              "4D 50 56 00 55 38 16 00 00 02 3E 3C 02 67 6F 00 54 53 58 4F 01 02"},
    HeaderRow{"--no-switches --temporary --wait --run go",
              "4D 50 56 00 55 38 16 00 00 02 3E 3C 02 67 6F 00 54 53 58 4F 01 07"},
    HeaderRow{"--auto-extract --overwrite skip --wait --caption A",
              "4D 50 56 50 55 38 13 00 01 41 00 00 00 54 53 58 4F 01 01"},
    // Behind the fourth text, the start message with its kind byte.
    HeaderRow{"--start-message Go --start-message-kind yesno --no-switches",
              "4D 50 56 00 55 38 15 00 00 00 00 03 02 47 6F 54 53 58 4F 01 04"}));

// The stub's own parser reads what mksfx wrote: settings, start message box,
// and the size check on the end record.
struct StubReadRow {
  const char* options;
  const char* caption;
  const char* command;
  const char* message;  // the text of the start message box, "" for none
  // The message box type the stub passes; 0 when no box is expected.
  UINT boxType;
  // The overwrite preset the stub starts with: the rows give 501 for overwrite, 502 for skip and
  // 503 for the default, ask.
  int overwriteId;
  bool runCheckBox, sizeCheck, finished;
};

void PrintTo(const StubReadRow& row, std::ostream* os) { *os << "[" << row.options << "]"; }

class StubReadsHeader : public MksfxTest, public ::testing::WithParamInterface<StubReadRow> {};

// The whole MakeTree tree is packed so the size check runs over a real archive, then the stub's
// own parser reads the result.
TEST_P(StubReadsHeader, SettingsAndSizeCheck) {
  const StubReadRow& row = GetParam();
  std::string tree = MakeTree();
  Result r = Run(std::string(row.options) + " --stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " +
                 Quote(tree));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(StubParse(dir + "/out.exe"), -1) << "start-up ended early";
  EXPECT_STREQ(CaptionText, row.caption);
  EXPECT_STREQ(CommandText, row.command);
  EXPECT_EQ(DefaultOverwriteId, row.overwriteId);
  EXPECT_EQ(ShowRunCheckBox, row.runCheckBox);
  EXPECT_EQ(CheckArchiveSize, row.sizeCheck);
  // ArchiveSizeOk is true only when the check was asked for and passed, so with --no-size-check it
  // stays false.
  EXPECT_EQ(ArchiveSizeOk, row.sizeCheck);  // checked only when asked, and then passed
  EXPECT_EQ(ShowFinishedMessage, row.finished);
  std::vector<StandinMessageBox> boxes = StandinMessageBoxes();
  // One box when there is a start message, none otherwise. The text opening with byte 2 is
  // shielded by kind 3, as the HeaderBytes rows show for byte 5, so the stub shows it whole in a
  // plain OK box.
  if (*row.message) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, row.message);
    EXPECT_EQ(boxes[0].type, row.boxType);
  } else {
    // gtest builds the streamed message only on failure, so boxes[0] is read only when the list is
    // not empty.
    EXPECT_TRUE(boxes.empty()) << boxes[0].caption << ": " << boxes[0].text;
  }
}

// Without --caption the stub keeps its default caption, and without --overwrite the preset is 503,
// ask.
INSTANTIATE_TEST_SUITE_P(Table, StubReadsHeader, ::testing::Values(
    StubReadRow{"", "Tessil Self-Extractor", "", "", 0, 503, false, true, true},
    StubReadRow{"--caption Setup --run 'setup.inf' --overwrite overwrite --show-run-checkbox", "Setup", "setup.inf",
                "", 0, 501, true, true, true},
    StubReadRow{"--start-message 'Go on?' --start-message-kind yesno --overwrite skip", "Tessil Self-Extractor", "",
                "Go on?", MB_YESNO | MB_ICONQUESTION, 502, false, true, true},
    StubReadRow{"--start-message 'Go on?' --start-message-kind okcancel --no-finished-message",
                "Tessil Self-Extractor", "", "Go on?", MB_OKCANCEL | MB_ICONINFORMATION, 503, false, true, false},
    StubReadRow{"--start-message \"$(printf '\\002 not a question')\" --caption C", "C", "", "\x02 not a question",
                MB_OK, 503, false, true, true},
    StubReadRow{"--no-size-check", "Tessil Self-Extractor", "", "", 0, 503, false, false, true},
    // The extra record lies inside HeaderSize: a stub that does not read it steps over it.
    StubReadRow{"--temporary --run setup.exe --wait --no-switches --start-message Hi", "Tessil Self-Extractor",
                "setup.exe", "Hi", MB_OK, 503, false, true, true}));

// Without --stub mksfx uses its built-in 32-bit image and with --stub64 the 64-bit one; each
// output's first StubSize bytes are compared with the whole image file as built.
TEST_F(MksfxTest, BuiltInStubsAreTheBuiltImages) {
  if (!StubImagesBuilt()) GTEST_SKIP() << StubImagesMissing;
  WriteBytes(dir + "/a.txt", "a");
  for (const char* which : {"32", "64"}) {
    std::string image = BuiltStubPath(which);
    Result r = Run(std::string(which[0] == '6' ? "--stub64 " : "") + "-o " + Quote(dir + "/out.exe") + " " +
                   Quote(dir + "/a.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir + "/out.exe").substr(0, StubSize), ReadBytes(image)) << which;
  }
}

// With its resources rewritten, each built stub's own start-up code finds
// the header where the grown image now ends, reads the caption and passes
// its size check.
TEST_F(MksfxTest, TheStubFindsItsHeaderBehindRewrittenResources) {
  if (!StubImagesBuilt()) GTEST_SKIP() << StubImagesMissing;
  // A 16-pixel 32-bit bitmap and a 256-pixel PNG, both within the 16 to 256 pixels an icon must
  // offer.
  WriteBytes(dir + "/app.ico", iconfixture::IcoFile({iconfixture::BitmapIcon(16, 32, 0xFF),
                                                     iconfixture::PngIcon(256, 0xFF)}));
  std::string tree = MakeTree();
  for (const char* which : {"", "--stub64 "}) {
    SCOPED_TRACE(which);
    // Icon, version information and elevation all rewrite resources, so the image grows and the
    // header moves behind it.
    Result r = Run(std::string(which) + "--icon " + Quote(dir + "/app.ico") + " --version-info ProductName=P " +
                   "--elevation highestAvailable --caption Grown -o " + Quote(dir + "/out.exe") + " " + Quote(tree));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string file = ReadBytes(dir + "/out.exe");
    std::smatch end;
    std::string inspect = Run("--inspect " + Quote(dir + "/out.exe")).out;
    // Where the image ends is taken from --inspect rather than computed here, then checked against
    // the bytes themselves.
    ASSERT_TRUE(std::regex_search(inspect, end, std::regex("stub: image ends at (\\d+)"))) << inspect;
    size_t header = std::stoul(end[1].str());
    EXPECT_GT(header, 41984u) << "the image grew";
    EXPECT_EQ(file.substr(header, 3), "MPV");
    // Globals are reset on each pass so the 64-bit parse does not start from what the 32-bit one
    // left.
    SfxResetGlobals();
    EXPECT_EQ(StubParse(dir + "/out.exe"), -1) << "start-up ended early";
    // StubParse leaves the archive open; it is closed so the next pass can reopen it.
    CloseHandle(ArchiveHandle);
    ArchiveHandle = INVALID_HANDLE_VALUE;
    EXPECT_STREQ(CaptionText, "Grown");
    // The archive starts HeaderSize bytes behind the header, whose size word sits at offset 6.
    EXPECT_EQ(ArchiveStart, header + U16(file, header + 6));
    EXPECT_TRUE(ArchiveSizeOk);
  }
}

// ---- a tree of files ---------------------------------------------------------------

TEST_F(MksfxTest, TreeTestsAndExtractsAsItWas) {
  // Needs both external ZIP readers; without them the test is skipped rather than failed.
  if (!HaveTool("unzip") || !HaveTool("7zz")) GTEST_SKIP() << "unzip or 7zz missing";
  std::string tree = MakeTree();
  std::string out = dir + "/tree.exe";
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(out) + " " + Quote(tree));
  ASSERT_EQ(r.status, 0) << r.err;

  Result unzipTest = RunTool("unzip -t " + Quote(out));
  EXPECT_EQ(unzipTest.status, 0) << unzipTest.out << unzipTest.err;
  Result sevenTest = RunTool("7zz t " + Quote(out));
  EXPECT_EQ(sevenTest.status, 0) << sevenTest.out << sevenTest.err;
  // 7-Zip can report success and still warn on stderr, so an empty stderr shows the stub in front
  // is accepted without remark.
  EXPECT_EQ(sevenTest.err, "");  // 7-Zip warns on stderr about offsets or trailing data

  Result x = RunTool("unzip -q " + Quote(out) + " -d " + Quote(dir + "/x"));
  ASSERT_EQ(x.status, 0) << x.err;
  // unzip recreates payload/ below x, since a folder argument gives its entries its own name.
  EXPECT_EQ(Tree(dir + "/x/payload"), Tree(tree));
  for (const char* file : {"readme.txt", "docs/text.txt", "docs/deep/noise.bin", "docs/deep/empty.dat"}) {
    std::time_t was = MTime(tree + "/" + file), now = MTime(dir + "/x/payload/" + file);
    // Extracted times may be up to one second earlier and never later, as DOS times are rounded
    // down to even seconds.
    EXPECT_LE(was - now, 1) << file;  // DOS time: two-second steps, rounded down
    EXPECT_GE(was - now, 0) << file;
  }

  std::vector<std::string> names;
  for (auto& [name, bytes] : Tree(tree)) names.push_back("payload/" + name);
  // The folder argument itself is stored as "payload/", an entry Tree does not list.
  names.push_back("payload/");
  ExpectWalkable(out, names);
  for (const WalkedEntry& e : StubWalk(out)) {
    // Bit 3 would mean sizes in a data descriptor behind the data, which the walk cannot step
    // over.
    EXPECT_EQ(e.flags & 0x0008, 0) << e.name << ": no data descriptors in what mksfx zips";
    if (e.name == "payload/docs/deep/noise.bin") EXPECT_EQ(e.method, 0) << "noise is stored, not inflated";
    if (e.name == "payload/docs/text.txt") EXPECT_EQ(e.method, 8);
  }
  // The stub's parse of the same file must reach the main dialog with its size check passed.
  EXPECT_EQ(StubParse(out), -1);
  EXPECT_TRUE(ArchiveSizeOk);
}

TEST_F(MksfxTest, FilesAreNamedFromTheirParentAndTheOutputIsNotPackedIntoItself) {
  std::string tree = MakeTree();
  // An older output lies inside the folder being zipped; since the expected names leave out
  // docs/self.exe, mksfx must skip its own output.
  std::string out = tree + "/docs/self.exe";  // inside the folder being zipped
  WriteBytes(out, "an older build");
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(out) + " " + Quote(tree + "/readme.txt") + " " +
                 Quote(tree + "/docs"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Each input is named from its parent, so readme.txt and docs/ appear without a payload/ prefix.
  ExpectWalkable(out, {"readme.txt", "docs/", "docs/deep/", "docs/deep/empty.dat", "docs/deep/noise.bin",
                       "docs/text.txt"});
}

// ---- folder arguments and --exclude ------------------------------------------------------

// The entries of MakeTree's payload plus two dot-files and a name with brackets,
// as stored from the folder's contents.
const std::vector<std::string> PayloadContents = {
    ".env", "docs/", "docs/.keep", "docs/[draft].txt", "docs/deep/", "docs/deep/empty.dat", "docs/deep/noise.bin",
    "docs/text.txt", "empty/", "readme.txt"};

// The prefix alone comes first, as the entry for the folder itself, then each name below it.
std::vector<std::string> Prefixed(const std::string& prefix, const std::vector<std::string>& names) {
  std::vector<std::string> out = {prefix};
  for (const std::string& name : names) out.push_back(prefix + name);
  return out;
}

// Removes one copy of each name in gone; every such name must be present in names.
std::vector<std::string> Without(std::vector<std::string> names, const std::vector<std::string>& gone) {
  for (const std::string& g : gone) names.erase(std::find(names.begin(), names.end(), g));
  return names;
}

struct FolderRow {
  const char* label;
  const char* cwd;   // below the test folder, where mksfx runs
  const char* args;  // the inputs and --exclude options
  std::vector<std::string> names;
};

void PrintTo(const FolderRow& row, std::ostream* os) { *os << row.args; }

class FolderArgument : public MksfxTest, public ::testing::WithParamInterface<FolderRow> {};

// MakeTree's payload plus .env, docs/.keep and docs/[draft].txt, so dot-files and bracket
// characters appear in names the patterns meet.
TEST_P(FolderArgument, GivesTheseNames) {
  const FolderRow& row = GetParam();
  std::string tree = MakeTree();
  WriteBytes(tree + "/.env", "KEY=1\n");
  WriteBytes(tree + "/docs/.keep", "");
  WriteBytes(tree + "/docs/[draft].txt", "draft\n");
  // mksfx runs inside the row's cwd, since "." and ".." are resolved from there; the row's args go
  // in unquoted so --exclude patterns keep their own quoting.
  Result r = Shell("cd " + Quote(dir + "/" + row.cwd) + " && " + Quote(Mksfx) + " --stub " + Quote(stub) + " -o " +
                       Quote(dir + "/out.exe") + " " + row.args,
                   dir);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectWalkable(dir + "/out.exe", row.names);
}

// A folder named without a trailing slash is stored under its name; with a slash, "/.", ".", "..",
// or --contents-of, only what it holds is stored. A pattern holding a slash is matched against the
// whole stored name, so "docs/deep" misses "payload/docs/deep".
INSTANTIATE_TEST_SUITE_P(Table, FolderArgument, ::testing::Values(
    FolderRow{"FolderGivesItsName", ".", "payload", Prefixed("payload/", PayloadContents)},
    FolderRow{"DotSlashFolderToo", ".", "./payload", Prefixed("payload/", PayloadContents)},
    FolderRow{"ClosingSlashGivesTheContents", ".", "payload/", PayloadContents},
    FolderRow{"ContentsOf", ".", "--contents-of payload", PayloadContents},
    FolderRow{"FolderDot", ".", "payload/.", PayloadContents},
    FolderRow{"Dot", "payload", ".", PayloadContents},
    FolderRow{"DotDot", "payload/docs", "..", PayloadContents},
    FolderRow{"ContentsBesideAFile", ".", "payload/docs/ payload/readme.txt",
              {".keep", "[draft].txt", "deep/", "deep/empty.dat", "deep/noise.bin", "text.txt", "readme.txt"}},
    FolderRow{"ExcludeAPatternAtAnyDepth", ".", "--exclude '*.bin' payload/",
              Without(PayloadContents, {"docs/deep/noise.bin"})},
    FolderRow{"ExcludedFolderTakesWhatIsBelow", ".", "--exclude docs payload/",
              {".env", "empty/", "readme.txt"}},
    FolderRow{"ExcludeALastPart", ".", "--exclude deep payload",
              Without(Prefixed("payload/", PayloadContents),
                      {"payload/docs/deep/", "payload/docs/deep/empty.dat", "payload/docs/deep/noise.bin"})},
    FolderRow{"ExcludeDotFiles", ".", "--exclude '.*' payload/",
              Without(PayloadContents, {".env", "docs/.keep"})},
    FolderRow{"PatternWithASlashTakesTheWholeName", ".", "--exclude docs/deep payload",
              Prefixed("payload/", PayloadContents)},
    FolderRow{"PatternWithASlashFromTheTop", ".", "--exclude 'payload/docs/*' payload",
              {"payload/", "payload/.env", "payload/empty/", "payload/readme.txt"}},
    FolderRow{"RepeatedExcludesAndABracketSet", ".", "--exclude '[er]*' --exclude '\\[*' payload/",
              Without(PayloadContents, {"empty/", "readme.txt", "docs/deep/empty.dat", "docs/[draft].txt"})}),
    [](const ::testing::TestParamInfo<FolderRow>& info) { return std::string(info.param.label); });

// The pattern matcher is ours (the Windows C library has no fnmatch); here
// fnmatch without flags decides what each pattern must leave out: an entry
// goes when its whole name (a folder's with or without the slash) or, for a
// pattern without a slash, its last part matches, or when a folder above it went.
TEST_F(MksfxTest, ExcludeMatchesAsFnmatchDoes) {
  std::string tree = MakeTree();
  WriteBytes(tree + "/.env", "KEY=1\n");
  WriteBytes(tree + "/docs/.keep", "");
  WriteBytes(tree + "/docs/[draft].txt", "draft\n");
  // Negated sets in both spellings, a set opening with ']', an unclosed bracket, escaped brackets,
  // trailing slashes, a lone '?' and '*' alone; fnmatch's answer for each is the expectation, so
  // no list is written out by hand.
  const char* patterns[] = {"*",          "?eadme.txt", "docs/*t",    "*/*.t?t", "[!d]*",      "[^d]*",
                            "[]d]ocs",    "*[",         "docs/\\[*",  "[a-e]*",  "*.[!t]*",    "docs/deep*",
                            "*e*y*",      "docs",       "docs/",      "*/",      "[[]draft]*", "?"};
  for (const char* pattern : patterns) {
    std::vector<std::string> kept;
    std::vector<std::string> gone;  // folders left out, with their slash
    // PayloadContents is in byte order, so each folder comes before the entries below it and is
    // already in gone when they are checked.
    for (const std::string& name : PayloadContents) {
      bool folder = name.back() == '/';
      std::string bare = folder ? name.substr(0, name.size() - 1) : name;
      // "docs/deep/" gives bare "docs/deep" and last part "deep"; a name without a slash is its
      // own last part.
      std::string last = bare.substr(bare.rfind('/') == std::string::npos ? 0 : bare.rfind('/') + 1);
      // A prefix test that includes the folder's slash, so dropping "docs/" takes "docs/.keep" but
      // would not take a sibling such as "docsx".
      bool below = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) { return name.rfind(g, 0) == 0; });
      // The bare name, a folder's name with its slash, or, for a pattern without '/', the last
      // part alone: "docs/" matches the folder docs only through the slashed form.
      bool match = fnmatch(pattern, bare.c_str(), 0) == 0 || (folder && fnmatch(pattern, name.c_str(), 0) == 0) ||
                   (!std::strchr(pattern, '/') && fnmatch(pattern, last.c_str(), 0) == 0);
      if (below || match) {
        if (folder) gone.push_back(name);
      } else {
        kept.push_back(name);
      }
    }
    Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " --exclude " + Quote(pattern) +
                   " " + Quote(tree + "/"));
    // With every entry left out mksfx has nothing to store and must fail with status 1; the
    // pattern "*" reaches this branch.
    if (kept.empty()) {
      EXPECT_EQ(r.status, 1) << pattern;
      continue;
    }
    ASSERT_EQ(r.status, 0) << pattern << ": " << r.err;
    std::vector<std::string> names;
    // Only the names count here; the walk sees folders too, each with its slash, the form kept
    // holds them in.
    for (const WalkedEntry& e : StubWalk(dir + "/out.exe")) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept) << "--exclude " << pattern;
  }
}

// ---- the same inputs, the same bytes ----------------------------------------------------

// The DOS time of every central record, by name, and the names in archive order.
std::map<std::string, uint32_t> CentralTimes(const std::string& file, std::vector<std::string>* order = nullptr) {
  std::map<std::string, uint32_t> times;
  std::string bytes = ReadBytes(file);
  // Each central record's signature is searched in the raw bytes; the name length sits at offset
  // 28, the name at 46, and time and date form the 32-bit value at 12, time in the low word.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    std::string name = bytes.substr(at + 46, U16(bytes, at + 28));
    times[name] = U32(bytes, at + 12);
    if (order) order->push_back(name);
  }
  return times;
}

// Packs a local time as DOS date in the high word and time in the low, the layout CentralTimes
// reads; tm_year counts from 1900, so 80 is taken off. 2022-03-04 05:06:08 gives 42 << 25 | 3 <<
// 21 | 4 << 16 | 5 << 11 | 6 << 5 | 4.
uint32_t DosTime(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  return static_cast<uint32_t>((t.tm_year - 80) << 25 | (t.tm_mon + 1) << 21 | t.tm_mday << 16 | t.tm_hour << 11 |
                               t.tm_min << 5 | t.tm_sec / 2);
}

// Two copies of one tree, their files made in opposite orders and stamped
// years apart, both after SOURCE_DATE_EPOCH but for one older file: with the
// variable set the two self-extractors are the same bytes, every time at most
// the epoch and the older one kept; without it they differ in the times only.
TEST_F(MksfxTest, SourceDateEpochGivesTheSameBytes) {
  // An uppercase name, a name with a hyphen that sorts before "a/", nested folders and a UTF-8
  // name test the byte order of entries; old.txt is the one file older than the epoch.
  const std::vector<std::string> files = {"b", "a-b", "a/x.txt", "a/y/z.txt", "B.txt", "\xC3\xA9t\xC3\xA9.txt", "old.txt"};
  // Both moments have even seconds, so their DOS forms are exact.
  const std::time_t epoch = LocalTime(2022, 3, 4, 5, 6, 8), old = LocalTime(2011, 7, 8, 9, 10, 12);
  for (int copy = 0; copy < 2; ++copy) {
    std::string root = dir + "/copy" + std::to_string(copy) + "/tree";
    for (size_t k = 0; k < files.size(); ++k) {
      // Copy 1 creates its files in reverse order, so the order a folder listing gives can differ
      // between the copies.
      const std::string& name = files[copy == 0 ? k : files.size() - 1 - k];
      fs::create_directories(fs::path(root + "/" + name).parent_path());
      WriteBytes(root + "/" + name, "the file " + name + "\n" + std::string(200, 'x'));
    }
    // Copy 0 lies a day past the epoch and copy 1 about three years; files get another minute on
    // top, folders that moment exactly.
    std::time_t later = epoch + (copy == 0 ? 86400 : 3 * 365 * 86400);
    for (const std::string& name : files) SetTime(root + "/" + name, name == "old.txt" ? old : later + 60);
    for (const char* folder : {"", "/a", "/a/y"}) SetTime(root + folder, later);
  }
  // env is a VAR=value prefix that applies to this one run only; "" runs with the test's own
  // environment.
  auto make = [&](int copy, const std::string& env, const std::string& out) {
    Result r = Shell(env + " " + Quote(Mksfx) + " --stub " + Quote(stub) + " -o " + Quote(out) + " " +
                         Quote(dir + "/copy" + std::to_string(copy) + "/tree"),
                     dir);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  std::string clamp = "SOURCE_DATE_EPOCH=" + std::to_string(epoch);
  make(0, clamp, dir + "/0.exe");
  make(1, clamp, dir + "/1.exe");
  make(0, "", dir + "/0-free.exe");
  make(1, "", dir + "/1-free.exe");

  // With the variable set, the copies give identical bytes despite their different creation orders
  // and times.
  EXPECT_EQ(ReadBytes(dir + "/0.exe"), ReadBytes(dir + "/1.exe"));
  std::vector<std::string> order;
  std::map<std::string, uint32_t> times = CentralTimes(dir + "/0.exe", &order);
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());  // byte order: "tree/B.txt" < "tree/a-b" < "tree/a/" < ... < "tree/\xC3\xA9..."
  EXPECT_EQ(order, sorted);
  // Seven files plus the three folder entries.
  EXPECT_EQ(order.size(), files.size() + 3);  // and tree/, tree/a/, tree/a/y/
  // Times later than the epoch come down to it, while old.txt keeps its own earlier time: the
  // epoch caps times instead of replacing them.
  for (auto& [name, time] : times) EXPECT_EQ(time, name == "tree/old.txt" ? DosTime(old) : DosTime(epoch)) << name;

  std::map<std::string, uint32_t> free0 = CentralTimes(dir + "/0-free.exe"), free1 = CentralTimes(dir + "/1-free.exe");
  for (auto& [name, time] : free0) {
    if (name == "tree/old.txt") continue;
    // Without the variable each file keeps its own time, later than the epoch and different
    // between the copies.
    EXPECT_GT(time, DosTime(epoch)) << name << ": newer than the epoch without the clamp";
    EXPECT_NE(time, free1[name]) << name << ": the copies' times differ without the clamp";
  }
  // Only the time fields differ: the rest of the two free files is the same.
  std::string a = ReadBytes(dir + "/0-free.exe"), b = ReadBytes(dir + "/1-free.exe");
  ASSERT_EQ(a.size(), b.size());
  // Blanks the 4-byte time and date of every local header, at offset 10, and every central record,
  // at offset 12; the third signature byte, 3 or 1, tells the two apart.
  for (std::string* bytes : {&a, &b})
    for (const char* sig : {"PK\x03\x04", "PK\x01\x02"})
      for (size_t at = bytes->find(sig); at != std::string::npos; at = bytes->find(sig, at + 4))
        bytes->replace(at + (sig[2] == 3 ? 10 : 12), 4, 4, '\0');
  // With the times blanked the files are equal, so entry order and all other bytes already matched
  // without the clamp.
  EXPECT_EQ(a, b);

  // A SOURCE_DATE_EPOCH that is not a number is refused: status 1, the value quoted in the
  // message, and no output file.
  Result bad = Shell("SOURCE_DATE_EPOCH=yesterday " + Quote(Mksfx) + " --stub " + Quote(stub) + " -o " +
                         Quote(dir + "/bad.exe") + " " + Quote(dir + "/copy0/tree"),
                     dir);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH is \"yesterday\""), std::string::npos) << bad.err;
  EXPECT_FALSE(PathExists(dir + "/bad.exe"));
}

// ---- --level ------------------------------------------------------------------------------

struct LevelRow {
  const char* level;     // the word after --level; "" for none
  const char* password;  // "" for none
  int textMethod;        // of docs/text.txt: 8, or 0 when everything is stored
};

void PrintTo(const LevelRow& row, std::ostream* os) { *os << "--level " << row.level << " " << row.password; }

class Level : public MksfxTest, public ::testing::WithParamInterface<LevelRow> {};

// Every level gives what unzip and 7-Zip extract as the tree was, and what
// the stub walks; noise is stored at any level.
TEST_P(Level, ExtractsAsItWas) {
  if (!HaveTool("unzip") || !HaveTool("7zz")) GTEST_SKIP() << "unzip or 7zz missing";
  const LevelRow& row = GetParam();
  std::string tree = MakeTree();
  std::string out = dir + "/out.exe", pw = row.password;
  // --level and --password are added only when the row gives them.
  Result r = Run((*row.level ? "--level " + std::string(row.level) + " " : "") +
                 (pw.empty() ? "" : "--password " + Quote(pw) + " ") + "--stub " + Quote(stub) + " -o " + Quote(out) +
                 " " + Quote(tree));
  ASSERT_EQ(r.status, 0) << r.err;
  // unzip takes the password as a separate word after -P, while 7zz wants it joined to -p and
  // quoted as one word because it holds a space.
  std::string key = pw.empty() ? "" : " -P " + Quote(pw);
  EXPECT_EQ(RunTool("unzip -t" + key + " " + Quote(out)).status, 0);
  EXPECT_EQ(RunTool("7zz t" + (pw.empty() ? "" : " " + Quote("-p" + pw)) + " " + Quote(out)).status, 0);
  Result x = RunTool("unzip -q" + key + " " + Quote(out) + " -d " + Quote(dir + "/x"));
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(Tree(dir + "/x/payload"), Tree(tree));
  for (const WalkedEntry& e : StubWalk(out)) {
    // Level 0 stores the text and every other level deflates it, while the noise stays stored at
    // all levels.
    if (e.name == "payload/docs/text.txt") EXPECT_EQ(e.method, row.textMethod);
    if (e.name == "payload/docs/deep/noise.bin") EXPECT_EQ(e.method, 0);
  }
}

// Levels 10 to 12 and best lie beyond zlib's 9 and must still give archives both readers and the
// stub accept, with and without encryption.
INSTANTIATE_TEST_SUITE_P(Table, Level, ::testing::Values(
    LevelRow{"", "", 8}, LevelRow{"0", "", 0}, LevelRow{"1", "", 8}, LevelRow{"9", "", 8},
    LevelRow{"10", "", 8}, LevelRow{"12", "", 8}, LevelRow{"best", "", 8}, LevelRow{"0", "pass word", 0},
    LevelRow{"12", "pass word", 8}, LevelRow{"best", "pass word", 8}));

// The default stays zlib's level 9; 12 (libdeflate's) is smaller than it
// on text, and level 1 larger. best keeps for each file the smaller of
// libdeflate's 12 and zopfli's stream: no entry is larger than at 12, and
// zopfli's win on the long text makes the whole smaller.
TEST_F(MksfxTest, LevelDefaultIs9AndBestKeepsTheSmaller) {
  std::string tree = MakeTree();
  std::string text;
  // 3000 lines whose numbers repeat in a scrambled order, long enough for the levels to give
  // different sizes.
  for (int i = 0; i < 3000; ++i) text += "entry " + std::to_string(i * 7919 % 1000) + " of a longer text file\n";
  WriteBytes(tree + "/long.txt", text);
  std::map<std::string, size_t> size;
  for (const char* level : {"", "1", "9", "12", "best"}) {
    std::string out = dir + "/level" + level + ".exe";
    Result r = Run((*level ? "--level " + std::string(level) + " " : "") + "--stub " + Quote(stub) + " -o " +
                   Quote(out) + " " + Quote(tree));
    ASSERT_EQ(r.status, 0) << r.err;
    size[level] = ReadBytes(out).size();
  }
  // Without --level the output is byte for byte that of --level 9.
  EXPECT_EQ(ReadBytes(dir + "/level.exe"), ReadBytes(dir + "/level9.exe"));
  EXPECT_LT(size["12"], size["9"]);
  EXPECT_GT(size["1"], size["9"]);
  EXPECT_LT(size["best"], size["12"]);
  std::map<std::string, DWORD> at12;
  for (const WalkedEntry& e : StubWalk(dir + "/level12.exe")) at12[e.name] = e.packed;
  // at() throws for a name missing at level 12, which fails the test; no entry at best may be
  // larger than at 12.
  for (const WalkedEntry& e : StubWalk(dir + "/levelbest.exe")) EXPECT_LE(e.packed, at12.at(e.name)) << e.name;
}

// ---- the man page -------------------------------------------------------------------------

// The options a text names: every --long word anywhere, and -x where a word
// starts with it in `shortText` (the man page's OPTIONS section, lest an
// example's "unzip -t" count).
std::set<std::string> OptionsNamed(const std::string& text, const std::string& shortText) {
  std::set<std::string> names;
  // A long option is "--" and lowercase letters, digits and hyphens. A short one must follow the
  // start, whitespace, a comma or '[' and be followed by no word character or hyphen, so "[-o
  // FILE]" gives "-o" while "--level" and "-o2" give none.
  std::regex longOption("--[a-z0-9][a-z0-9-]*"), shortOption("(^|[\\s,\\[])(-[a-zA-Z])(?![\\w-])");
  for (std::sregex_iterator it(text.begin(), text.end(), longOption), end; it != end; ++it) names.insert(it->str());
  for (std::sregex_iterator it(shortText.begin(), shortText.end(), shortOption), end; it != end; ++it)
    names.insert((*it)[2].str());
  return names;
}

TEST_F(MksfxTest, ManPageAndHelpNameTheSameOptions) {
  Result help = Run("--help");
  ASSERT_EQ(help.status, 0);
  std::string man = ReadBytes(std::string(SFX_SOURCE_DIR) + "/tools/mksfx/mksfx.1");
  ASSERT_FALSE(man.empty());
  // roff: \- is a minus, \fB...\fR change the font.
  man = std::regex_replace(man, std::regex("\\\\-"), "-");
  man = std::regex_replace(man, std::regex("\\\\f[BIRP]"), "");
  // The OPTIONS section runs from its heading to the next ".SH"; when it is the last section,
  // after is npos and substr takes the rest of the page.
  size_t options = man.find("\n.SH OPTIONS"), after = man.find("\n.SH ", options + 1);
  ASSERT_NE(options, std::string::npos);
  // The help text has no examples to leave out, so all of it is searched for short options as
  // well.
  std::set<std::string> inHelp = OptionsNamed(help.out, help.out);
  std::set<std::string> inMan = OptionsNamed(man, man.substr(options, after - options));
  EXPECT_EQ(inHelp, inMan);
  // Both lists are real: each holds what the parser takes, a short option too.
  for (const char* option : {"--caption", "--level", "--exclude", "--contents-of", "--inspect", "-o", "--help"})
    EXPECT_EQ(inHelp.count(option), 1u) << option;
}

// ---- names outside the ANSI code page -------------------------------------------------

// The flags of every central record, by name.
std::map<std::string, WORD> CentralFlags(const std::string& file) {
  std::map<std::string, WORD> flags;
  std::string bytes = ReadBytes(file);
  // In each central record, the general purpose flags sit at offset 8, the name length at 28 and
  // the name at 46.
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4))
    flags[bytes.substr(at + 46, U16(bytes, at + 28))] = U16(bytes, at + 8);
  return flags;
}

// Names come from the file system as they are; those that are not ASCII get
// flag bit 11 in both headers, and no other name does. unzip extracts them.
TEST_F(MksfxTest, NonAsciiNamesGetFlagBit11AndNoOtherDoes) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
  std::string root = dir + "/payload";
  for (const char* folder : {"Ελληνικά", "日本語/資料", "plain"}) fs::create_directories(root + "/" + folder);
  std::map<std::string, std::string> files = {
      {"café.txt", "Latin"}, {"Ελληνικά/αρχείο.txt", "Greek"}, {"日本語/資料/ファイル.txt", "CJK"},
      {"😀 emoji.txt", "emoji"}, {"plain/ascii.txt", "ASCII"}, {"عربي.txt", "Arabic"}};
  for (const auto& [name, data] : files) WriteBytes(root + "/" + name, data);
  // A lone Latin-1 byte is not UTF-8: mksfx stores the name as it is, with a warning that shows
  // the byte as \xE9.
  WriteBytes(root + "/latin1-\xe9.txt", "not UTF-8");
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " + Quote(root));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("payload/latin1-\\xE9.txt: not UTF-8"), std::string::npos) << r.err;

  std::map<std::string, WORD> central = CentralFlags(dir + "/out.exe");
  std::vector<WalkedEntry> walked = StubWalk(dir + "/out.exe");
  // payload/, four folders (Ελληνικά, 日本語, 日本語/資料, plain), the six named files and the Latin-1 one
  // make 12 entries.
  EXPECT_EQ(walked.size(), 12u);
  for (const WalkedEntry& e : walked) {
    bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    // The test picks out the one name that is not UTF-8 by its lone byte E9; it and the ASCII
    // names must lack bit 11, every other name must have it.
    bool utf8 = e.name.find('\xe9') == std::string::npos;
    EXPECT_EQ((e.flags & 0x0800) != 0, !ascii && utf8) << e.name;
    // The local header and the central record carry the same flags.
    EXPECT_EQ(central[e.name], e.flags) << e.name;
  }
  std::string combined = ReadBytes(dir + "/out.exe");
  // The header's reserved word reads "U8": the texts are UTF-8.
  EXPECT_EQ(combined.substr(StubSize + 4, 2), "U8");

  Result x = RunTool("LC_ALL=C.UTF-8 unzip -q " + Quote(dir + "/out.exe") + " -d " + Quote(dir + "/x"));
  EXPECT_LE(x.status, 1) << x.err;  // 1: the stub in front is a warning
  for (const auto& [name, data] : files) EXPECT_EQ(ReadBytes(dir + "/x/payload/" + name), data) << name;
}

// An input archive keeps its names and flags; a name written on Unix in UTF-8
// without a mark (as Info-ZIP zip writes it) is marked, in both headers. Other
// names without a mark stay as they are.
TEST_F(MksfxTest, ArchiveNamesKeepTheirFlagsAndUnixUtf8NamesGetBit11) {
  // Each entry's data is its own name, so the contents differ from row to row.
  auto entry = [](const std::string& name, WORD flags, const std::string& extra = "") {
    ZipEntrySpec e;
    e.name = name;
    e.data = name;
    e.extraFlags = flags;
    e.extra = extra;
    return e;
  };
  // Unicode Path field for the header name "Fran\x87ais": version 1, the CRC-32 of that header
  // name, then the UTF-8 name; its size, 1 + 4 + 9 = 14, is the 0x0e written ahead of it.
  std::string field = std::string("\x75\x70\x0e\x00\x01", 5) + Le(ReferenceCrc32("Fran\x87" "ais"), 4) + "Français";
  struct Row {
    const char* what;
    ZipEntrySpec entry;
    uint8_t host;  // "version made by", high byte: 0 MS-DOS, 3 Unix
    WORD flags;    // in both headers afterwards
  } rows[] = {
      {"bit 11 kept", entry("日本.txt", 0x0800), 0, 0x0800},
      {"Unicode Path field kept", entry("Fran\x87" "ais", 0, field), 3, 0},
      {"Unix UTF-8 marked", entry("Ελληνικά.txt", 0), 3, 0x0800},
      {"Unix ASCII not marked", entry("ascii.txt", 0), 3, 0},
      {"Unix, not UTF-8, not marked", entry("caf\xe9.txt", 0), 3, 0},
      {"MS-DOS not marked", entry("Ελληνικά.txt", 0), 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string zip = BuildZip({row.entry});
    size_t central = zip.find("PK\x01\x02");
    // Only the central record has a "version made by"; its high byte lies at offset 5.
    zip[central + 5] = static_cast<char>(row.host);
    WriteBytes(dir + "/in.zip", zip);
    Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/in.zip"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The warning appears exactly when mksfx adds bit 11 itself, that is when the result has it
    // and the input did not.
    EXPECT_EQ(r.err.find("marked UTF-8") != std::string::npos, row.flags && !row.entry.extraFlags) << r.err;
    std::vector<WalkedEntry> walked = StubWalk(dir + "/out.exe");
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].name, row.entry.name);
    EXPECT_EQ(walked[0].flags, row.flags);
    EXPECT_EQ(CentralFlags(dir + "/out.exe")[row.entry.name], row.flags);
  }
}

// --inspect shows each name as the stub decodes it, and where it comes from;
// the code page of an ANSI name is not known, so its high bytes show as \xNN.
TEST_F(MksfxTest, InspectShowsNamesAsTheStubDecodesThem) {
  SfxHeaderSpec h;
  // 0x3855 written little-endian is 55 38, "U8".
  h.reserved = 0x3855;
  h.caption = "Установка";
  ZipEntrySpec a, b, c;
  a.name = "日本/資料.txt";
  a.extraFlags = 0x0800;
  b.name = "Fran\x87" "ais.txt";
  // Size 0x12 is 1 + 4 + the 13 bytes of "Français.txt"; the CRC matches the header name, so the
  // field's name is the one the stub takes.
  b.extra = std::string("\x75\x70\x12\x00\x01", 5) + Le(ReferenceCrc32(b.name), 4) + "Français.txt";
  c.name = "caf\xe9.txt";
  // The third name has neither mark nor field, so its high byte is shown escaped.
  WriteBytes(dir + "/names.exe", BuildCombined(h, {a, b, c}));
  Result r = Run("--inspect " + Quote(dir + "/names.exe"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : {"reserved: \"U8\": the texts are UTF-8\n", "caption: \"Установка\"\n",
                           "  \"日本/資料.txt\" (UTF-8)\n", "  \"Français.txt\" (Unicode Path field)\n",
                           "  \"caf\\xE9.txt\" (ANSI code page)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
}

// ---- existing archives -------------------------------------------------------------

struct ZipMakerRow {
  const char* label;
  const char* tool;
  const char* command;  // run in the folder holding payload/; writes in.zip
};

void PrintTo(const ZipMakerRow& row, std::ostream* os) { *os << row.command; }

class ExistingZip : public MksfxTest, public ::testing::WithParamInterface<ZipMakerRow> {};

TEST_P(ExistingZip, GoesThroughAndStaysAZip) {
  const ZipMakerRow& row = GetParam();
  if (!HaveTool(row.tool) || !HaveTool("unzip") || !HaveTool("7zz")) GTEST_SKIP() << row.tool << " missing";
  std::string tree = MakeTree();
  // The command runs in the test folder and writes in.zip there from payload/.
  Result made = RunTool("cd " + Quote(dir) + " && " + row.command);
  ASSERT_EQ(made.status, 0) << made.err;
  std::string out = dir + "/zip.exe";
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(out) + " " + Quote(dir + "/in.zip"));
  ASSERT_EQ(r.status, 0) << r.err;

  Result unzipTest = RunTool("unzip -t " + Quote(out));
  EXPECT_EQ(unzipTest.status, 0) << unzipTest.out << unzipTest.err;
  Result sevenTest = RunTool("7zz t " + Quote(out));
  EXPECT_EQ(sevenTest.status, 0) << sevenTest.out << sevenTest.err;
  EXPECT_EQ(sevenTest.err, "");
  Result x = RunTool("unzip -q " + Quote(out) + " -d " + Quote(dir + "/x"));
  ASSERT_EQ(x.status, 0) << x.err;
  // Extraction must give the tree back exactly, folders included.
  std::map<std::string, std::string> files = Tree(dir + "/x/payload"), expected = Tree(tree);
  EXPECT_EQ(files, expected);

  // The stub's walk over the local headers finds what the central directory lists.
  Result listing = RunTool("unzip -Z1 " + Quote(out));
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::vector<std::string> names;
  // Splits unzip's listing into lines, one name each; text after the last '\n' is not taken.
  for (size_t at = 0, end; (end = listing.out.find('\n', at)) != std::string::npos; at = end + 1)
    names.push_back(listing.out.substr(at, end - at));
  // The tree gives well over six entries, so a listing that came out nearly empty fails here.
  EXPECT_GE(names.size(), 6u);
  ExpectWalkable(out, names);
  EXPECT_EQ(StubParse(out), -1);
  EXPECT_TRUE(ArchiveSizeOk);
}

INSTANTIATE_TEST_SUITE_P(Table, ExistingZip, ::testing::Values(
    ZipMakerRow{"InfoZip", "zip", "zip -qr in.zip payload"},
    // Written to a pipe, Info-ZIP puts the sizes in data descriptors only.
    ZipMakerRow{"InfoZipStreamed", "zip", "zip -qr - payload | cat > in.zip"},
    ZipMakerRow{"SevenZip", "7zz", "7zz a -tzip -bd -bso0 -bsp0 in.zip payload"},
    ZipMakerRow{"PythonZipfile", "python3",
                "python3 -c \"import zipfile,os\nwith zipfile.ZipFile('in.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
                " [z.write(os.path.join(r,n)) for r,ds,fs in os.walk('payload') for n in ds+fs]\""},
    // libarchive's zip writer uses data descriptors (bit 3, zero sizes in the local header).
    ZipMakerRow{"Bsdtar", "bsdtar", "bsdtar --format zip -cf in.zip payload"}),
    [](const ::testing::TestParamInfo<ZipMakerRow>& info) { return std::string(info.param.label); });

// One deflated and one stored entry, both with their sizes only in data descriptors, plus an
// archive comment: mksfx must move the sizes into the local headers the stub reads.
TEST_F(MksfxTest, DescriptorEntriesGetTheirSizesInTheLocalHeader) {
  ZipEntrySpec a, b;
  a.name = "a.txt";
  a.data = "first entry, sizes after the data";
  a.method = 8;
  a.dataDescriptor = true;
  b.name = "b.txt";
  b.data = "second";
  b.dataDescriptor = true;
  WriteBytes(dir + "/in.zip", BuildZip({a, b}, "a comment"));
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/in.zip"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<WalkedEntry> walked = StubWalk(dir + "/out.exe");
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[0].crc, ReferenceCrc32(a.data));
  EXPECT_EQ(walked[0].size, a.data.size());
  // The packed size equals a fresh raw deflate of the data, so the deflated stream is carried over
  // without being packed again.
  EXPECT_EQ(walked[0].packed, RawDeflate(a.data).size());
  EXPECT_EQ(walked[1].crc, ReferenceCrc32(b.data));
  EXPECT_EQ(walked[1].packed, b.data.size());
  EXPECT_EQ(StubParse(dir + "/out.exe"), -1);
  EXPECT_TRUE(ArchiveSizeOk) << "the comment is kept and still ends the file";
  EXPECT_EQ(ReadBytes(dir + "/out.exe").substr(ReadBytes(dir + "/out.exe").size() - 9), "a comment");
}

// An archive with bytes in front whose offsets were never moved for them (as
// some self-extractors are made): the entries are found through the distance
// between where the central directory lies and where the end record says.
TEST_F(MksfxTest, ArchiveBehindUnmovedPrefixIsFound) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
  ZipEntrySpec a, b;
  a.name = "a.txt";
  a.data = "alpha";
  b.name = "b.txt";
  b.data = std::string(1000, 'b');
  b.method = 8;
  // 777 bytes in front whose offsets BuildZip never moved: each offset in the archive is 777 short
  // of where its record really lies.
  WriteBytes(dir + "/in.zip", std::string(777, 'J') + BuildZip({a, b}));
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/in.zip"));
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectWalkable(dir + "/out.exe", {"a.txt", "b.txt"});
  Result t = RunTool("unzip -t " + Quote(dir + "/out.exe"));
  EXPECT_EQ(t.status, 0) << t.out << t.err;
  // Only the archive goes into the output, not the bytes that preceded it.
  EXPECT_EQ(ReadBytes(dir + "/out.exe").find("JJJJ"), std::string::npos) << "the prefix is not carried along";
}

// Archives from other tools whose entries the stub could not extract are
// refused, as one error line with status 1 and no output; what the stub takes
// (deflated, stored, traditional encryption) from the same tools goes through.
struct ToolArchiveRow {
  const char* label;
  const char* tool;
  const char* command;  // run in the folder holding payload/; writes in.zip
  const char* error;    // part of the one error line; nullptr: accepted
};

void PrintTo(const ToolArchiveRow& row, std::ostream* os) { *os << row.command; }

class ToolArchive : public MksfxTest, public ::testing::WithParamInterface<ToolArchiveRow> {};

TEST_P(ToolArchive, RefusedExactlyWhenTheStubCannotExtractIt) {
  const ToolArchiveRow& row = GetParam();
  if (!HaveTool(row.tool)) GTEST_SKIP() << row.tool << " missing";
  MakeTree();
  Result made = RunTool("cd " + Quote(dir) + " && " + row.command);
  ASSERT_EQ(made.status, 0) << made.err;
  // The output goes into a folder of its own, so is_empty can show that nothing, not even a
  // temporary file, was left after a refusal.
  fs::create_directories(dir + "/out");
  std::string out = dir + "/out/tool.exe";
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(out) + " " + Quote(dir + "/in.zip"));
  if (row.error) {
    EXPECT_EQ(r.status, 1) << r.err;
    // One line, beginning "mksfx: error: ", that holds the row's text.
    EXPECT_EQ(r.err.rfind("mksfx: error: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir + "/out")) << "something was left behind";
  } else {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    std::vector<WalkedEntry> walked = StubWalk(out);
    EXPECT_GE(walked.size(), 6u);
    // An accepted archive must hold only stored or deflated entries.
    for (const WalkedEntry& e : walked) EXPECT_TRUE(e.method == 0 || e.method == 8) << e.name << ": " << e.method;
  }
}

// A python3 command that zips payload/ with the given compression constant; the \n in the literal
// become line breaks inside the double-quoted shell argument.
#define PY_ZIP(kind)                                                                                    \
  "python3 -c \"import zipfile,os\nwith zipfile.ZipFile('in.zip','w'," kind ") as z:\n"             \
  " [z.write(os.path.join(r,n)) for r,ds,fs in os.walk('payload') for n in ds+fs]\""
// A 7zz command that zips payload/ into in.zip with the given method or encryption switches and no
// progress output.
#define SEVEN_ZIP(switches) "7zz a -tzip " switches " -bd -bso0 -bsp0 in.zip payload"

INSTANTIATE_TEST_SUITE_P(Table, ToolArchive, ::testing::Values(
    ToolArchiveRow{"PythonBzip2", "python3", PY_ZIP("zipfile.ZIP_BZIP2"), "compression method 12 (bzip2)"},
    ToolArchiveRow{"PythonLzma", "python3", PY_ZIP("zipfile.ZIP_LZMA"), "compression method 14 (LZMA)"},
    ToolArchiveRow{"SevenZipBzip2", "7zz", SEVEN_ZIP("-mm=BZip2"), "compression method 12 (bzip2)"},
    ToolArchiveRow{"SevenZipDeflate64", "7zz", SEVEN_ZIP("-mm=Deflate64"), "compression method 9 (Deflate64)"},
    ToolArchiveRow{"SevenZipAes256", "7zz", SEVEN_ZIP("-mem=AES256 -psecret"), "AES encryption (method 99)"},
    ToolArchiveRow{"PythonDeflated", "python3", PY_ZIP("zipfile.ZIP_DEFLATED"), nullptr},
    ToolArchiveRow{"SevenZipStored", "7zz", SEVEN_ZIP("-mx0"), nullptr},
    ToolArchiveRow{"SevenZipTraditionalEncryption", "7zz", SEVEN_ZIP("-mem=ZipCrypto -psecret"), nullptr}),
    [](const ::testing::TestParamInfo<ToolArchiveRow>& info) { return std::string(info.param.label); });

// Every device Windows reserves in every folder, as the stub's own rule has
// them: the port digits 0 to 9 and the superscript 1, 2 and 3, in any case,
// with an extension or trailing blanks.
TEST_F(MksfxTest, DeviceNamesAreRefused) {
  // Port digits 0 to 9 and superscript 1 to 3, in any case, with an extension or a blank before
  // it, the console names, and a device used as a folder in a path.
  for (const char* name : {"COM0", "lpt0.txt", "COM9", "Lpt5 .log", "COM\u00b9", "lpt\u00b9.txt", "COM\u00b2",
                           "LPT\u00b3", "con", "PRN.x", "aux", "NUL", "conin$", "CONOUT$.txt", "docs/com0/x"}) {
    SCOPED_TRACE(name);
    ZipEntrySpec e;
    e.name = name;
    e.data = "data";
    // Names with a superscript are not ASCII, so they are marked UTF-8 with bit 11; ASCII names go
    // unmarked.
    e.extraFlags = IsAsciiName(name) ? 0 : 0x0800;
    WriteBytes(dir + "/in.zip", BuildZip({e}));
    // Removed first, so PathExists tells whether this very run wrote an output.
    fs::remove(dir + "/out.exe");
    Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/in.zip"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("is a device name on Windows"), std::string::npos) << r.err;
    EXPECT_FALSE(PathExists(dir + "/out.exe"));
  }
}

// A Unicode Path field whose CRC-32 is not the header name's is ignored, by
// the stub and so by mksfx: the entry keeps its header name.
TEST_F(MksfxTest, UnicodePathWithStaleCrcIsIgnored) {
  ZipEntrySpec e;
  e.name = "ok.txt";
  e.data = "data";
  // The CRC of the header name with its lowest bit flipped, so the field does not match and its
  // "../evil.txt" must not be used.
  e.extra = std::string("\x75\x70\x10\x00\x01", 5) + Le(ReferenceCrc32("ok.txt") ^ 1, 4) + "../evil.txt";
  WriteBytes(dir + "/in.zip", BuildZip({e}));
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/in.zip"));
  ASSERT_EQ(r.status, 0) << r.err;
  Result inspect = Run("--inspect " + Quote(dir + "/out.exe"));
  EXPECT_EQ(inspect.status, 0) << inspect.out;
  // The name --inspect shows is still the header's own.
  EXPECT_NE(inspect.out.find(" \"ok.txt\"\n"), std::string::npos) << inspect.out;
}

// Names that only resemble the devices Windows reserves are ordinary names.
TEST_F(MksfxTest, NamesNearDeviceNamesAreKept) {
  std::vector<ZipEntrySpec> entries;
  for (const char* name : {"console.txt", "COM10", "lpt", "con x.txt", "auxiliary/nul_.txt", "xcon", "COM\u00b4", "LPT\u2074"}) {
    ZipEntrySpec e;
    e.name = name;
    e.data = "data";
    entries.push_back(e);
  }
  WriteBytes(dir + "/in.zip", BuildZip(entries));
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/in.zip"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(PathExists(dir + "/out.exe"));
}

// ---- encryption --------------------------------------------------------------------

TEST_F(MksfxTest, PasswordOutputDecryptsWithTheRightPasswordOnly) {
  if (!HaveTool("unzip") || !HaveTool("7zz")) GTEST_SKIP() << "unzip or 7zz missing";
  std::string tree = MakeTree();
  std::string out = dir + "/secret.exe";
  Result r = Run("--password 'pass word' --stub " + Quote(stub) + " -o " + Quote(out) + " " + Quote(tree));
  ASSERT_EQ(r.status, 0) << r.err;

  Result x = RunTool("unzip -q -P 'pass word' " + Quote(out) + " -d " + Quote(dir + "/x"));
  ASSERT_EQ(x.status, 0) << x.out << x.err;
  EXPECT_EQ(Tree(dir + "/x/payload"), Tree(tree));
  EXPECT_EQ(RunTool("7zz t '-ppass word' " + Quote(out)).status, 0);
  EXPECT_NE(RunTool("unzip -t -P wrong " + Quote(out)).status, 0);

  for (const WalkedEntry& e : StubWalk(out)) {
    bool folder = e.name.back() == '/';
    // Bit 0 marks encryption: set for files, clear for folders.
    EXPECT_EQ(e.flags & 0x0001, folder ? 0 : 1) << e.name;
    EXPECT_EQ(e.flags & 0x0008, 0) << e.name << ": the check byte must be the CRC's";
    // Each encrypted file carries at least the 12-byte encryption header ahead of its data.
    if (!folder) EXPECT_GE(e.packed, 12u) << e.name;
  }
}

TEST_F(MksfxTest, EncryptionHeadersComeFromARandomSource) {
  WriteBytes(dir + "/same.txt", "the same bytes every time");
  std::string headers[2];
  for (int i = 0; i < 2; ++i) {
    std::string out = dir + "/run" + std::to_string(i) + ".exe";
    ASSERT_EQ(Run("--password pw --stub " + Quote(stub) + " -o " + Quote(out) + " " + Quote(dir + "/same.txt")).status, 0);
    std::string combined = ReadBytes(out);
    // The first entry's data lies behind the option header, the 30 fixed bytes and the name, whose
    // length sits at offset 26 of the local header; no extra field is counted.
    size_t data = StubSize + U16(combined, StubSize + 6) + 30 + U16(combined, StubSize + U16(combined, StubSize + 6) + 26);
    headers[i] = combined.substr(data, 12);
  }
  // The same input and password give different 12 bytes, so the header is not derived from the
  // input alone.
  EXPECT_NE(headers[0], headers[1]);
}

// ---- refused inputs ------------------------------------------------------------------

struct BadRow {
  const char* label;
  std::function<std::string(const std::string& dir)> setup;  // answers the arguments
  const char* error;                                          // part of the one error line
};

void PrintTo(const BadRow& row, std::ostream* os) { *os << row.error; }

class BadInput : public MksfxTest, public ::testing::WithParamInterface<BadRow> {};

TEST_P(BadInput, OneErrorLineAndNoOutput) {
  const BadRow& row = GetParam();
  std::string args = row.setup(dir);
  std::string out = dir + "/out/bad.exe";
  fs::create_directories(dir + "/out");
  // An output path is added unless the row gave its own -o, at the start or between other
  // arguments.
  if (args.find(" -o ") == std::string::npos && args.rfind("-o ", 0) != 0) args = "-o " + Quote(out) + " " + args;
  Result r = Run("--stub " + Quote(stub) + " " + args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("mksfx: error: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(row.error), std::string::npos) << r.err;
  // A refused run must leave nothing in the output folder.
  EXPECT_TRUE(fs::is_empty(dir + "/out")) << "something was left behind";
}

// A one-entry stored archive with the given name; returns the path already quoted for the
// arguments.
std::string ZipWith(const std::string& dir, const std::string& name) {
  ZipEntrySpec e;
  e.name = name;
  e.data = "data";
  WriteBytes(dir + "/in.zip", BuildZip({e}));
  return Quote(dir + "/in.zip");
}

// One stored entry, then a ZIP64 end record and its locator before the end
// record, whose fields say "look in the ZIP64 record".
std::string Zip64Archive() {
  ZipEntrySpec e;
  e.name = "big.txt";
  e.data = "x";
  std::string zip = BuildZip({e});
  // BuildZip writes no comment here, so its end record is the last 22 bytes; it is cut off and
  // rebuilt behind the ZIP64 records.
  std::string end = zip.substr(zip.size() - 22);
  zip.resize(zip.size() - 22);
  // The central directory's size and offset, read from the end record at offsets 12 and 16.
  uint32_t cdSize = U32(end, 12), cdOffset = U32(end, 16);
  std::string zip64 = Le(0x06064B50, 4)   // ZIP64 end record
                      + Le(44, 8)         // its size after this field
                      + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4)
                      + Le(1, 8) + Le(1, 8)  // entries on this disk, in all
                      + Le(cdSize, 8) + Le(cdOffset, 8);
  // The locator: disk 0, the ZIP64 record's offset, which is the archive's length once the end
  // record was cut, and 1 disk in all.
  std::string locator = Le(0x07064B50, 4) + Le(0, 4) + Le(zip.size(), 8) + Le(1, 4);
  // Entry counts and directory size and offset are set to their all-ones values, so the real ones
  // must come from the ZIP64 record.
  std::string end64 = Le(0x06054B50, 4) + Le(0, 2) + Le(0, 2) + Le(0xFFFF, 2) + Le(0xFFFF, 2) +
                      Le(0xFFFFFFFF, 4) + Le(0xFFFFFFFF, 4) + Le(0, 2);
  return zip + zip64 + locator + end64;
}

// A stored entry said to be 4 GiB less 100 bytes long, the bytes a hole of a sparse file.
std::string HugeZip(const std::string& dir) {
  uint32_t big = 0xFFFFFF9Cu;
  std::string name = "huge.bin";
  std::string local = Le(0x04034B50, 4) + Le(10, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(0, 4) + Le(big, 4) +
                      Le(big, 4) + Le(name.size(), 2) + Le(0, 2) + name;
  std::string central = Le(0x02014B50, 4) + Le(10, 2) + Le(10, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(0, 4) +
                        Le(big, 4) + Le(big, 4) + Le(name.size(), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                        Le(0, 4) + Le(0, 4) + name;
  // 38 bytes of local header plus the stated data size: still below 4 GiB, so the offset fits the
  // 4-byte field, yet with the stub in front the output would reach 4 GiB.
  uint64_t cdOffset = local.size() + uint64_t(big);
  std::string end = Le(0x06054B50, 4) + Le(0, 2) + Le(0, 2) + Le(1, 2) + Le(1, 2) + Le(central.size(), 4) +
                    Le(cdOffset, 4) + Le(0, 2);
  std::string path = dir + "/huge.zip";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(local.data(), 1, local.size(), f);
  // The seek leaves the entry's data unwritten; only the central record and the end record follow
  // it.
  fseeko(f, static_cast<off_t>(cdOffset), SEEK_SET);
  std::fwrite(central.data(), 1, central.size(), f);
  std::fwrite(end.data(), 1, end.size(), f);
  std::fclose(f);
  return Quote(path);
}

std::string AFile(const std::string& dir) {
  WriteBytes(dir + "/a.txt", "a");
  return Quote(dir + "/a.txt");
}

// A stub made from StubImage() with bytes patched ("OFFSET:HEX BYTES": the
// PE header lies at 0x80, the optional header at 0x98, the section table at
// 0x178) and its length changed by `grow`.
std::string BadStub(const std::string& dir, const std::string& patch, int grow = 0) {
  std::string image = StubImage();
  if (!patch.empty()) {
    // "86:FF00" writes FF 00 at 0x86; the digits are read two at a time, and a single digit left
    // over at the end is ignored.
    size_t at = std::stoul(patch.substr(0, patch.find(':')), nullptr, 16);
    for (size_t i = patch.find(':') + 1; i + 1 < patch.size(); i += 2)
      image[at++] = static_cast<char>(std::stoul(patch.substr(i, 2), nullptr, 16));
  }
  // grow may be negative: -1 cuts off the last byte.
  image.resize(image.size() + grow, '\0');
  WriteBytes(dir + "/bad-stub.exe", image);
  return "--stub " + Quote(dir + "/bad-stub.exe") + " " + AFile(dir);
}

std::string IconArgs(const std::string& dir) {
  // A valid one-image icon, so a row's failure comes from the stub and not from the icon.
  WriteBytes(dir + "/app.ico", iconfixture::IcoFile({iconfixture::BitmapIcon(32, 32, 0xFF)}));
  return "--icon " + Quote(dir + "/app.ico") + " ";
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::Values(
    BadRow{"CaptionTooLong", [](const std::string& d) { return "--caption " + std::string(256, 'c') + " " + AFile(d); },
           "caption is 256 bytes"},
    BadRow{"DefaultFolderTooLong",
           [](const std::string& d) { return "--default-folder " + std::string(256, 'd') + " " + AFile(d); },
           "default folder is 256 bytes"},
    BadRow{"RunTooLong", [](const std::string& d) { return "--run " + std::string(300, 'r') + " " + AFile(d); },
           "run command is 300 bytes"},
    BadRow{"StartMessageAndKindTooLong",
           [](const std::string& d) {
             // 255 bytes of text plus the kind byte make 256, one more than fits.
             return "--start-message " + std::string(255, 'm') + " --start-message-kind yesno " + AFile(d);
           },
           "start message with its kind byte is 256 bytes"},
    BadRow{"KindWithoutMessage", [](const std::string& d) { return "--start-message-kind yesno " + AFile(d); },
           "--start-message-kind needs --start-message"},
    BadRow{"NotAZip",
           [](const std::string& d) {
             // Plain text holds no end record anywhere.
             WriteBytes(d + "/in.zip", "this is plain text, not an archive at all");
             return Quote(d + "/in.zip");
           },
           "not a ZIP archive"},
    BadRow{"BytesAfterTheEndRecord",
           [](const std::string& d) {
             ZipEntrySpec e;
             e.name = "a";
             // Four bytes behind the end record, so no end record ends the file.
             WriteBytes(d + "/in.zip", BuildZip({e}) + "junk");
             return Quote(d + "/in.zip");
           },
           "bytes follow the archive's end record"},
    BadRow{"Zip64",
           [](const std::string& d) {
             WriteBytes(d + "/in.zip", Zip64Archive());
             return Quote(d + "/in.zip");
           },
           "ZIP64"},
    BadRow{"ResultOf4GiB", [](const std::string& d) { return HugeZip(d); }, "4 GiB or more"},
    BadRow{"FileOf4GiB",
           [](const std::string& d) {
             FILE* f = std::fopen((d + "/huge.bin").c_str(), "wb");
             // Seeks to 4 GiB and writes one byte, making the file 4 GiB and one byte long.
             fseeko(f, static_cast<off_t>(0x100000000ll), SEEK_SET);
             std::fputc(0, f);
             std::fclose(f);
             return Quote(d + "/huge.bin");
           },
           "4 GiB or more"},
    BadRow{"EmptyArchive",
           [](const std::string& d) {
             WriteBytes(d + "/in.zip", BuildZip({}));
             return Quote(d + "/in.zip");
           },
           "holds no entries"},
    BadRow{"DotDot", [](const std::string& d) { return ZipWith(d, "../evil.txt"); }, "'..'"},
    BadRow{"DotDotInside", [](const std::string& d) { return ZipWith(d, "a/b/../../../evil.txt"); }, "'..'"},
    BadRow{"DotDotBackslash", [](const std::string& d) { return ZipWith(d, "a\\..\\..\\evil.txt"); }, "'..'"},
    BadRow{"DotDotAlone", [](const std::string& d) { return ZipWith(d, ".."); }, "'..'"},
    BadRow{"AbsoluteSlash", [](const std::string& d) { return ZipWith(d, "/etc/evil"); }, "absolute name"},
    BadRow{"AbsoluteBackslash", [](const std::string& d) { return ZipWith(d, "\\Windows\\evil.dll"); },
           "absolute name"},
    BadRow{"Unc", [](const std::string& d) { return ZipWith(d, "\\\\server\\share\\evil"); }, "absolute name"},
    BadRow{"UncSlashes", [](const std::string& d) { return ZipWith(d, "//server/share/evil"); }, "absolute name"},
    BadRow{"DriveRooted", [](const std::string& d) { return ZipWith(d, "C:\\evil.txt"); }, "':'"},
    BadRow{"DriveRelative", [](const std::string& d) { return ZipWith(d, "c:evil.txt"); }, "':'"},
    BadRow{"ColonInside", [](const std::string& d) { return ZipWith(d, "docs/file.txt:stream"); }, "':'"},
    BadRow{"DeviceName", [](const std::string& d) { return ZipWith(d, "NUL"); }, "'NUL' is a device name"},
    BadRow{"DeviceNameWithExtension", [](const std::string& d) { return ZipWith(d, "src/aux.c"); },
           "'aux.c' is a device name"},
    BadRow{"DeviceSuperscript", [](const std::string& d) { return ZipWith(d, "lpt\u00b2.log"); },
           "'lpt\u00b2.log' is a device name"},
    BadRow{"DeviceFolder", [](const std::string& d) { return ZipWith(d, "docs/Com1 ./x.txt"); },
           "'Com1 .' is a device name"},
    BadRow{"DeviceNameInTree",
           [](const std::string& d) {
             fs::create_directories(d + "/tree");
             WriteBytes(d + "/tree/lpt9.log", "x");
             return Quote(d + "/tree");
           },
           "'lpt9.log' is a device name"},
    BadRow{"EmptyName", [](const std::string& d) { return ZipWith(d, ""); }, "empty name"},
    BadRow{"NameOf258Bytes", [](const std::string& d) { return ZipWith(d, std::string(258, 'n')); },
           "name of 258 bytes"},
    BadRow{"CaptionNotUtf8", [](const std::string& d) { return "--caption \"$(printf 'caf\\351')\" " + AFile(d); },
           "caption is not valid UTF-8"},
    BadRow{"NameOf258Characters",
           [](const std::string& d) {
             ZipEntrySpec e;
             for (int i = 0; i < 258; ++i) e.name += "α";  // 516 bytes, which the buffer holds
             e.extraFlags = 0x0800;
             WriteBytes(d + "/in.zip", BuildZip({e}));
             return Quote(d + "/in.zip");
           },
           "name of 258 characters"},
    BadRow{"MarkedUtf8ThatIsNot",
           [](const std::string& d) {
             ZipEntrySpec e;
             // Bit 11 says UTF-8, but the byte 0xFF never occurs in UTF-8.
             e.name = "bad\xff.txt";
             e.extraFlags = 0x0800;
             WriteBytes(d + "/in.zip", BuildZip({e}));
             return Quote(d + "/in.zip");
           },
           "not valid UTF-8"},
    BadRow{"UnicodePathLeadsOut",
           [](const std::string& d) {
             ZipEntrySpec e;
             e.name = "ok.txt";
             // The CRC matches the header name, so the stub would use the field's "../evil.txt";
             // mksfx checks that name and refuses it.
             e.extra = std::string("\x75\x70\x10\x00\x01", 5) + Le(ReferenceCrc32("ok.txt"), 4) + "../evil.txt";
             WriteBytes(d + "/in.zip", BuildZip({e}));
             return Quote(d + "/in.zip");
           },
           "'..'"},
    // The stub takes a Unicode Path field only when its CRC-32 is the header
    // name's; a stale one must not hide the name the stub will use.
    BadRow{"UnicodePathWithStaleCrcHidesNothing",
           [](const std::string& d) {
             ZipEntrySpec e;
             e.name = "../evil.txt";
             // Size 0x0D is 1 + 4 + the 8 bytes of "fine.txt"; the CRC is that of fine.txt rather
             // than of the header name, so the stub keeps "../evil.txt", which mksfx must refuse.
             e.extra = std::string("\x75\x70\x0D\x00\x01", 5) + Le(ReferenceCrc32("fine.txt"), 4) + "fine.txt";
             WriteBytes(d + "/in.zip", BuildZip({e}));
             return Quote(d + "/in.zip");
           },
           "'..'"},
    BadRow{"NulInName", [](const std::string& d) { return ZipWith(d, std::string("ok.txt\0/../x", 12)); }, "NUL"},
    BadRow{"LocalNameDiffers",
           [](const std::string& d) {
             ZipEntrySpec e;
             e.name = "../evil.txt";
             std::string zip = BuildZip({e});
             // The central directory names it "..-evil.txt"; the local header, which the stub reads, does not.
             size_t central = zip.find(std::string("PK\x01\x02", 4));
             // Offset 46 is the start of the central record's name; its third byte, '/', becomes
             // '-'.
             zip[central + 46 + 2] = '-';
             WriteBytes(d + "/in.zip", zip);
             return Quote(d + "/in.zip");
           },
           "the local header names it"},
    BadRow{"UnsafeFileNameInTree",
           [](const std::string& d) {
             fs::create_directories(d + "/tree");
             WriteBytes(d + "/tree/..\\..\\evil.txt", "x");
             return Quote(d + "/tree");
           },
           "'..'"},
    BadRow{"ColonInTree",
           [](const std::string& d) {
             fs::create_directories(d + "/tree");
             WriteBytes(d + "/tree/a:b", "x");
             return Quote(d + "/tree");
           },
           "':'"},
    BadRow{"UnknownMethodAfterAGoodEntry",
           [](const std::string& d) {
             ZipEntrySpec good, odd;
             good.name = "good.txt";
             good.data = "fine";
             odd.name = "odd.bin";
             odd.data = "xyz";
             odd.methodField = 12;
             WriteBytes(d + "/in.zip", BuildZip({good, odd}));
             return Quote(d + "/in.zip");
           },
           "entry \"odd.bin\": compression method 12 (bzip2)"},
    BadRow{"StrongEncryptionFlag",
           [](const std::string& d) {
             ZipEntrySpec e;
             e.name = "strong.bin";
             e.data = "x";
             e.password = "pw";
             e.extraFlags = 0x0040;
             WriteBytes(d + "/in.zip", BuildZip({e}));
             return Quote(d + "/in.zip");
           },
           "strong encryption (flag bit 6)"},
    BadRow{"EncryptedCentralDirectoryFlag",
           [](const std::string& d) {
             ZipEntrySpec e;
             e.name = "masked.bin";
             e.extraFlags = 0x2000;
             WriteBytes(d + "/in.zip", BuildZip({e}));
             return Quote(d + "/in.zip");
           },
           "encrypted central directory (flag bit 13)"},
    BadRow{"PatchedDataFlag",
           [](const std::string& d) {
             ZipEntrySpec e;
             e.name = "patch.bin";
             e.method = 8;
             e.data = "patch";
             e.extraFlags = 0x0020;
             WriteBytes(d + "/in.zip", BuildZip({e}));
             return Quote(d + "/in.zip");
           },
           "patched data (flag bit 5)"},
    BadRow{"MissingInput", [](const std::string& d) { return Quote(d + "/nothing-here"); }, "cannot find"},
    BadRow{"ZipAmongOthers",
           [](const std::string& d) { return ZipWith(d, "a.txt") + " " + AFile(d); },
           "must be the only input"},
    BadRow{"PasswordOnAZip", [](const std::string& d) { return "--password x " + ZipWith(d, "a.txt"); },
           "only what mksfx zips"},
    BadRow{"EmptyPassword", [](const std::string& d) { return "--password '' " + AFile(d); }, "--password is empty"},
    BadRow{"PasswordTooLongToType",
           [](const std::string& d) { return "--password " + std::string(80, 'p') + " " + AFile(d); },
           "at most 79"},
    BadRow{"UnwritableOutput",
           [](const std::string& d) { return "-o " + Quote(d + "/no/such/folder/x.exe") + " " + AFile(d); },
           "cannot write"},
    // The stub's PE header, which says where its image ends: the header goes there.
    BadRow{"StubWithBytesAppended", [](const std::string& d) { return BadStub(d, "", 8); },
           "is 41992 bytes, but its image ends at 41984 (section .text)"},
    BadRow{"StubCutShort", [](const std::string& d) { return BadStub(d, "", -1); },
           "section .text says its data lies at 512 to 41984, outside the file's 41983 bytes"},
    BadRow{"StubPeHeaderPastTheFirstPage", [](const std::string& d) { return BadStub(d, "3C:E80F0000"); },
           "its PE header at 4072 does not lie in the first 4096 bytes, where the stub reads it"},
    BadRow{"StubPeHeaderFarAway", [](const std::string& d) { return BadStub(d, "3C:F0FFFF7F"); },
           "its PE header at 2147483632 does not lie in the first 4096 bytes"},
    BadRow{"StubWithoutPeSignature", [](const std::string& d) { return BadStub(d, "80:4E45"); },
           "no \"PE\" signature at 128"},
    BadRow{"StubWithoutSections", [](const std::string& d) { return BadStub(d, "86:0000"); }, "names 0 sections"},
    BadRow{"StubWithTooManySections", [](const std::string& d) { return BadStub(d, "86:FF00"); },
           "names 255 sections"},
    BadRow{"StubSectionTablePastTheFirstPage", [](const std::string& d) { return BadStub(d, "94:F00F"); },
           "its section table runs past the first 4096 bytes"},
    BadRow{"StubOptionalHeaderWithoutCertificateEntry", [](const std::string& d) { return BadStub(d, "94:6000"); },
           "its optional header of 96 bytes ends before the certificate table's entry"},
    BadRow{"StubOfNeitherPe32NorPe32Plus", [](const std::string& d) { return BadStub(d, "98:0701"); },
           "neither PE32 nor PE32+"},
    BadRow{"StubWithSectionBeforeItsHeaders", [](const std::string& d) { return BadStub(d, "18C:10000000"); },
           "section .text says its data lies at 16 to"},
    BadRow{"StubThatIsSigned", [](const std::string& d) { return BadStub(d, "118:00A4000008000000", 8); },
           "carries a code signature"},
    BadRow{"StubNotAProgram",
           [](const std::string& d) {
             // 41984 bytes of text, the length of the test stub, so only the content is wrong.
             WriteBytes(d + "/text.exe", std::string(41984, 'x'));
             return "--stub " + Quote(d + "/text.exe") + " " + AFile(d);
           },
           "not a Windows program"},
    BadRow{"IconWithoutResourceSection", [](const std::string& d) { return IconArgs(d) + BadStub(d, ""); },
           "has no resource section"},
    // --icon, --version-info, --elevation.
    BadRow{"IconMissing", [](const std::string& d) { return "--icon " + Quote(d + "/none.ico") + " " + AFile(d); },
           "cannot read the icon"},
    BadRow{"IconThatIsNot",
           [](const std::string& d) {
             WriteBytes(d + "/app.ico", "\x89PNG\r\n\x1A\n not an icon");
             return "--icon " + Quote(d + "/app.ico") + " " + AFile(d);
           },
           "is not an icon (.ico) file"},
    BadRow{"IconDirectoryCutShort",
           [](const std::string& d) {
             // An icon directory that counts 2 images but has only 20 bytes behind its 6-byte
             // head, fewer than the 32 two entries need.
             WriteBytes(d + "/app.ico", std::string("\0\0\1\0\2\0", 6) + std::string(20, '\0'));
             return "--icon " + Quote(d + "/app.ico") + " " + AFile(d);
           },
           "its directory of 2 images runs past its end"},
    BadRow{"IconImagePastItsEnd",
           [](const std::string& d) {
             std::string ico = iconfixture::IcoFile({iconfixture::BitmapIcon(32, 32, 0xFF)});
             // One byte short, so the image's stated size reaches past the end of the file.
             WriteBytes(d + "/app.ico", ico.substr(0, ico.size() - 1));
             return "--icon " + Quote(d + "/app.ico") + " " + AFile(d);
           },
           "image 1 lies outside the file"},
    BadRow{"IconImageNeitherPngNorBitmap",
           [](const std::string& d) {
             iconfixture::IcoImage image = iconfixture::BitmapIcon(32, 32, 0xFF);
             image.data[14] = 3;  // 3 bits per pixel
             WriteBytes(d + "/app.ico", iconfixture::IcoFile({image}));
             return "--icon " + Quote(d + "/app.ico") + " " + AFile(d);
           },
           "image 1 is neither a PNG nor a bitmap"},
    BadRow{"IconWithNoUsableImage",
           [](const std::string& d) {
             // Neither 8 nor 512 pixels lies within the 16 to 256 allowed.
             WriteBytes(d + "/app.ico", iconfixture::IcoFile({iconfixture::BitmapIcon(8, 32, 0xFF),
                                                              iconfixture::PngIcon(512, 0xFF)}));
             return "--icon " + Quote(d + "/app.ico") + " " + AFile(d);
           },
           "has no image of 16 to 256 pixels"},
    BadRow{"VersionTextTooLong",
           [](const std::string& d) { return "--version-info ProductName=" + std::string(256, 'n') + " " + AFile(d); },
           "--version-info ProductName is 256 characters long; at most 255"},
    BadRow{"VersionTextTooLongInUtf16",
           [](const std::string& d) {
             std::string emoji;
             for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";  // two UTF-16 units each
             return "--version-info 'CompanyName=" + emoji + "' " + AFile(d);
           },
           "is 256 characters long"},
    BadRow{"VersionTextEmpty", [](const std::string& d) { return "--version-info CompanyName= " + AFile(d); },
           "--version-info CompanyName has no text"},
    BadRow{"VersionTextNotUtf8",
           [](const std::string& d) { return "--version-info \"FileDescription=$(printf 'caf\\351')\" " + AFile(d); },
           "not valid UTF-8"},
    BadRow{"VersionNotANumber", [](const std::string& d) { return "--version-info FileVersion=1.2-beta " + AFile(d); },
           "FileVersion=1.2-beta is not a version number"},
    BadRow{"VersionOfFiveNumbers",
           [](const std::string& d) { return "--version-info ProductVersion=1.2.3.4.5 " + AFile(d); },
           "is not a version number"},
    BadRow{"VersionNumberTooLarge",
           [](const std::string& d) { return "--version-info FileVersion=1.65536 " + AFile(d); },
           "is not a version number"},
    BadRow{"VersionWithAnEmptyNumber",
           [](const std::string& d) { return "--version-info FileVersion=1..2 " + AFile(d); },
           "is not a version number"},
    BadRow{"VersionKeyUnknown", [](const std::string& d) { return "--version-info Colour=red " + AFile(d); },
           "unknown key \"Colour\"; the keys are ProductName, ProductVersion"},
    BadRow{"VersionWithoutEquals", [](const std::string& d) { return "--version-info ProductName " + AFile(d); },
           "takes KEY=VALUE"},
    BadRow{"VersionKeyTwice",
           [](const std::string& d) { return "--version-info ProductName=a --version-info productname=b " + AFile(d); },
           "--version-info ProductName is given twice"},
    BadRow{"ElevationUnknown", [](const std::string& d) { return "--elevation admin " + AFile(d); },
           "--elevation is asInvoker, highestAvailable or requireAdministrator, not admin"},
    BadRow{"UnknownOption", [](const std::string& d) { return "--colour red " + AFile(d); }, "unknown option"},
    BadRow{"TemporaryWithoutRun", [](const std::string& d) { return "--temporary " + AFile(d); },
           "--temporary needs --run"},
    BadRow{"TemporaryWithEmptyRun", [](const std::string& d) { return "--temporary --run '' " + AFile(d); },
           "--temporary needs --run"},
    BadRow{"TemporaryWithAFolder",
           [](const std::string& d) { return "--temporary --run go --default-folder 'C:\\Tools' " + AFile(d); },
           "--default-folder can only be \"><\" there, not \"C:\\Tools\""},
    BadRow{"TemporaryWithAnEmptyFolder",
           [](const std::string& d) { return "--default-folder '' --temporary --run go " + AFile(d); },
           "--default-folder can only be \"><\" there, not \"\""},
    BadRow{"ContentsOfAFile", [](const std::string& d) { return "--contents-of " + AFile(d); },
           "is not a folder: only a folder has contents"},
    BadRow{"FileWithASlash", [](const std::string& d) { return AFile(d) + "/"; }, "cannot find"},
    BadRow{"EverythingExcluded", [](const std::string& d) { return "--exclude '*' " + AFile(d); },
           "nothing to store (every entry excluded)"},
    BadRow{"EmptyExclude", [](const std::string& d) { return "--exclude '' " + AFile(d); },
           "--exclude needs a pattern"},
    BadRow{"LevelTooHigh", [](const std::string& d) { return "--level 13 " + AFile(d); },
           "--level is 0 to 12 or best, not 13"},
    BadRow{"LevelNotANumber", [](const std::string& d) { return "--level fast " + AFile(d); },
           "--level is 0 to 12 or best, not fast"},
    BadRow{"LevelWithAZip", [](const std::string& d) { return "--level 9 " + ZipWith(d, "a.txt"); },
           "--level applies to what mksfx zips itself"},
    BadRow{"ExcludeWithAZip", [](const std::string& d) { return "--exclude '*.txt' " + ZipWith(d, "a.txt"); },
           "--exclude applies to what mksfx zips itself"}),
    [](const ::testing::TestParamInfo<BadRow>& info) { return std::string(info.param.label); });

TEST_F(MksfxTest, FailureKeepsAnOlderOutputUntouched) {
  WriteBytes(dir + "/old.exe", "the previous build");
  // The entry named ../x is refused, so the run fails after being given an existing output path.
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/old.exe") + " " + ZipWith(dir, "../x"));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(ReadBytes(dir + "/old.exe"), "the previous build");
  // No file with ".tmp" in its name may be left in the test folder.
  for (auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// ---- ready for signing ---------------------------------------------------------------

// A signer pads the file to a multiple of 8 bytes before it appends its
// certificate table; mksfx does that already, by growing the ZIP comment, so
// that the archive still ends exactly where the table will begin.
TEST_F(MksfxTest, OutputIsAMultipleOf8Bytes) {
  // Eight input sizes give every remainder mod 8, once as a file mksfx zips and once as a ZIP
  // whose comment is n bytes long.
  for (size_t n = 0; n < 8; ++n) {
    for (bool fromZip : {false, true}) {
      std::string input = dir + "/in" + std::to_string(n);
      if (fromZip) {
        ZipEntrySpec e;
        e.name = "a.txt";
        e.data = "data";
        WriteBytes(input + ".zip", BuildZip({e}, std::string(n, 'c')));
        input += ".zip";
      } else {
        WriteBytes(input, std::string(n, 'x'));
      }
      std::string out = dir + "/out.exe";
      Result r = Run("--stub " + Quote(stub) + " -o " + Quote(out) + " " + Quote(input));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ReadBytes(out).size() % 8, 0u) << n << (fromZip ? " zip" : " file");
      // Reset between runs, since StubParse works on globals the previous run left set.
      SfxResetGlobals();
      StandinReset();
      EXPECT_EQ(StubParse(out), -1) << n;
      EXPECT_TRUE(ArchiveSizeOk) << n;
      // unzip is optional here; the length and the stub's check do not need it.
      if (HaveTool("unzip")) EXPECT_EQ(RunTool("unzip -tq " + Quote(out)).status, 0) << n;
    }
  }
  // A comment that cannot grow: left as it is, with a warning.
  ZipEntrySpec e;
  e.name = "a.txt";
  // 0xFFFF is the largest comment its 2-byte length can state, so no padding can be added.
  WriteBytes(dir + "/full.zip", BuildZip({e}, std::string(0xFFFF, 'c')));
  Result r = Run("--stub " + Quote(stub) + " -o " + Quote(dir + "/full.exe") + " " + Quote(dir + "/full.zip"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mksfx: warning: the archive comment is too long to pad"), std::string::npos) << r.err;
  // The comment is left as it is, so the length stays off a multiple of 8.
  EXPECT_NE(ReadBytes(dir + "/full.exe").size() % 8, 0u);
}

// Signed as a user would, with osslsigncode and a certificate of our own:
// the file from either stub, signed once or twice (nested), verifies, stays
// a ZIP for unzip and 7-Zip, passes the stub's size check, and --inspect
// shows the table. Changed afterwards, it fails the check.
TEST_F(MksfxTest, SignedFilesPassAndChangedOnesFail) {
  if (!HaveTool("osslsigncode") || !HaveTool("openssl") || !HaveTool("unzip") || !HaveTool("7zz"))
    GTEST_SKIP() << "osslsigncode, openssl, unzip or 7zz missing";
  if (!StubImagesBuilt()) GTEST_SKIP() << StubImagesMissing;
  // A self-signed certificate and key, made in the test folder for this run only.
  Result made = RunTool("cd " + Quote(dir) + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem "
                        "-out cert.pem -days 2 -subj '/CN=Tessil test signer'");
  ASSERT_EQ(made.status, 0) << made.err;
  // The common start of both signing commands; -n sets the program name in the signature.
  const std::string sign = "osslsigncode sign -certs " + Quote(dir + "/cert.pem") + " -key " + Quote(dir + "/key.pem") +
                           " -n Setup ";
  std::string tree = MakeTree();

  struct Change {
    const char* what;
    // Each change takes the once-signed file and the offset where its certificate table begins.
    std::function<std::string(const std::string& signedFile, uint32_t tableAt)> make;
  };
  const Change changes[] = {
      {"one byte appended", [](const std::string& f, uint32_t) { return f + "!"; }},
      {"one byte cut off", [](const std::string& f, uint32_t) { return f.substr(0, f.size() - 1); }},
      {"cut where the table begins", [](const std::string& f, uint32_t at) { return f.substr(0, at); }},
      {"entry moved 8 bytes into the archive",
       [](const std::string& f, uint32_t at) {
         std::string g = f;
         // The certificate table's directory entry: the PE header offset sits at 0x3C, the
         // optional header 24 bytes behind it, its data directories 96 bytes in for PE32 (magic
         // 0x10B) or 112 for PE32+, and the entry 32 bytes further, the fifth of 8 bytes each.
         uint32_t entry = U32(f, 0x3C) + 24 + (U16(f, U32(f, 0x3C) + 24) == 0x10B ? 96 : 112) + 32;
         // The table now claims to start 8 bytes earlier and be 8 bytes longer, so it still ends
         // at the file's end but covers the archive's last bytes.
         uint32_t offset = at - 8, size = U32(f, entry + 4) + 8;
         for (int i = 0; i < 4; ++i) {
           g[entry + i] = static_cast<char>(offset >> (8 * i));
           g[entry + 4 + i] = static_cast<char>(size >> (8 * i));
         }
         return g;
       }},
  };

  for (const char* which : {"32", "64"}) {
    std::string plain = dir + "/plain" + which + ".exe", once = dir + "/once" + which + ".exe",
                twice = dir + "/twice" + which + ".exe";
    Result r = Run(std::string(which[0] == '6' ? "--stub64 " : "") + "-o " + Quote(plain) + " " + Quote(tree));
    ASSERT_EQ(r.status, 0) << r.err;
    Result s1 = RunTool(sign + "-in " + Quote(plain) + " -out " + Quote(once));
    ASSERT_EQ(s1.status, 0) << s1.out << s1.err;
    Result s2 = RunTool(sign + "-nest -in " + Quote(once) + " -out " + Quote(twice));
    ASSERT_EQ(s2.status, 0) << s2.out << s2.err;
    const uint32_t tableAt = static_cast<uint32_t>(ReadBytes(plain).size());  // no padding was needed

    for (const std::string& file : {once, twice}) {
      std::string label = fs::path(file).filename().string();
      Result verify = RunTool("osslsigncode verify -CAfile " + Quote(dir + "/cert.pem") + " -in " + Quote(file));
      EXPECT_EQ(verify.status, 0) << label << verify.out << verify.err;
      EXPECT_NE(verify.out.find(file == twice ? "Number of verified signatures: 2" : "Number of verified signatures: 1"),
                std::string::npos) << label << verify.out;
      EXPECT_EQ(RunTool("unzip -tq " + Quote(file)).status, 0) << label;
      Result seven = RunTool("7zz t " + Quote(file));
      EXPECT_EQ(seven.status, 0) << label << seven.out;
      EXPECT_EQ(seven.err, "") << label;
      SfxResetGlobals();
      StandinReset();
      EXPECT_EQ(StubParse(file), -1) << label;
      EXPECT_TRUE(ArchiveSizeOk) << label;
      Result inspect = Run("--inspect " + Quote(file));
      EXPECT_EQ(inspect.status, 0) << label << inspect.out;
      // The table runs from tableAt to the end of the file; the nested signature lies within the
      // same table, so only its size differs between once and twice.
      uint32_t size = static_cast<uint32_t>(ReadBytes(file).size()) - tableAt;
      EXPECT_NE(inspect.out.find("code signature: certificate table of " + std::to_string(size) + " bytes at " +
                                 std::to_string(tableAt) + "\n"),
                std::string::npos) << label << inspect.out;
      EXPECT_NE(inspect.out.find("ending where the certificate table begins)\n"), std::string::npos) << inspect.out;
    }

    for (const Change& change : changes) {
      std::string label = std::string(which) + "-bit stub, " + change.what;
      std::string changed = dir + "/changed.exe";
      WriteBytes(changed, change.make(ReadBytes(once), tableAt));
      SfxResetGlobals();
      StandinReset();
      // Each change must make the stub's size check fail, with the bad-size message and the
      // unreadable-archive exit code.
      EXPECT_EQ(StubParse(changed), ExitArchiveUnreadable) << label;
      ASSERT_EQ(StandinMessageBoxes().size(), 1u) << label;
      EXPECT_EQ(StandinMessageBoxes()[0].text, SFX_MSG_BAD_SIZE) << label;
      Result inspect = Run("--inspect " + Quote(changed));
      EXPECT_NE(inspect.status, 0) << label;
      EXPECT_NE(inspect.out.find("size check: fails"), std::string::npos) << label << inspect.out;
    }
  }
}

// ---- --inspect ---------------------------------------------------------------------

TEST_F(MksfxTest, InspectShowsWhatTheStubWillSee) {
  SfxHeaderSpec h;
  // 0x09 is the run-checkbox bit 01 and the overwrite bit 08, as in the HeaderBytes table.
  h.flags = 0x09;
  h.caption = "Demo";
  // A leading byte 1 is the okcancel kind, as in the HeaderBytes table.
  h.startMessage = "\x01Ready?";
  ZipEntrySpec a, b, c;
  a.name = "a.txt";
  a.data = "abc";
  b.name = "b/c.txt";
  b.data = "";
  b.dataDescriptor = true;
  c.name = "c.txt";
  c.data = "xy";
  c.password = "pw";
  std::string file = dir + "/known.exe";
  WriteBytes(file, BuildCombined(h, {a, b, c}));
  // Header: 8 fixed + (1+4) caption + 1 + 1 + (1+7) message = 23 bytes; archive at 41984 + 23 = 42007.
  // a.txt: 30 + 5 + 3 = 38 bytes -> b/c.txt at 42045, local sizes zero (descriptor),
  // 30 + 7 + 0 = 37 -> 42082: the 16-byte descriptor, stepped over -> c.txt at 42098,
  // 30 + 5 + 12 + 2 = 49 -> central directory at 42147.
  // Central records: 51 + 53 + 51 = 155 bytes -> end record at 42302, file of 42324 bytes.
  const std::string expected =
      "file: " + file + ", 42324 bytes\n"
      "stub: image ends at 41984 (section .text)\n"
      "resources: none\n"
      "signature: MPV\n"
      "option byte: 0x09\n"
      "  show run checkbox: yes\n"
      "  keep pending on retry: no\n"
      "  hide overwrite choice: no\n"
      "  overwrite: overwrite (501)\n"
      "  size check: on\n"
      "  auto extract: no\n"
      "  finished message: yes\n"
      "reserved: 0\n"
      "header size: 23\n"
      "caption: \"Demo\"\n"
      "default folder: (none)\n"
      "run: (none)\n"
      "start message: okcancel \"Ready?\"\n"
      "extra record: none\n"
      "archive start: 42007\n"
      "entries as the stub walks them:\n"
      "      offset method     packed       size  enc  name\n"
      "       42007      0          3          3   no  \"a.txt\"\n"
      "       42045      0          0          0   no  \"b/c.txt\"\n"
      "       42098      0         14          2  yes  \"c.txt\"\n"
      "walk ends at 42147: central directory\n"
      "entries: 3\n"
      "code signature: none\n"
      "size check: passes (end record at 42302, comment of 0 bytes, ending at the end of the file)\n";
  // c.txt shows 14 packed bytes for 2 of data because the 12-byte encryption header comes first.
  Result r = Run("--inspect " + Quote(file));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);

  // With one byte more no end record ends at the end of the file, so the check fails and --inspect
  // exits nonzero.
  WriteBytes(file, ReadBytes(file) + "!");
  r = Run("--inspect " + Quote(file));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("size check: fails: no end record ends exactly at the end of the file"), std::string::npos)
      << r.out;
}

// A refused name and an unsupported method are each reported under their entry, and both runs exit
// nonzero.
TEST_F(MksfxTest, InspectNamesRefusedEntries) {
  ZipEntrySpec e;
  e.name = "..\\up.txt";
  std::string file = dir + "/bad.exe";
  WriteBytes(file, BuildCombined(SfxHeaderSpec{}, {e}));
  Result r = Run("--inspect " + Quote(file));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("\"..\\\\up.txt\"\n    refused: name climbs out of the folder with '..'"), std::string::npos)
      << r.out;

  ZipEntrySpec lzma;
  lzma.name = "packed.lz";
  lzma.methodField = 14;
  WriteBytes(file, BuildCombined(SfxHeaderSpec{}, {lzma}));
  r = Run("--inspect " + Quote(file));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("\"packed.lz\"\n    not extracted: compression method 14 (LZMA)"), std::string::npos) << r.out;
}

// The extra record in words, from the bytes behind the fourth text up to
// HeaderSize: the record, padding, or a record the stub cannot read.
TEST_F(MksfxTest, InspectShowsTheExtraRecord) {
  const struct {
    std::string tail;  // behind the four (empty) texts, counted in HeaderSize
    const char* line;
  } rows[] = {
      {"", "extra record: none"},
      {std::string(3, '\0'), "extra record: none (3 bytes of padding behind the texts)"},
      {"TSXo\x01\x01", "extra record: none (6 bytes of padding behind the texts)"},
      {"TSXO\x01\x01", "extra record: wait for the command"},
      {"TSXO\x01\x02", "extra record: temporary folder"},
      {"TSXO\x01\x04", "extra record: no switches"},
      {"TSXO\x01\x07", "extra record: wait for the command, temporary folder, no switches"},
      {std::string("TSXO\x01\x00", 6), "extra record: no options set"},
      {"TSXO\x01\x81", "extra record: wait for the command, unknown bits 0x80"},
      {"TSXO\x03\x04\xAA\xBB", "extra record: no switches (2 further bytes, not read)"},
      {std::string("TSXO\x01\x01\0\0", 8), "extra record: wait for the command (then 2 bytes of padding)"},
      {"TSX", "extra record: none (3 bytes of padding behind the texts)"},
      {"TSXO", "extra record: cannot read: no length byte behind \"TSXO\" inside the header size"},
      {std::string("TSXO\x00\x01", 6), "extra record: cannot read: its length byte is 0"},
      {"TSXO\x02\x01", "extra record: cannot read: it says 2 bytes, 1 lie inside the header size"},
  };
  ZipEntrySpec a;
  a.name = "a.txt";
  a.data = "abc";
  for (const auto& row : rows) {
    SCOPED_TRACE(Hex(row.tail));
    SfxHeaderSpec h;
    // The padding is counted in HeaderSize, so the tail written over it lies inside the header.
    h.padding = static_cast<uint16_t>(row.tail.size());
    std::string combined = BuildCombined(h, {a});
    // The tail overwrites the padding behind the 8 fixed bytes and the four zero text lengths.
    combined.replace(StubSize + 12, row.tail.size(), row.tail);  // 8 fixed bytes, four zero lengths
    WriteBytes(dir + "/extra.exe", combined);
    Result r = Run("--inspect " + Quote(dir + "/extra.exe"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string("\n") + row.line + "\n"), std::string::npos) << r.out;
    // Whatever the tail holds, the archive starts right behind HeaderSize.
    EXPECT_NE(r.out.find("\narchive start: " + std::to_string(StubSize + 12 + row.tail.size()) + "\n"),
              std::string::npos) << r.out;
  }
}

// What mksfx writes, --inspect reads back.
TEST_F(MksfxTest, InspectReadsTheRecordMksfxWrites) {
  WriteBytes(dir + "/a.txt", "a");
  const struct {
    const char* options;
    const char* lines;
  } rows[] = {
      {"", "default folder: (none)\nrun: (none)\nstart message: (none)\nextra record: none\n"},
      {"--wait --run go", "run: \"go\"\nstart message: (none)\nextra record: wait for the command\n"},
      {"--temporary --no-switches --run go",
       "default folder: \"><\"\nrun: \"go\"\nstart message: (none)\nextra record: temporary folder, no switches\n"},
  };
  // Each row packs one file with its options and expects its lines, adjacent and in this order, in
  // the --inspect output.
  for (const auto& row : rows) {
    Result r = Run(std::string(row.options) + " --stub " + Quote(stub) + " -o " + Quote(dir + "/out.exe") + " " +
                   Quote(dir + "/a.txt"));
    ASSERT_EQ(r.status, 0) << row.options << r.err;
    Result inspect = Run("--inspect " + Quote(dir + "/out.exe"));
    EXPECT_EQ(inspect.status, 0) << row.options << inspect.out;
    EXPECT_NE(inspect.out.find(row.lines), std::string::npos) << row.options << "\n" << inspect.out;
  }
}

// Unattended, the "ask" preset would stop a second run at the first file that
// is already there; mksfx says so, and still writes the file.
TEST_F(MksfxTest, AutoExtractThatWouldAskIsWarnedAbout) {
  WriteBytes(dir + "/a.txt", "a");
  const std::string warning =
      "mksfx: warning: --auto-extract with the overwrite preset \"ask\": a second run will stop at the overwrite "
      "question for every file already there; give --overwrite overwrite or --overwrite skip to run unattended\n";
  const struct {
    const char* options;
    bool warns;
  } rows[] = {
      {"--auto-extract", true},
      {"--auto-extract --overwrite ask", true},
      {"--overwrite skip --auto-extract --overwrite ask", true},
      {"--auto-extract --hide-overwrite-choice", true},
      {"--auto-extract --overwrite overwrite", false},
      {"--auto-extract --overwrite skip", false},
      {"--overwrite ask", false},
      {"", false},
      // A temporary folder is new on every run: nothing there to overwrite.
      {"--auto-extract --temporary --run go", false},
  };
  // Each row starts without an output, so PathExists shows that even a run that warns writes the
  // file.
  for (const auto& row : rows) {
    std::string out = dir + "/out.exe";
    fs::remove(out);
    Result r = Run(std::string(row.options) + " --stub " + Quote(stub) + " -o " + Quote(out) + " " +
                   Quote(dir + "/a.txt"));
    EXPECT_EQ(r.status, 0) << row.options << r.err;
    EXPECT_TRUE(PathExists(out)) << row.options;
    EXPECT_EQ(r.err.find(warning) != std::string::npos, row.warns) << row.options << "\n" << r.err;
    // The ask warning is the only warning any row may give.
    EXPECT_EQ(r.err.find("warning") != std::string::npos, row.warns) << row.options << "\n" << r.err;
  }
}

}  // namespace
