// mksfx and the stub's image: a stub of any length is taken when its PE
// image ends where the file ends, and its header is put there; --icon,
// --version-info and --elevation rewrite the resource section of the built
// stubs, checked with the PE header read here and with wrestool and objdump.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/combined.h"
#include "tests/unit/mksfx/icon_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace iconfixture;

const std::string Mksfx = std::string(SFX_BUILD_DIR) + "/tools/mksfx/mksfx";

std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Result {
  int status;
  std::string out, err;
};

uint32_t U16(const std::string& b, size_t i) { return static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8; }
uint32_t U32(const std::string& b, size_t i) { return U16(b, i) | U16(b, i + 2) << 16; }

// The PE header as the format lays it out, read here on its own.
struct Section {
  std::string name;
  uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};
struct Pe {
  uint32_t opt, dirs, tableEnd, fileAlignment, sectionAlignment, sizeOfImage, checksum;
  std::vector<Section> sections;
  uint32_t Dir(int i, int word) const { return dirs + 8 * i + 4 * word; }
  uint32_t End() const {
    uint32_t end = 0;
    for (const Section& s : sections) end = std::max(end, s.rawPointer + s.rawSize);
    return end;
  }
  const Section& Named(const std::string& name) const {
    for (const Section& s : sections)
      if (s.name == name) return s;
    throw std::runtime_error("no section " + name);
  }
};

Pe ReadPe(const std::string& b) {
  Pe pe;
  uint32_t at = U32(b, 0x3C);
  pe.opt = at + 24;
  bool plus = U16(b, pe.opt) == 0x20B;
  pe.dirs = pe.opt + (plus ? 112 : 96);
  pe.sectionAlignment = U32(b, pe.opt + 32);
  pe.fileAlignment = U32(b, pe.opt + 36);
  pe.sizeOfImage = U32(b, pe.opt + 56);
  pe.checksum = U32(b, pe.opt + 64);
  uint32_t table = pe.opt + U16(b, at + 20);
  pe.tableEnd = table + 40 * U16(b, at + 6);
  for (uint32_t i = 0; i < U16(b, at + 6); ++i) {
    uint32_t s = table + 40 * i;
    pe.sections.push_back({b.substr(s, 8).c_str(), U32(b, s + 8), U32(b, s + 12), U32(b, s + 16), U32(b, s + 20)});
  }
  return pe;
}

// The checksum a linker writes: a 32-bit sum of the 16-bit words, folded at
// the end, plus the length (the field itself taken as zero).
uint32_t Checksum(std::string image, uint32_t field) {
  for (int i = 0; i < 4; ++i) image[field + i] = 0;
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2)
    sum += static_cast<uint8_t>(image[i]) | (i + 1 < image.size() ? static_cast<uint8_t>(image[i + 1]) << 8 : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

std::string BuiltStub(int bits) {
  return std::string(SFX_SOURCE_DIR) + (bits == 32 ? "/build/win32/sfx32.exe" : "/build/win64/sfx64.exe");
}

bool HaveTool(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

class StubImageTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTempDir(); }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  Result Shell(const std::string& command) {
    std::string out = dir + "/.stdout", err = dir + "/.stderr";
    int raw = std::system(("(" + command + ") >" + Quote(out) + " 2>" + Quote(err)).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(out), ReadBytes(err)};
  }
  Result Run(const std::string& args) { return Shell(Quote(Mksfx) + " " + args); }
  // The resources wrestool lists, "type/name/language" -> their bytes.
  std::map<std::string, std::string> ListResources(const std::string& file) {
    std::map<std::string, std::string> found;
    Result list = Shell("wrestool -l " + Quote(file));
    EXPECT_EQ(list.status, 0) << list.err;
    std::regex line("--type=(\\d+) --name=('?[^ ']+'?) --language=(\\d+)");
    for (std::sregex_iterator it(list.out.begin(), list.out.end(), line), end; it != end; ++it) {
      Result raw = Shell("wrestool -x --raw --type=" + (*it)[1].str() + " --name=" + (*it)[2].str() +
                         " --language=" + (*it)[3].str() + " " + Quote(file));
      EXPECT_EQ(raw.status, 0) << raw.err;
      found[(*it)[1].str() + "/" + (*it)[2].str() + "/" + (*it)[3].str()] = raw.out;
    }
    return found;
  }
  std::string dir;
};

// ---- where the header goes ------------------------------------------------------------------

// Stubs whose images end at other lengths than the built ones: the header
// follows the image, and --inspect finds it there and says where.
TEST_F(StubImageTest, TheHeaderFollowsTheImageWhereverItEnds) {
  WriteBytes(dir + "/a.txt", "a");
  for (uint32_t size : {41984u, 42496u, 8192u, 65536u}) {
    for (uint16_t magic : {0x10B, 0x20B}) {
      SCOPED_TRACE(std::to_string(size) + (magic == 0x20B ? " PE32+" : " PE32"));
      const std::string image = StubImage(size, magic);
      WriteBytes(dir + "/stub.exe", image);
      Result r = Run("--stub " + Quote(dir + "/stub.exe") + " --caption Here -o " + Quote(dir + "/out.exe") + " " +
                     Quote(dir + "/a.txt"));
      ASSERT_EQ(r.status, 0) << r.err;
      std::string out = ReadBytes(dir + "/out.exe");
      EXPECT_EQ(out.substr(0, size), image);
      EXPECT_EQ(out.substr(size, 3), "MPV");
      EXPECT_EQ(out.substr(size + 9, 4), "Here");
      Result inspect = Run("--inspect " + Quote(dir + "/out.exe"));
      EXPECT_EQ(inspect.status, 0) << inspect.out;
      EXPECT_NE(inspect.out.find("stub: image ends at " + std::to_string(size) + " (section .text)\n"),
                std::string::npos)
          << inspect.out;
      EXPECT_NE(inspect.out.find("caption: \"Here\"\n"), std::string::npos) << inspect.out;
      EXPECT_NE(inspect.out.find("size check: passes"), std::string::npos) << inspect.out;
    }
  }
}

// A file made with a stub of before: the 64-bit one's sections ended at
// 41,472 and it read its header at 41,984, behind zeros. --inspect reads it
// there, as that stub does; with no header there either, the file is refused.
TEST_F(StubImageTest, InspectReadsAnOlderStubsHeaderAt41984) {
  const std::string older = StubImage(41472, 0x20B) + std::string(512, '\0');
  SfxHeaderSpec header;
  header.caption = "Old";
  WriteBytes(dir + "/old.exe", BuildCombined(header, {{"a.txt", "a"}}, "", older));
  Result r = Run("--inspect " + Quote(dir + "/old.exe"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("stub: image ends at 41472 (section .text)\nstub: an older one, which reads its header at "
                       "41984\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("caption: \"Old\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("size check: passes"), std::string::npos) << r.out;

  WriteBytes(dir + "/none.exe", older + "NOPE");
  r = Run("--inspect " + Quote(dir + "/none.exe"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("signature: missing at 41472"), std::string::npos) << r.out;
}

// A file whose PE header the stub would refuse: --inspect says why, and fails.
TEST_F(StubImageTest, InspectRefusesADamagedImage) {
  std::string image = StubImage();
  Put(image, 0x3C, 0x7FFFFFF0, 4);
  WriteBytes(dir + "/bad.exe", image + "MPV");
  Result r = Run("--inspect " + Quote(dir + "/bad.exe"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("stub: its PE header at 2147483632 does not lie in the first 4096 bytes, where the stub "
                       "reads it; the stub refuses this file"),
            std::string::npos)
      << r.out;
}

// ---- resources ----------------------------------------------------------------------------------

const uint32_t Magenta = 0xE0307A;  // a colour no stub icon has (red E0, green 30, blue 7A)

std::vector<IcoImage> TestIcon() {
  return {BitmapIcon(16, 32, Magenta), BitmapIcon(32, 4, Magenta), BitmapIcon(48, 8, Magenta),
          PngIcon(256, Magenta)};
}

// The images of an .ico in its order: "WxH bits" -> bytes.
std::vector<std::pair<std::string, std::string>> IcoImages(const std::string& ico) {
  std::vector<std::pair<std::string, std::string>> images;
  for (uint32_t i = 0; i < U16(ico, 4); ++i) {
    size_t e = 6 + 16 * i;
    int w = static_cast<uint8_t>(ico[e]) ? static_cast<uint8_t>(ico[e]) : 256;
    images.push_back({std::to_string(w) + " " + std::to_string(U16(ico, e + 6)), ico.substr(U32(ico, e + 12), U32(ico, e + 8))});
  }
  return images;
}

struct ResourceRow {
  const char* options;  // {icon} stands for the test icon's path
  std::vector<std::string> replaced;  // resource types ("3", "14", "16", "24") whose bytes change
};

void PrintTo(const ResourceRow& row, std::ostream* os) { *os << "[" << row.options << "]"; }

class Resources : public StubImageTest, public ::testing::WithParamInterface<ResourceRow> {};

// Each option replaces its resources and nothing else: every other resource
// of the stub keeps its bytes, the code and the relocations keep theirs, the
// relocations move behind the grown resource section with their directory
// entry, and the header, SizeOfImage and checksum follow the new layout.
TEST_P(Resources, ReplaceTheirsAndKeepTheRest) {
  if (!PathExists(BuiltStub(32)) || !PathExists(BuiltStub(64))) GTEST_SKIP() << "no Windows builds (no mingw-w64)";
  if (!HaveTool("wrestool") || !HaveTool("unzip") || !HaveTool("7zz")) GTEST_SKIP() << "wrestool, unzip or 7zz missing";
  WriteBytes(dir + "/app.ico", IcoFile(TestIcon()));
  WriteBytes(dir + "/a.txt", "payload");
  std::string options = std::regex_replace(GetParam().options, std::regex("\\{icon\\}"), Quote(dir + "/app.ico"));
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    const std::string stub = ReadBytes(BuiltStub(bits)), out = dir + "/out.exe";
    Result r = Run(options + (bits == 64 ? " --stub64" : "") + " -o " + Quote(out) + " " + Quote(dir + "/a.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = ReadBytes(out);
    Pe before = ReadPe(stub), after = ReadPe(file);

    // The layout: .rsrc grown in place, .reloc moved behind it, unchanged.
    const Section &rsrc = after.Named(".rsrc"), &reloc = after.Named(".reloc");
    const Section &oldRsrc = before.Named(".rsrc"), &oldReloc = before.Named(".reloc");
    EXPECT_EQ(rsrc.virtualAddress, oldRsrc.virtualAddress);
    EXPECT_EQ(rsrc.rawPointer, oldRsrc.rawPointer);
    EXPECT_EQ(rsrc.rawSize % after.fileAlignment, 0u);
    EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
    EXPECT_EQ(reloc.rawPointer, rsrc.rawPointer + rsrc.rawSize);
    EXPECT_EQ(reloc.virtualAddress % after.sectionAlignment, 0u);
    EXPECT_GE(reloc.virtualAddress, rsrc.virtualAddress + rsrc.virtualSize);
    EXPECT_EQ(file.substr(reloc.rawPointer, reloc.rawSize), stub.substr(oldReloc.rawPointer, oldReloc.rawSize));
    EXPECT_EQ(U32(file, after.Dir(5, 0)), reloc.virtualAddress);
    EXPECT_EQ(U32(file, after.Dir(5, 1)), U32(stub, before.Dir(5, 1)));
    EXPECT_EQ(U32(file, after.Dir(2, 0)), rsrc.virtualAddress);
    EXPECT_EQ(U32(file, after.Dir(2, 1)), rsrc.virtualSize);
    EXPECT_EQ(after.sizeOfImage, (reloc.virtualAddress + reloc.virtualSize + after.sectionAlignment - 1) /
                                     after.sectionAlignment * after.sectionAlignment);
    // Headers past the section table and the sections before .rsrc: the same bytes.
    EXPECT_EQ(file.substr(after.tableEnd, rsrc.rawPointer - after.tableEnd),
              stub.substr(after.tableEnd, rsrc.rawPointer - after.tableEnd));
    // The linker's checksum is the one computed here, and so is ours.
    EXPECT_EQ(before.checksum, Checksum(stub, before.opt + 64));
    const uint32_t end = after.End();
    EXPECT_EQ(after.checksum, Checksum(file.substr(0, end), after.opt + 64));
    EXPECT_EQ(file.substr(end, 3), "MPV") << "the header starts where the image ends";

    // What wrestool finds: the replaced types changed, every other resource as it was.
    std::map<std::string, std::string> was = ListResources(BuiltStub(bits)), now = ListResources(out);
    auto replaced = [&](const std::string& key) {
      const auto& types = GetParam().replaced;
      return std::find(types.begin(), types.end(), key.substr(0, key.find('/'))) != types.end();
    };
    for (const auto& [key, bytes] : was) {
      if (replaced(key)) continue;
      ASSERT_EQ(now.count(key), 1u) << key << " is gone";
      EXPECT_EQ(now[key], bytes) << key;
    }
    for (const auto& [key, bytes] : now)
      if (!replaced(key)) EXPECT_EQ(was.count(key), 1u) << key << " is new";
    EXPECT_GT(was.size(), 5u);

    Result unzip = Shell("unzip -t " + Quote(out)), seven = Shell("7zz t " + Quote(out));
    EXPECT_EQ(unzip.status, 0) << unzip.out;
    EXPECT_EQ(seven.status, 0) << seven.out;
    Result objdump = Shell(std::string(bits == 32 ? "i686" : "x86_64") + "-w64-mingw32-objdump -p " + Quote(out));
    if (objdump.status != 127) EXPECT_EQ(objdump.status, 0) << objdump.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Resources, ::testing::Values(
    ResourceRow{"--icon {icon}", {"3", "14"}},
    ResourceRow{"--version-info ProductName=Demo", {"16"}},
    ResourceRow{"--elevation requireAdministrator", {"24"}},
    ResourceRow{"--icon {icon} --version-info FileVersion=1.2.3.4 --elevation highestAvailable", {"3", "14", "16", "24"}}));

// A damaged resource tree in a stub: rewriting it is refused, and --inspect
// of a file made without the options says why it cannot read it. Each row
// damages the built 32-bit stub along the tree's first path (root entry ->
// type directory -> name directory -> language entry -> data entry).
struct DamagedTreeRow {
  const char* label;
  int level;       // 0: the root's first entry, 1: the type directory's, 2: the name directory's, 3: the data entry
  int word;        // which 32-bit word of that entry
  uint32_t value;
  const char* problem;
};

void PrintTo(const DamagedTreeRow& row, std::ostream* os) { *os << row.label; }

class DamagedTree : public StubImageTest, public ::testing::WithParamInterface<DamagedTreeRow> {};

TEST_P(DamagedTree, IsRefusedAndNamed) {
  if (!PathExists(BuiltStub(32))) GTEST_SKIP() << "no Windows builds (no mingw-w64)";
  const DamagedTreeRow& row = GetParam();
  std::string stub = ReadBytes(BuiltStub(32));
  const Section& rsrc = ReadPe(stub).Named(".rsrc");
  uint32_t entry = rsrc.rawPointer + 16;  // the root's first entry
  for (int level = 0; level < row.level; ++level) {
    uint32_t target = U32(stub, entry + 4) & 0x7FFFFFFF;
    entry = rsrc.rawPointer + target + (level < 2 ? 16 : 0);
  }
  Put(stub, entry + 4 * row.word, row.value, 4);
  WriteBytes(dir + "/stub.exe", stub);
  WriteBytes(dir + "/app.ico", IcoFile({BitmapIcon(32, 32, Magenta)}));
  WriteBytes(dir + "/a.txt", "a");
  Result r = Run("--stub " + Quote(dir + "/stub.exe") + " --icon " + Quote(dir + "/app.ico") + " -o " +
                 Quote(dir + "/out.exe") + " " + Quote(dir + "/a.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("mksfx: error: the stub's resources cannot be read: ") + row.problem + "\n");
  EXPECT_FALSE(PathExists(dir + "/out.exe"));
  r = Run("--stub " + Quote(dir + "/stub.exe") + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/a.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  Result inspect = Run("--inspect " + Quote(dir + "/out.exe"));
  EXPECT_EQ(inspect.status, 0) << inspect.out;
  EXPECT_NE(inspect.out.find(std::string("\nresources: cannot be read: ") + row.problem + "\n"), std::string::npos)
      << inspect.out;
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedTree, ::testing::Values(
    DamagedTreeRow{"DataPastTheSection", 3, 1, 0x7FFFFFFF, "a resource's data lies outside the section"},
    DamagedTreeRow{"DataBeforeTheSection", 3, 0, 0x10, "a resource's data lies outside the section"},
    DamagedTreeRow{"DataEntryPastTheSection", 2, 1, 0x7FFFFFF0, "a resource data entry lies outside the section"},
    DamagedTreeRow{"DirectoryPastTheSection", 0, 1, 0x8FFFFFF0, "a resource directory lies outside the section"},
    DamagedTreeRow{"TooManyEntries", 1, -1, 0xFFFF0000, "a resource directory's entries run outside the section"},
    DamagedTreeRow{"RootWithinItself", 0, 1, 0x80000000, "the resource tree is not three levels deep"},
    DamagedTreeRow{"NamePastTheSection", 0, 0, 0xFFFFFFFF, "a resource name lies outside the section"}),
    [](const ::testing::TestParamInfo<DamagedTreeRow>& info) { return std::string(info.param.label); });

// The icon as wrestool puts it together again from the group and its images
// is the icon given: the same images, in the same order, byte for byte; the
// dialog and the window load it by the stub's name, MNICON.
TEST_F(StubImageTest, TheIconComesBackAsGiven) {
  if (!PathExists(BuiltStub(32))) GTEST_SKIP() << "no Windows builds (no mingw-w64)";
  if (!HaveTool("wrestool")) GTEST_SKIP() << "wrestool missing";
  std::string ico = IcoFile(TestIcon());
  WriteBytes(dir + "/app.ico", ico);
  WriteBytes(dir + "/a.txt", "a");
  Result r = Run("--icon " + Quote(dir + "/app.ico") + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/a.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  Result back = Shell("wrestool -x --type=14 --name=MNICON " + Quote(dir + "/out.exe"));
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(IcoImages(back.out), IcoImages(ico));
  Result inspect = Run("--inspect " + Quote(dir + "/out.exe"));
  EXPECT_NE(inspect.out.find("icon MNICON: 16x16 32-bit, 32x32 4-bit, 48x48 8-bit, 256x256 PNG\n"), std::string::npos)
      << inspect.out;
}

// An image Windows does not show as an icon (below 16 or above 256 pixels)
// is left out with a warning; the others go in.
TEST_F(StubImageTest, ImagesOfOtherSizesAreLeftOut) {
  if (!PathExists(BuiltStub(32))) GTEST_SKIP() << "no Windows builds (no mingw-w64)";
  WriteBytes(dir + "/app.ico", IcoFile({BitmapIcon(8, 32, Magenta), BitmapIcon(32, 32, Magenta)}));
  WriteBytes(dir + "/a.txt", "a");
  Result r = Run("--icon " + Quote(dir + "/app.ico") + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/a.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mksfx: warning: the icon " + dir + "/app.ico, image 1 is 8x8 pixels"), std::string::npos)
      << r.err;
  Result inspect = Run("--inspect " + Quote(dir + "/out.exe"));
  EXPECT_NE(inspect.out.find("icon MNICON: 32x32 32-bit\n"), std::string::npos) << inspect.out;
}

// The fixed part's numbers come from the version texts, each standing in for
// the other when only one is given; --inspect shows texts, numbers, elevation.
struct VersionRow {
  const char* options;
  const char* shown;  // --inspect's lines from "version:" on
};

void PrintTo(const VersionRow& row, std::ostream* os) { *os << "[" << row.options << "]"; }

class VersionNumbers : public StubImageTest, public ::testing::WithParamInterface<VersionRow> {};

TEST_P(VersionNumbers, FollowTheTexts) {
  if (!PathExists(BuiltStub(32))) GTEST_SKIP() << "no Windows builds (no mingw-w64)";
  WriteBytes(dir + "/a.txt", "a");
  Result r = Run(std::string(GetParam().options) + " -o " + Quote(dir + "/out.exe") + " " + Quote(dir + "/a.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  Result inspect = Run("--inspect " + Quote(dir + "/out.exe"));
  size_t from = inspect.out.find("version: "), to = inspect.out.find("signature: ");
  ASSERT_NE(from, std::string::npos) << inspect.out;
  EXPECT_EQ(inspect.out.substr(from, to - from), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionNumbers, ::testing::Values(
    VersionRow{"--version-info FileVersion=1.2.3.4",
               "version: file 1.2.3.4, product 1.2.3.4\n  FileVersion: \"1.2.3.4\"\nelevation: asInvoker\n"},
    VersionRow{"--version-info productversion=7 --elevation requireAdministrator",
               "version: file 7.0.0.0, product 7.0.0.0\n  ProductVersion: \"7\"\nelevation: requireAdministrator\n"},
    VersionRow{"--version-info ProductVersion=2.0 --version-info FileVersion=65535.0.10.3",
               "version: file 65535.0.10.3, product 2.0.0.0\n  ProductVersion: \"2.0\"\n  FileVersion: "
               "\"65535.0.10.3\"\nelevation: asInvoker\n"},
    VersionRow{"--version-info 'LegalCopyright=© 2026 Ünïcødé 😀' --version-info CompanyName=Tessil",
               "version: file 0.0.0.0, product 0.0.0.0\n  LegalCopyright: \"© 2026 Ünïcødé 😀\"\n"
               "  CompanyName: \"Tessil\"\nelevation: asInvoker\n"}));

}  // namespace
