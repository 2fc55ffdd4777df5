// The extraction driver over the stand-in: list and extract walks of combined
// files, checked on disk (files, bytes, folders, times), in the PendingList and
// in the message boxes; the scripted user answers the password and overwrite
// dialogs.
#include "tests/unit/extract/walk_fixture.h"

namespace {

using namespace walktest;

TEST_F(Walk, ListModeFillsTheListAndReadsNothingElse) {
  Open({Stored("b.txt", "b"), Stored("A/x.txt", "x"), Stored("docs/", ""), Stored("a.txt", "a")});
  SendMessageA(Pending(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("stale"));
  EXPECT_FALSE(WalkArchive(dialog, IDC_PENDING_LIST, true));
  // In archive order: a sorted list would move every item behind each new name.
  const std::vector<std::string> listed = {"b.txt", "A/x.txt", "docs/", "a.txt"};
  EXPECT_EQ(Items(), listed);
  EXPECT_TRUE(Selected().empty());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Tree(out).empty());
  // The second list box is filled the same way.
  EXPECT_FALSE(WalkArchive(dialog, IDC_NAME_COPY_LIST, true));
  EXPECT_EQ(StandinListItems(GetDlgItem(dialog, IDC_NAME_COPY_LIST)), listed);
}

TEST_F(Walk, ListModeWithoutEntriesSaysErrorReadingArchive) {
  struct Row {
    const char* what;
    std::string archive;
  } rows[] = {
      {"central directory and end record only", BuildZip({})},
      {"nothing behind the option header", ""},
      {"no ZIP at all", "This is not an archive, just some text."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    OpenArchive(row.archive);
    EXPECT_FALSE(WalkArchive(dialog, IDC_PENDING_LIST, true));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Error..] Error reading archive"}));
    EXPECT_TRUE(Items().empty());
  }
}

TEST_F(Walk, FailedSeekToTheArchiveSaysErrorReadingArchive) {
  for (bool listMode : {true, false}) {
    Restart();
    ArchiveHandle = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(WalkArchive(dialog, IDC_PENDING_LIST, listMode));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Error..] Error reading archive"}));
  }
}

TEST_F(Walk, ExtractsFilesFoldersAndDirectoryEntriesWithTheirTimes) {
  ZipEntrySpec deep = Stored("a/b/c.txt", "deep content");
  deep.dosDate = 0x4F3C;  // 2019-09-28
  deep.dosTime = 0x8A6F;  // 17:19:30
  Open({Stored("top.txt", "Top"), Stored("docs/", ""), deep});
  EXPECT_TRUE(ListAndExtract());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(Tree(out), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "docs/", "top.txt"}));
  EXPECT_EQ(ReadBytes(out + "/top.txt"), "Top");
  EXPECT_EQ(ReadBytes(out + "/a/b/c.txt"), "deep content");
  EXPECT_EQ(MTime(out + "/top.txt"), DosTime(0x5A21, 0x6000));
  EXPECT_EQ(MTime(out + "/a/b/c.txt"), DosTime(0x4F3C, 0x8A6F));
  // The last entry's name when the run has ended, without a share.
  EXPECT_EQ(Status(), "Extracting: c.txt");
  EXPECT_EQ(OutputHandle, INVALID_HANDLE_VALUE);
}

TEST_F(Walk, DestinationWithTrailingBackslashOrAsDriveRootJoinsOneBackslash) {
  Open({Stored("sub/f.txt", "f")});
  ListAndSelectAll();
  EXPECT_TRUE(Extract(StandinWindowsPath(out) + "\\"));
  EXPECT_EQ(ReadBytes(out + "/sub/f.txt"), "f");
  EXPECT_EQ(std::string(ExtractDir), StandinWindowsPath(out));
}

TEST_F(Walk, ClosingMessageFollowsAutoExtractAndShowFinished) {
  struct Row {
    bool autoExtract, showFinished, message;
  } rows[] = {{false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "auto " << row.autoExtract << " show " << row.showFinished);
    Restart();
    AutoExtract = row.autoExtract;
    ShowFinishedMessage = row.showFinished;
    Open({Stored("a.txt", "a")});
    EXPECT_TRUE(ListAndExtract());
    EXPECT_EQ(Boxes(), row.message ? std::vector<std::string>{AllExtracted} : std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(out + "/a.txt"), "a");
  }
}

TEST_F(Walk, OverwritePolicyForExistingFiles) {
  const char* yes = "window Confirm overwrite of...\n  press 1\n";
  const char* no = "window Confirm overwrite of...\n  press 2\n";
  struct Row {
    const char* what;
    BYTE mode;
    std::string script;
    const char *x, *y;
    size_t questions;
    BYTE modeAfter;
  } rows[] = {
      {"overwrite", 0, "", "new x", "new y", 0, 0},
      {"skip", 1, "", "old x", "old y", 0, 1},
      {"ask: yes, then no", 2, std::string(yes) + no, "new x", "old y", 2, 2},
      {"ask: no, then yes", 2, std::string(no) + yes, "old x", "new y", 2, 2},
      {"ask: yes, don't ask again", 2, "window Confirm overwrite of...\n check 401\n press 1\n", "new x", "new y", 1, 0},
      {"ask: no, don't ask again", 2, "window Confirm overwrite of...\n check 401\n press 2\n", "old x", "old y", 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    WriteBytes(out + "/x.txt", "old x");
    WriteBytes(out + "/y.txt", "old y");
    OverwriteMode = row.mode;
    StandinLoadScript(row.script);
    Open({Stored("x.txt", "new x"), Stored("y.txt", "new y"), Stored("z.txt", "new z")});
    EXPECT_TRUE(ListAndExtract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(ReadBytes(out + "/x.txt"), row.x);
    EXPECT_EQ(ReadBytes(out + "/y.txt"), row.y);
    EXPECT_EQ(ReadBytes(out + "/z.txt"), "new z");
    EXPECT_EQ(StandinDialogLog().size(), row.questions);
    EXPECT_EQ(OverwriteMode, row.modeAfter);
    EXPECT_EQ(StandinScriptProblems().size(), 0u);
  }
}

TEST_F(Walk, PasswordIsAskedAtMostThreeTimes) {
  auto typed = [](const std::string& password) { return "window Enter password...\n  set 101 " + password + "\n  press 1\n"; };
  const std::string cancel = "window Enter password...\n  set 101 pw\n  press 2\n";
  const std::string wrongBox = "[Error..] " SFX_MSG_BAD_PASSWORD;
  // The cipher's key is the password's bytes: UTF-8 (mksfx, 7-Zip, Info-ZIP
  // on Unix) or the ANSI code page's, here Windows-1252, of older tools.
  const std::string mullerUtf8 = "M\xC3\xBCller", mullerAnsi = "M\xFCller";
  struct Row {
    const char* what;
    std::string saved;
    std::string script;
    size_t prompts;
    DWORD exitCode;
    std::string archivePassword = "pw";
  } rows[] = {
      {"right at the first prompt", "", typed("pw"), 1, ExitExtracted},
      {"right at the third prompt", "", typed("wrong") + typed("PW") + typed("pw"), 3, ExitExtracted},
      {"saved password fits", "pw", "", 0, ExitExtracted},
      {"saved password does not fit", "old", typed("pw"), 1, ExitExtracted},
      {"three wrong passwords", "", typed("wrong") + typed("PW") + typed(""), 3, ExitSomeFailed},
      {"saved and three typed wrong", "old", typed("wrong") + typed("PW") + typed("pW"), 3, ExitSomeFailed},
      {"cancelled at the first prompt", "", cancel, 1, ExitUserEnded},
      {"cancelled at the second prompt", "", typed("wrong") + cancel, 2, ExitUserEnded},
      {"typed, archive in UTF-8", "", typed(mullerUtf8), 1, ExitExtracted, mullerUtf8},
      {"typed, archive in the ANSI code page", "", typed(mullerUtf8), 1, ExitExtracted, mullerAnsi},
      {"Cyrillic, archive in UTF-8", "", typed("\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"), 1,
       ExitExtracted, "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"},
      {"CJK, archive in UTF-8", "", typed("\xE5\xAF\x86\xE7\xA0\x81"), 1, ExitExtracted,
       "\xE5\xAF\x86\xE7\xA0\x81"},
      {"saved (-p) in UTF-8, archive in the ANSI code page", mullerUtf8, "", 0, ExitExtracted, mullerAnsi},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    strcpy(SavedPassword, row.saved.c_str());
    StandinLoadScript(row.script);
    Open({Encrypted("enc.txt", "secret data", row.archivePassword), Stored("after.txt", "after")});
    bool extracted = row.exitCode == ExitExtracted;
    EXPECT_EQ(ListAndExtract(), extracted);
    EXPECT_EQ(ExitCode, row.exitCode);
    EXPECT_EQ(StandinDialogLog().size(), row.prompts);
    EXPECT_EQ(StandinScriptProblems().size(), 0u);
    if (extracted) {
      EXPECT_EQ(ReadBytes(out + "/enc.txt"), "secret data");
      EXPECT_EQ(ReadBytes(out + "/after.txt"), "after");
      EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
    } else {
      // Three wrong answers say so; Cancel ends the run as a stop does,
      // without a message. Nothing is written either way.
      EXPECT_EQ(Boxes(), row.exitCode == ExitSomeFailed ? std::vector<std::string>{wrongBox}
                                                        : std::vector<std::string>{});
      EXPECT_EQ(Selected(), (std::vector<std::string>{"enc.txt", "after.txt"}));
      EXPECT_TRUE(Tree(out).empty());
    }
  }
}

TEST_F(Walk, SavedPasswordServesLaterEntriesAndWalks) {
  StandinLoadScript("window Enter password...\n  set 101 pw\n  press 1\n");
  Open({Encrypted("one.txt", "first secret", "pw"), Encrypted("two.txt", "second secret", "pw")});
  EXPECT_TRUE(ListAndExtract());
  EXPECT_EQ(StandinDialogLog().size(), 1u);
  EXPECT_EQ(ReadBytes(out + "/two.txt"), "second secret");
  // A second Extract asks nothing.
  fs::remove_all(out);
  SendMessageA(Pending(), LB_SETSEL, TRUE, -1);
  EXPECT_TRUE(Extract());
  EXPECT_EQ(StandinDialogLog().size(), 1u);
  EXPECT_EQ(ReadBytes(out + "/one.txt"), "first secret");
}

TEST_F(Walk, CrcMismatchLeavesTheFileAndTheSelection) {
  ZipEntrySpec bad = Stored("bad.txt", "damaged?");
  OpenArchive(WithCrc(bad, ReferenceCrc32(bad.data) ^ 1) + BuildLocalEntry(Stored("good.txt", "good")));
  EXPECT_FALSE(ListAndExtract());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{SomeFailed}));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"bad.txt"}));
  EXPECT_EQ(ReadBytes(out + "/bad.txt"), "damaged?");
  EXPECT_EQ(MTime(out + "/bad.txt"), DosTime(0x5A21, 0x6000));
  EXPECT_EQ(ReadBytes(out + "/good.txt"), "good");
}

TEST_F(Walk, UnknownMethodStopsTheRunLeavingAnEmptyStampedFile) {
  ZipEntrySpec m12 = Stored("m12.bin", "bzip2 data");
  m12.methodField = 12;
  Open({Stored("first.txt", "first"), m12, Stored("behind.txt", "behind")});
  EXPECT_FALSE(ListAndExtract());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Error..] Unknown compression type"}));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"m12.bin", "behind.txt"}));
  EXPECT_EQ(ReadBytes(out + "/first.txt"), "first");
  EXPECT_EQ(ReadBytes(out + "/m12.bin"), "");
  EXPECT_EQ(MTime(out + "/m12.bin"), DosTime(0x5A21, 0x6000));
  EXPECT_FALSE(PathExists(out + "/behind.txt"));
}

TEST_F(Walk, ReadOnlyTargetCannotBeOpened) {
  WriteBytes(out + "/ro.txt", "old");
  chmod((out + "/ro.txt").c_str(), 0444);
  Open({Stored("ro.txt", "new"), Stored("ok.txt", "ok")});
  EXPECT_FALSE(ListAndExtract());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Cannot open file ..] " + StandinWindowsPath(out) + "\\ro.txt\nAccess is denied.",
                                               SomeFailed}));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"ro.txt"}));
  EXPECT_EQ(ReadBytes(out + "/ro.txt"), "old");
  EXPECT_EQ(ReadBytes(out + "/ok.txt"), "ok");
}

// A file that cannot be created counts as a folder only for a directory entry
// whose folder is there: anything else would report a lost file as extracted.
TEST_F(Walk, TargetThatCannotBeCreatedIsNotTakenForAFolder) {
  struct Row {
    const char* what;
    std::string name;
    std::string target;  // below the destination, Windows separators
    std::string reason;  // the system's, under the path
  } rows[] = {
      {"a plain file in the way of its folder", "blk/x.txt", "blk\\x.txt", "The system cannot find the path specified."},
      {"a folder in the way of a file", "dir", "dir", "Access is denied."},
      {"a name the disk cannot hold", std::string(256, 'n'), std::string(256, 'n'),
       "The filename or extension is too long."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    WriteBytes(out + "/blk", "a file");
    fs::create_directory(out + "/dir");
    Open({Stored(row.name, "data"), Stored("ok.txt", "ok")});
    EXPECT_FALSE(ListAndExtract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Cannot open file ..] " + StandinWindowsPath(out) + "\\" +
                                                     row.target + "\n" + row.reason,
                                                 SomeFailed}));
    EXPECT_EQ(Selected(), (std::vector<std::string>{row.name}));
    EXPECT_EQ(ReadBytes(out + "/ok.txt"), "ok");
  }
}

TEST_F(Walk, FolderThatCannotBeCreatedEndsTheWalk) {
  Open({Stored("a.txt", "a"), Stored("b.txt", "b")});
  ListAndSelectAll();
  EXPECT_FALSE(Extract("Q:\\nowhere"));  // no drive Q: in the stand-in
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "[Error in directory ..] Q:\\nowhere\nThe system cannot find the path specified.", SomeFailed}));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(Walk, NothingPendingGivesFalseAndNoMessage) {
  Open({Stored("a.txt", "a"), Stored("b.txt", "b")});
  EXPECT_FALSE(WalkArchive(dialog, IDC_PENDING_LIST, true));  // listed, nothing selected
  EXPECT_FALSE(Extract());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Tree(out).empty());
  // Names that are not in the list at all are not taken up either.
  SendMessageA(Pending(), LB_RESETCONTENT, 0, 0);
  EXPECT_FALSE(Extract());
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Tree(out).empty());
}

TEST_F(Walk, EmptyNameEndsTheWalkWithInvalidFilename) {
  Open({Stored("a.txt", "a"), Stored(std::string("\0bad", 4), "bad"), Stored("c.txt", "c")});
  EXPECT_FALSE(WalkArchive(dialog, IDC_PENDING_LIST, true));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Error..] Invalid filename"}));
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.txt"}));
  SendMessageA(Pending(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("c.txt"));
  SendMessageA(Pending(), LB_SETSEL, TRUE, -1);
  EXPECT_FALSE(Extract());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Error..] Invalid filename", "[Error..] Invalid filename"}));
  EXPECT_EQ(ReadBytes(out + "/a.txt"), "a");
  EXPECT_FALSE(PathExists(out + "/c.txt"));
}

// Nothing may be created or overwritten outside the destination folder. A
// refused entry stays selected and the walk goes on.
TEST_F(Walk, NamesThatLeaveTheDestinationAreRefused) {
  struct Row {
    std::string name;
    bool refused;
  } rows[] = {
      {"../evil.txt", true},
      {"a/../../evil.txt", true},
      {"a\\..\\..\\evil.txt", true},
      {"..", true},
      {"../", true},
      {"sub/..", true},
      {".../evil.txt", true},
      {".. /evil.txt", true},
      {"sub/. ./evil.txt", true},
      {"/sfx-walk-abs.txt", true},
      {"\\sfx-walk-abs.txt", true},
      {"Z:\\sfx-walk-drive.txt", true},
      {"z:sfx-walk-relative.txt", true},
      {"C:\\x.txt", true},
      {"c:x.txt", true},
      {"\\\\srv\\share\\x.txt", true},
      {"//srv/share/x.txt", true},
      {"a:b.txt", true},
      {"docs/file.txt:stream", true},
      {"ok..name.txt", false},
      {".hidden", false},
      {"sub/./x.txt", false},
      {"...txt", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    Open({Stored(row.name, "payload"), Stored("good.txt", "good")});
    EXPECT_EQ(ListAndExtract(), !row.refused);
    EXPECT_EQ(ReadBytes(out + "/good.txt"), "good");
    if (row.refused) {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{SomeFailed}));
      EXPECT_EQ(Selected(), (std::vector<std::string>{row.name}));
      EXPECT_EQ(Tree(folder), (std::vector<std::string>{"out/", "out/good.txt", "sfx.exe"}));
    } else {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
      EXPECT_EQ(ReadBytes(out + "/" + row.name), "payload");
    }
  }
  EXPECT_FALSE(PathExists("/sfx-walk-abs.txt"));
  EXPECT_FALSE(PathExists("/sfx-walk-drive.txt"));
  EXPECT_FALSE(PathExists("/sfx-walk-relative.txt"));
}

// ---- names: UTF-8 by flag bit 11, the Unicode Path field, the ANSI code page ----

// The Info-ZIP Unicode Path extra field: ID 0x7075 and its length, version,
// the CRC-32 of the header's name, then the name in UTF-8.
std::string UnicodePath(const std::string& headerName, const std::string& name, char version = 1) {
  std::string body = std::string(1, version) + std::string(4, '\0') + name;
  Patch32(body, 1, ReferenceCrc32(headerName));
  std::string field = "\x75\x70";
  field += static_cast<char>(body.size() & 0xFF);
  field += static_cast<char>(body.size() >> 8);
  return field + body;
}
// A record of another kind before it (Info-ZIP's time field, flags and one time).
const std::string TimeRecord = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);

TEST_F(Walk, NamesAreUtf8ByFlagOrFieldElseOfTheAnsiCodePage) {
  struct Row {
    const char* what;
    std::string header;  // the name bytes of the local header
    WORD flags;
    std::string extra;
    std::string name;    // the name the entry is extracted under
  } rows[] = {
      {"bit 11, Latin with accents", "café/crème brûlée.txt", FlagUtf8Name, "", "café/crème brûlée.txt"},
      {"bit 11, Greek", "Ελληνικά/αρχείο.txt", FlagUtf8Name, "", "Ελληνικά/αρχείο.txt"},
      {"bit 11, Cyrillic", "Привет/мир.txt", FlagUtf8Name, "", "Привет/мир.txt"},
      {"bit 11, CJK nested", "日本語/資料/ファイル.txt", FlagUtf8Name, "", "日本語/資料/ファイル.txt"},
      {"bit 11, Arabic", "عربي/ملف.txt", FlagUtf8Name, "", "عربي/ملف.txt"},
      {"bit 11, emoji", "😀 emoji.txt", FlagUtf8Name, "", "😀 emoji.txt"},
      {"ANSI code page", "caf\xe9 \x80.txt", 0, "", "café €.txt"},
      {"field", "Fran\x87" "ais.txt", 0, UnicodePath("Fran\x87" "ais.txt", "Français/日本.txt"), "Français/日本.txt"},
      {"field behind another record", "a.txt", 0, TimeRecord + UnicodePath("a.txt", "Ελληνικά.txt"),
       "Ελληνικά.txt"},
      {"field of another name's CRC-32", "caf\xe9.txt", 0, UnicodePath("other.txt", "wrong.txt"), "café.txt"},
      {"field of version 2", "caf\xe9.txt", 0, UnicodePath("caf\xe9.txt", "wrong.txt", 2), "café.txt"},
      {"bit 11 before the field", "bit11 é.txt", FlagUtf8Name, UnicodePath("bit11 é.txt", "wrong.txt"),
       "bit11 é.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    ZipEntrySpec entry = Stored(row.header, "payload");
    entry.extraFlags = row.flags;
    entry.extra = row.extra;
    Open({entry});
    EXPECT_TRUE(ListAndExtract());
    EXPECT_EQ(Items(), (std::vector<std::string>{row.name}));
    EXPECT_EQ(ReadBytes(out + "/" + row.name), "payload");
    std::vector<std::string> tree = Tree(out);
    EXPECT_EQ(std::count_if(tree.begin(), tree.end(), [](const std::string& p) { return p.back() != '/'; }), 1);
    EXPECT_EQ(Status(), "Extracting: " + row.name.substr(row.name.find_last_of('/') + 1));
  }
}

// The rules hold for the name the entry is extracted under: a field cannot
// lead out of the destination, and a name that is not UTF-8 where it says so
// (or too long for the buffer) is refused like any unsafe name.
TEST_F(Walk, NamesThatCannotBeDecodedOrLeadOutAreRefused) {
  struct Row {
    const char* what;
    std::string header;
    WORD flags;
    std::string extra;
  } rows[] = {
      {"bit 11, a byte that starts no character", "bad\xff.txt", FlagUtf8Name, ""},
      {"bit 11, an encoded surrogate", "\xed\xa0\x80.txt", FlagUtf8Name, ""},
      {"bit 11, overlong slash", "a\xc0\xaf..\xc0\xafup.txt", FlagUtf8Name, ""},
      {"field not UTF-8", "ok.txt", 0, UnicodePath("ok.txt", "bad\xff.txt")},
      {"field leads out", "ok.txt", 0, UnicodePath("ok.txt", "../sfx-walk-field.txt")},
      {"field names a drive", "ok.txt", 0, UnicodePath("ok.txt", "C:\\sfx-walk-field.txt")},
      {"field too long for the buffer", "ok.txt", 0, UnicodePath("ok.txt", std::string(800, 'f'))},
      {"field empty", "ok.txt", 0, UnicodePath("ok.txt", "")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    ZipEntrySpec entry = Stored(row.header, "must not be written");
    entry.extraFlags = row.flags;
    entry.extra = row.extra;
    Open({Stored("good.txt", "good"), entry});
    EXPECT_FALSE(ListAndExtract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{SomeFailed}));
    EXPECT_EQ(Selected().size(), 1u);
    EXPECT_EQ(Tree(folder), (std::vector<std::string>{"out/", "out/good.txt", "sfx.exe"}));
  }
}

// The field is looked for only within the extra field: a record whose length
// runs past it is not read, so the entry's own data, made to look like the
// rest of a Unicode Path field, cannot rename it.
TEST_F(Walk, ExtraFieldIsReadOnlyWithinItsLength) {
  std::string lookalike = UnicodePath("plain.txt", "renamed.txt").substr(4);  // version, CRC-32, name
  ZipEntrySpec entry = Stored("plain.txt", lookalike);
  entry.extra = std::string("\x75\x70", 2) + static_cast<char>(lookalike.size()) + '\0';  // its header only
  Open({entry});
  EXPECT_TRUE(ListAndExtract());
  EXPECT_EQ(Tree(out), (std::vector<std::string>{"plain.txt"}));
  EXPECT_EQ(ReadBytes(out + "/plain.txt"), lookalike);
}

// A name holds at most 257 characters as Windows counts them, whatever its
// bytes: three a character for CJK in UTF-8, two of ANSI é in UTF-8. (Name
// parts stay within 255 bytes, all the Linux disk takes.)
TEST_F(Walk, NamesLongerThan257CharactersAreRefused) {
  auto repeat = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  std::string longest = std::string(100, 'd') + "/" + std::string(156, 'f');  // 257 bytes
  std::string cjk = repeat("日", 85) + "/" + repeat("本", 85) + "/" + repeat("語", 85);  // 257, 767 bytes
  std::string ansi = repeat("\xE9", 127) + "/" + repeat("\xE9", 127) + "/x";            // 257 bytes of cp1252
  std::string accented = repeat("é", 127) + "/" + repeat("é", 127) + "/x";
  struct Row {
    std::string name;
    WORD flags;
    std::string listed;  // the name in the list: decoded, or as much as the buffer held
    bool refused;
  } rows[] = {
      {longest, 0, longest, false},
      {longest + "g", 0, longest + "g", true},
      {std::string(1000, 'h'), 0, std::string(NameBufferSize - 1, 'h'), true},
      {std::string(65535, 'i'), 0, std::string(NameBufferSize - 1, 'i'), true},
      {cjk, FlagUtf8Name, cjk, false},
      {cjk + "g", FlagUtf8Name, cjk + "g", true},
      {ansi, 0, accented, false},
      {ansi + "g", 0, accented + "g", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.listed.substr(0, 20) + "... " + std::to_string(row.name.size()) + " bytes");
    Restart();
    ZipEntrySpec entry = Stored(row.name, "payload");
    entry.extraFlags = row.flags;
    Open({entry, Stored("good.txt", "good")});
    EXPECT_EQ(ListAndExtract(), !row.refused);
    EXPECT_EQ(ReadBytes(out + "/good.txt"), "good");
    if (row.refused) {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{SomeFailed}));
      EXPECT_EQ(Selected(), (std::vector<std::string>{row.listed}));
      EXPECT_EQ(Tree(out), (std::vector<std::string>{"good.txt"}));
    } else {
      EXPECT_EQ(ReadBytes(out + "/" + row.listed), "payload");
    }
  }
}

// The local header of a streamed entry does not tell where its data ends, and
// its zero CRC would match the empty output: such an entry is never extracted,
// and the walk ends there since the next header cannot be found.
TEST_F(Walk, EntriesWithoutSizesAreNeverCountedAsExtracted) {
  auto streamed = [](const std::string& name, const std::string& data, int method) {
    ZipEntrySpec spec = Stored(name, data);
    spec.method = method;
    spec.dataDescriptor = true;
    return spec;
  };
  ZipEntrySpec encrypted = streamed("s.txt", "secret", 8);
  encrypted.password = "pw";
  ZipEntrySpec plain = Stored("s.txt", "abc");
  struct Row {
    const char* what;
    std::string entry;
    bool extracted;
  } rows[] = {
      {"deflated, sizes behind the data", BuildLocalEntry(streamed("s.txt", "streamed data", 8)), false},
      {"stored, sizes behind the data", BuildLocalEntry(streamed("s.txt", "abc", 0)), false},
      {"encrypted, sizes behind the data", BuildLocalEntry(encrypted), false},
      {"Zip64 size", WithCompressedSize(plain, 0xFFFFFFFF), false},
      {"stored and really empty", BuildLocalEntry(streamed("s.txt", "", 0)), true},
      {"stored folder, really empty", BuildLocalEntry(streamed("s.txt/", "", 0)), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    OpenArchive(BuildLocalEntry(Stored("before.txt", "before")) + row.entry +
                BuildLocalEntry(Stored("after.txt", "after")));
    EXPECT_EQ(ListAndExtract(), row.extracted);
    EXPECT_EQ(ReadBytes(out + "/before.txt"), "before");
    EXPECT_TRUE(StandinDialogLog().empty()) << "no password asked";
    if (row.extracted) {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
      EXPECT_EQ(ReadBytes(out + "/after.txt"), "after");
      EXPECT_TRUE(PathExists(out + "/s.txt"));
    } else {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{SomeFailed}));
      EXPECT_EQ(Items(), (std::vector<std::string>{"before.txt", "s.txt"}));
      EXPECT_EQ(Selected(), (std::vector<std::string>{"s.txt"}));
      EXPECT_EQ(Tree(out), (std::vector<std::string>{"before.txt"}));
    }
  }
}

TEST_F(Walk, SizeThatWrapsRoundEndsTheWalk) {
  ZipEntrySpec loop = Stored("loop.txt", "abc");
  // Header, name and data start plus this size point back at the header itself.
  OpenArchive(WithCompressedSize(loop, 0u - (30 + 8)) + BuildLocalEntry(Stored("after.txt", "after")));
  EXPECT_FALSE(WalkArchive(dialog, IDC_PENDING_LIST, true));
  EXPECT_EQ(Items(), (std::vector<std::string>{"loop.txt"}));
}

}  // namespace
