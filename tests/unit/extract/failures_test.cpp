// The driver when the disk lets it down, over the stand-in's faults: writes
// that fail or come up short, a full disk, closes and replaces that fail.
// An entry counts as extracted only when all of it reached the disk, an
// existing file is replaced only by a complete entry, and a run shows at most
// one box per kind of failure before its summary.
#include <fcntl.h>
#include <sys/stat.h>

#include "decode/SFXinput.h"
#include "platform/faults.h"
#include "tests/unit/extract/walk_fixture.h"

namespace {

using namespace walktest;

// Entries of more than one window (32 KB) and more than one stored chunk.
const std::string Big = [] {
  std::string text;
  for (int i = 0; text.size() < 3 * StoredChunkSize; ++i)
    text += "line " + std::to_string(i * 7919 % 10007) + " of the entry\n";
  return text;
}();
// A fault past the first stored chunk and the first window: the entry has
// written pieces by then.
const DWORD FaultAfter = StoredChunkSize + 7232;

ZipEntrySpec Deflated(const std::string& name, const std::string& data) {
  ZipEntrySpec spec = Stored(name, data);
  spec.method = 8;
  return spec;
}

std::string Path(const std::string& name) { return StandinWindowsPath(name); }

enum class Fault { ShortWrites, FailedWrite, DiskFull, HandleDiskFull, FailedClose, FailedMove };

void Inject(Fault fault) {
  switch (fault) {
    case Fault::ShortWrites: StandinLimitWrites(1000); break;  // success claimed, fewer bytes written
    case Fault::FailedWrite: StandinFailWritesAfter(FaultAfter, ERROR_WRITE_FAULT); break;
    case Fault::DiskFull: StandinFailWritesAfter(FaultAfter, ERROR_DISK_FULL); break;
    case Fault::HandleDiskFull: StandinFailWritesAfter(FaultAfter, ERROR_HANDLE_DISK_FULL); break;
    case Fault::FailedClose: StandinFailCloses(true); break;
    case Fault::FailedMove: StandinFailMoves(ERROR_ACCESS_DENIED); break;
  }
}

// Every entry is hit by the fault: the first one's box is shown, with the
// system's reason under the path, the rest are covered by the summary. A
// full disk (also a short write, which on a disk file means just that) ends
// the walk at the first entry and leaves no piece of it under its name.
TEST_F(Walk, ByteThatDoesNotReachTheDiskFailsItsEntry) {
  const std::string diskFull = "Disk full: cannot write file ..", noSpace = "\nThere is not enough space on the disk.";
  struct Row {
    const char* what;
    Fault fault;
    int method;
    std::string box;     // caption of the one failure box
    std::string reason;  // the system's reason under the path
    bool walkEnds;
  } rows[] = {
      {"short stored writes", Fault::ShortWrites, 0, diskFull, noSpace, true},
      {"short window flushes", Fault::ShortWrites, 8, diskFull, noSpace, true},
      {"failed stored write", Fault::FailedWrite, 0, "Cannot write file ..",
       "\nThe system cannot write to the specified device.", false},
      {"failed window flush", Fault::FailedWrite, 8, "Cannot write file ..",
       "\nThe system cannot write to the specified device.", false},
      {"full disk, stored", Fault::DiskFull, 0, diskFull, noSpace, true},
      {"full disk, deflated", Fault::DiskFull, 8, diskFull, noSpace, true},
      {"full disk by handle, deflated", Fault::HandleDiskFull, 8, diskFull, "\nThe disk is full.", true},
      {"failed close, stored", Fault::FailedClose, 0, "Cannot close the file", "", false},
      {"failed close, deflated", Fault::FailedClose, 8, "Cannot close the file", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    auto entry = [&](const std::string& name) { return row.method ? Deflated(name, Big) : Stored(name, Big); };
    Open({entry("one.txt"), entry("two.txt"), entry("three.txt")});
    ListAndSelectAll();
    Inject(row.fault);
    EXPECT_FALSE(Extract());
    StandinClearFaults();
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"[" + row.box + "] " + Path(out) + "\\one.txt" + row.reason, SomeFailed}));
    EXPECT_EQ(Selected(), (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
    // A full disk stops the walk: nothing is tried behind the first entry,
    // whose piece goes.
    std::vector<std::string> written = {};
    if (!row.walkEnds) written = {"one.txt", "three.txt", "two.txt"};  // Tree() sorts
    EXPECT_EQ(Tree(out), written);
    EXPECT_EQ(OutputHandle, INVALID_HANDLE_VALUE);
  }
}

// The walk goes on after a failure, and what failed is extracted by the next
// Extract once the disk has room again.
TEST_F(Walk, FailedEntryIsTakenUpAgainByTheNextExtract) {
  Open({Stored("a.txt", "a"), Deflated("big.txt", Big), Stored("c.txt", "c")});
  ListAndSelectAll();
  StandinFailWritesAfter(1 + 32768, ERROR_DISK_FULL);  // a.txt and the first window fit
  EXPECT_FALSE(Extract());
  StandinClearFaults();
  EXPECT_EQ(Selected(), (std::vector<std::string>{"big.txt", "c.txt"}));
  EXPECT_FALSE(PathExists(out + "/big.txt"));  // its piece is not left under its name
  EXPECT_FALSE(PathExists(out + "/c.txt"));
  EXPECT_TRUE(Extract());
  EXPECT_EQ(ReadBytes(out + "/big.txt"), Big);
  EXPECT_EQ(ReadBytes(out + "/c.txt"), "c");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Disk full: cannot write file ..] " + Path(out) +
                                                   "\\big.txt\nThere is not enough space on the disk.",
                                               SomeFailed, AllExtracted}));
}

// However many entries fail, each kind of failure is shown once per walk.
TEST_F(Walk, ManyFailuresGiveOneBoxPerKind) {
  std::vector<ZipEntrySpec> entries;
  char number[8];
  for (int i = 0; i < 300; ++i) {
    snprintf(number, sizeof number, "%06d", i);
    entries.push_back(Stored(std::string(250, 'n') + number, "x"));  // 256 bytes: too long for the disk
  }
  entries.push_back(Stored("last.txt", "last"));
  Open(entries);
  ListAndSelectAll();
  EXPECT_FALSE(Extract());
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].rfind("[Cannot open file ..] ", 0), 0u) << Boxes()[0];
  EXPECT_EQ(Boxes()[1], SomeFailed);
  EXPECT_EQ(Selected().size(), 300u);
  EXPECT_EQ(ReadBytes(out + "/last.txt"), "last");
  // The next walk shows its own first failure again.
  EXPECT_FALSE(Extract());
  EXPECT_EQ(Boxes().size(), 4u);
}

// An existing file is replaced only by a complete, verified entry: until
// then the entry goes to a temporary file beside it, which is removed when
// the entry fails. A new file keeps what was decoded.
TEST_F(Walk, ExistingFileIsReplacedOnlyByACompleteEntry) {
  ZipEntrySpec good = Deflated("keep.txt", Big);
  ZipEntrySpec badCrc = Stored("keep.txt", "new but damaged");
  ZipEntrySpec m12 = Stored("keep.txt", "bzip2 data");
  m12.methodField = 12;
  // Deflated data cut short: the local header still says how long it is.
  std::string cut = BuildLocalEntry(good);
  cut = cut.substr(0, cut.size() - 2000);
  struct Row {
    const char* what;
    std::string archive;
    Fault fault;
    bool faulty;
    bool replaced;
    std::vector<std::string> boxes;  // "@" stands for the target's path
  } rows[] = {
      {"complete entry", BuildLocalEntry(good), Fault::ShortWrites, false, true, {AllExtracted}},
      {"complete stored entry", BuildLocalEntry(Stored("keep.txt", Big)), Fault::ShortWrites, false, true,
       {AllExtracted}},
      {"CRC-32 mismatch", WithCrc(badCrc, 0x12345678), Fault::ShortWrites, false, false, {SomeFailed}},
      {"data cut short", cut, Fault::ShortWrites, false, false, {SomeFailed}},
      {"unknown method", BuildLocalEntry(m12), Fault::ShortWrites, false, false,
       {"[Error..] Unknown compression type"}},
      {"short writes", BuildLocalEntry(good), Fault::ShortWrites, true, false,
       {"[Disk full: cannot write file ..] @\nThere is not enough space on the disk.", SomeFailed}},
      {"full disk", BuildLocalEntry(good), Fault::DiskFull, true, false,
       {"[Disk full: cannot write file ..] @\nThere is not enough space on the disk.", SomeFailed}},
      {"failed close", BuildLocalEntry(good), Fault::FailedClose, true, false,
       {"[Cannot close the file] @", SomeFailed}},
      {"failed replace", BuildLocalEntry(good), Fault::FailedMove, true, false,
       {"[Cannot write file ..] @\nAccess is denied.", SomeFailed}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    WriteBytes(out + "/keep.txt", "the user's own bytes");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (out + "/keep.txt").c_str(), times, 0), 0);
    OpenArchive(row.archive);
    ListAndSelectAll();
    if (row.faulty) Inject(row.fault);
    EXPECT_EQ(Extract(), row.replaced);
    StandinClearFaults();
    std::vector<std::string> boxes = row.boxes;
    size_t at = boxes[0].find('@');
    if (at != std::string::npos) boxes[0].replace(at, 1, Path(out) + "\\keep.txt");
    EXPECT_EQ(Boxes(), boxes);
    EXPECT_EQ(Tree(out), std::vector<std::string>{"keep.txt"}) << "no temporary file is left";
    if (row.replaced) {
      EXPECT_EQ(ReadBytes(out + "/keep.txt"), Big);
      EXPECT_EQ(MTime(out + "/keep.txt"), DosTime(0x5A21, 0x6000));
    } else {
      EXPECT_EQ(ReadBytes(out + "/keep.txt"), "the user's own bytes");
      EXPECT_EQ(MTime(out + "/keep.txt"), 1000000000);
      EXPECT_EQ(Selected(), std::vector<std::string>{"keep.txt"});
    }
  }
}

// The entry goes to keep.txt~0, or the first of ~1 to ~9 that does not exist:
// files of those names are never opened, replaced or removed.
TEST_F(Walk, ReplacementNeverTouchesAFileInTheWayOfItsTemporaryName) {
  struct Row {
    const char* what;
    bool good;
    int taken;  // keep.txt~0 .. ~(taken - 1) exist before
    bool replaced;
  } rows[] = {
      {"complete entry, ~0 taken", true, 1, true},
      {"failing entry, ~0 to ~3 taken", false, 4, false},
      {"all ten names taken", true, 10, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    WriteBytes(out + "/keep.txt", "the user's own bytes");
    std::vector<std::string> tree = {"keep.txt"};
    for (int i = 0; i < row.taken; ++i) {
      WriteBytes(out + "/keep.txt~" + std::to_string(i), "someone's " + std::to_string(i));
      tree.push_back("keep.txt~" + std::to_string(i));
    }
    ZipEntrySpec entry = Deflated("keep.txt", Big);
    OpenArchive(row.good ? BuildLocalEntry(entry) : WithCrc(entry, 0x12345678));
    EXPECT_EQ(ListAndExtract(), row.replaced);
    EXPECT_EQ(Tree(out), tree);
    EXPECT_EQ(ReadBytes(out + "/keep.txt"), row.replaced ? Big : "the user's own bytes");
    for (int i = 0; i < row.taken; ++i)
      EXPECT_EQ(ReadBytes(out + "/keep.txt~" + std::to_string(i)), "someone's " + std::to_string(i));
    if (row.taken == 10)
      EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Cannot open file ..] " + Path(out) + "\\keep.txt\nThe file exists.",
                                                   SomeFailed}));
  }
}

// A target that cannot be replaced fails at the open, before anything is
// decoded, as before: no temporary file is made.
TEST_F(Walk, ReadOnlyTargetFailsBeforeDecoding) {
  WriteBytes(out + "/ro.txt", "old");
  chmod((out + "/ro.txt").c_str(), 0444);
  Open({Deflated("ro.txt", Big)});
  ListAndSelectAll();
  EXPECT_FALSE(Extract());
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"[Cannot open file ..] " + Path(out) + "\\ro.txt\nAccess is denied.", SomeFailed}));
  EXPECT_EQ(Tree(out), std::vector<std::string>{"ro.txt"});
  EXPECT_EQ(ReadBytes(out + "/ro.txt"), "old");
}

// Windows keeps these names in every folder: writing to one writes to the
// device. Such entries are refused like unsafe names; the others extract.
TEST_F(Walk, DeviceNamesAreRefused) {
  struct Row {
    std::string name;
    bool refused;
  } rows[] = {
      {"CON", true},           {"con", true},           {"PRN", true},          {"AUX", true},
      {"NUL", true},           {"NUL.txt", true},       {"nul.tar.gz", true},   {"COM1", true},
      {"com1.txt", true},      {"Com9.log", true},      {"LPT1", true},         {"lpt5.dat", true},
      {"CONIN$", true},        {"conout$.txt", true},   {"aux.", true},         {"NUL ", true},
      {"Com1 .txt", true},     {"prn. .txt", true},     {"docs/CON/x.txt", true}, {"a\\nul\\b.txt", true},
      {"LPT9/", true},         {"sub/Aux.h", true},     {"CONX", false},        {"COM10", false},
      {"LPT", false},          {"xcon.txt", false},     {"console.txt", false}, {"auxiliary.txt", false},
      {"con x.txt", false},    {"nul_.txt", false},     {"docs/com1x/y.txt", false}, {" nul", false},
      // 0 and the superscript digits one to three count as the port's digit;
      // other superscripts and the acute accent beside them do not
      {"COM0", true},          {"lpt0.txt", true},      {"COM\u00b9", true},   {"lpt\u00b2.txt", true},
      {"docs/Com\u00b3/x", true}, {"COM\u00b4", false}, {"LPT\u2074", false}, {"COM\u00b9\u00b9", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    ZipEntrySpec entry = Stored(row.name, "payload");
    entry.extraFlags = FlagUtf8Name;  // the names are UTF-8
    Open({Stored("good.txt", "good"), entry});
    EXPECT_EQ(ListAndExtract(), !row.refused);
    EXPECT_EQ(ReadBytes(out + "/good.txt"), "good");
    if (row.refused) {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{SomeFailed}));
      EXPECT_EQ(Selected(), (std::vector<std::string>{row.name}));
      EXPECT_EQ(Tree(out), (std::vector<std::string>{"good.txt"}));
    } else {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
    }
  }
}

// An encrypted entry whose compressed size is smaller than its 12-byte
// encryption header has no data; nothing past it may be copied.
TEST_F(Walk, EncryptedEntryShorterThanItsHeaderWritesNothing) {
  ZipEntrySpec short_ = Encrypted("short.txt", "secret data", "pw");
  strcpy(SavedPassword, "pw");
  OpenArchive(WithCompressedSize(short_, 5) + BuildLocalEntry(Stored("after.txt", Big)));
  EXPECT_FALSE(ListAndExtract());
  EXPECT_EQ(ReadBytes(out + "/short.txt"), "");
}

}  // namespace
