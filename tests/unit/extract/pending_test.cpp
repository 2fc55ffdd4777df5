// The PendingList's lookups and the file-system questions of an extract
// walk: every entry meets its own item of its name in archive order (names
// repeated with others between them, names that differ only in case), the
// overwrite question and retries with the selection kept, as many questions
// to the file system as the answers need, and an archive of 100,000 entries.
#include <stdio.h>

#include <map>
#include <set>

#include "tests/unit/extract/walk_fixture.h"

namespace {

using namespace walktest;

using Files = std::map<std::string, std::string>;  // relative path -> content

std::vector<ZipEntrySpec> Entries(const std::vector<std::pair<std::string, std::string>>& named) {
  std::vector<ZipEntrySpec> entries;
  for (const auto& [name, data] : named) entries.push_back(Stored(name, data));
  return entries;
}

// The names differ from the list box's point of view only where they differ
// in more than case; the disk here tells case apart, so each name is a file.
TEST_F(Walk, EveryEntryMeetsItsOwnItemOfItsName) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
    Files files;
  } rows[] = {
      {"one after the other", {{"a", "1"}, {"a", "2"}}, {{"a", "2"}}},
      {"another between", {{"a", "1"}, {"b", "b"}, {"a", "2"}}, {{"a", "2"}, {"b", "b"}}},
      {"three times apart", {{"a", "1"}, {"b", "b"}, {"a", "2"}, {"c", "c"}, {"a", "3"}},
       {{"a", "3"}, {"b", "b"}, {"c", "c"}}},
      {"two names taking turns", {{"a", "1"}, {"b", "1"}, {"a", "2"}, {"b", "2"}}, {{"a", "2"}, {"b", "2"}}},
      {"in folders", {{"d/x.h", "1"}, {"e/y.h", "y"}, {"d/x.h", "2"}}, {{"d/x.h", "2"}, {"e/y.h", "y"}}},
      {"differing only in case", {{"xt_CONNMARK.h", "upper"}, {"xt_connmark.h", "lower"}},
       {{"xt_CONNMARK.h", "upper"}, {"xt_connmark.h", "lower"}}},
      {"case, apart and back", {{"X.h", "1"}, {"y.h", "y"}, {"x.h", "2"}, {"X.h", "3"}},
       {{"X.h", "3"}, {"x.h", "2"}, {"y.h", "y"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    Open(Entries(row.entries));
    EXPECT_TRUE(ListAndExtract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
    EXPECT_TRUE(Selected().empty());
    // The whole destination: each file, and each folder it lies in.
    std::set<std::string> tree;
    for (const auto& [path, content] : row.files) {
      EXPECT_EQ(ReadBytes(out + "/" + path), content) << path;
      tree.insert(path);
      for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        tree.insert(path.substr(0, slash + 1));
    }
    EXPECT_EQ(Tree(out), std::vector<std::string>(tree.begin(), tree.end()));
  }
}

// An entry that fails leaves its own item pending, not another item of its
// name: the items differ in case here, so the list shows which one it is.
TEST_F(Walk, AFailedEntryLeavesItsOwnItemPending) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, bool>> entries;  // name, CRC-32 right
    std::vector<std::string> pending;
  } rows[] = {
      {"the first fails", {{"X.h", false}, {"x.h", true}}, {"X.h"}},
      {"the second fails", {{"X.h", true}, {"x.h", false}}, {"x.h"}},
      {"the first fails, others between", {{"X.h", false}, {"y.h", true}, {"x.h", true}, {"X.H", true}}, {"X.h"}},
      {"the last fails, others between", {{"X.h", true}, {"y.h", true}, {"x.h", true}, {"X.H", false}}, {"X.H"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    std::string archive;
    for (const auto& [name, good] : row.entries) {
      ZipEntrySpec entry = Stored(name, "bytes of " + name);
      archive += good ? BuildLocalEntry(entry) : WithCrc(entry, ReferenceCrc32(entry.data) ^ 1);
    }
    OpenArchive(archive);
    EXPECT_FALSE(ListAndExtract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{SomeFailed}));
    EXPECT_EQ(Selected(), row.pending);
  }
}

TEST_F(Walk, OverwriteQuestionForANameMetBefore) {
  const std::string question = "window Confirm overwrite of...\n  expect 101 same.txt...already exists, overwrite ?\n";
  const std::vector<std::pair<std::string, std::string>> together = {{"sub/same.txt", "first"},
                                                                     {"sub/same.txt", "second"}};
  const std::vector<std::pair<std::string, std::string>> apart = {
      {"sub/same.txt", "first"}, {"sub/other.txt", "other"}, {"sub/same.txt", "second"}};
  struct Row {
    const char* what;
    BYTE mode;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string script;
    std::string same;
    size_t questions;
  } rows[] = {
      {"overwrite, one after the other", 0, together, "", "second", 0},
      {"ask, one after the other: yes", 2, together, question + "  press 1\n", "second", 1},
      {"ask, another between: yes", 2, apart, question + "  press 1\n", "second", 1},
      {"ask, another between: no", 2, apart, question + "  press 2\n", "first", 1},
      {"skip, another between", 1, apart, "", "first", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    OverwriteMode = row.mode;
    StandinLoadScript(row.script);
    Open(Entries(row.entries));
    EXPECT_TRUE(ListAndExtract());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(ReadBytes(out + "/sub/same.txt"), row.same);
    EXPECT_EQ(StandinDialogLog().size(), row.questions);
    EXPECT_TRUE(StandinScriptProblems().empty()) << StandinScriptProblems().front();
  }
}

// With the selection kept between two Extracts, the second walk takes up what
// the first left selected: for a name held twice, the very entry that failed.
TEST_F(Walk, RetryWithTheSelectionKeptTakesUpWhatIsLeftOfEachName) {
  auto typed = [](const std::string& password) { return "window Enter password...\n  set 101 " + password + "\n  press 1\n"; };
  const std::string threeWrong = typed("wrong") + typed("PW") + typed("");
  struct Row {
    const char* what;
    std::vector<ZipEntrySpec> entries;
    std::vector<std::string> leftAfterFirst;
    std::string sameAfterFirst;  // "" : not there
  } rows[] = {
      {"the second of a name refused",
       {Stored("same.txt", "first"), Stored("other.txt", "other"), Encrypted("same.txt", "second", "pw")},
       {"same.txt"},
       "first"},
      {"the first of a name refused",
       {Encrypted("same.txt", "first", "pw"), Stored("other.txt", "other"), Stored("same.txt", "second")},
       {"same.txt", "other.txt", "same.txt"},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    StandinLoadScript(threeWrong + typed("pw"));
    Open(row.entries);
    EXPECT_FALSE(ListAndExtract());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"[Error..] " SFX_MSG_BAD_PASSWORD});
    EXPECT_EQ(Selected(), row.leftAfterFirst);
    if (row.sameAfterFirst.empty())
      EXPECT_FALSE(PathExists(out + "/same.txt"));
    else
      EXPECT_EQ(ReadBytes(out + "/same.txt"), row.sameAfterFirst);

    EXPECT_TRUE(Extract());  // the selection as the first walk left it
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"[Error..] " SFX_MSG_BAD_PASSWORD, AllExtracted}));
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(ReadBytes(out + "/same.txt"), "second");
    EXPECT_EQ(ReadBytes(out + "/other.txt"), "other");
    EXPECT_EQ(StandinDialogLog().size(), 4u);
    EXPECT_TRUE(StandinScriptProblems().empty()) << StandinScriptProblems().front();
  }
}

// An exact name is one attribute query, never a search of its folder; the
// folder of the previous entry is not asked for again. Every row starts from
// an empty destination.
TEST_F(Walk, FileSystemQuestionsPerEntry) {
  struct Row {
    const char* what;
    std::vector<std::string> names;
    int attributes;
  } rows[] = {
      // each file 1; the destination folder once in the chain, once checked
      {"files in the destination", {"a", "b", "c", "d", "e"}, 5 + 2},
      // a new folder: its own miss, its parent, the check after creating it
      {"files grouped in new folders", {"d0/a", "d0/b", "d0/c", "d1/a", "d1/b", "d1/c"}, 6 + 3 + 3},
      {"deeper new folders", {"x/y/z/a", "x/y/z/b"}, 2 + 4 + 1},
      // the directory entry's own name asks nothing; its failed open reads
      // the attributes to find the folder
      {"a directory entry, then its files", {"docs/", "docs/a", "docs/b"}, 3 + 1 + 2},
      // only the previous entry's folder is known
      {"folders taking turns", {"d0/a", "d1/a", "d0/b", "d1/b"}, 4 + 4 + 3 + 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Restart();
    std::vector<ZipEntrySpec> entries;
    for (const std::string& name : row.names) entries.push_back(Stored(name, ""));
    Open(entries);
    ListAndSelectAll();
    StandinNameQueryCounts before = StandinNameQueries();
    EXPECT_TRUE(Extract());
    StandinNameQueryCounts after = StandinNameQueries();
    EXPECT_EQ(after.attributes - before.attributes, row.attributes);
    EXPECT_EQ(after.searches - before.searches, 0);
    EXPECT_EQ(after.listings - before.listings, 0);
    EXPECT_TRUE(Selected().empty());
  }
}

// 100,000 entries in 300 folders, then 1,000 names again: exact repeats and
// case variants, in reverse order. Not timed: the list items read show that
// no lookup walks the list, the query counts that no entry asks more than
// its share.
TEST_F(Walk, AHundredThousandEntries) {
  constexpr int Count = 100000, Folders = 300, Again = 1000;
  std::vector<ZipEntrySpec> entries;
  Files files;
  auto name = [](const char* pattern, int i) {
    char text[40];
    snprintf(text, sizeof text, pattern, i * Folders / Count, i);
    return std::string(text);
  };
  for (int i = 0; i < Count; ++i) {
    entries.push_back(Stored(name("d%03d/f%06d.txt", i), "entry " + std::to_string(i)));
    files[entries.back().name] = entries.back().data;
  }
  for (int k = Again - 1; k >= 0; --k) {
    int i = k * (Count / Again) + 7;
    entries.push_back(Stored(name(k % 2 ? "d%03d/f%06d.txt" : "d%03d/F%06d.TXT", i), "again " + std::to_string(i)));
    files[entries.back().name] = entries.back().data;
  }
  Open(entries);
  ListAndSelectAll();
  ASSERT_EQ(SendMessageA(Pending(), LB_GETCOUNT, 0, 0), Count + Again);

  size_t read = StandinListItemsRead();
  StandinNameQueryCounts before = StandinNameQueries();
  EXPECT_TRUE(Extract());
  StandinNameQueryCounts after = StandinNameQueries();
  // The index reads each item once to take it in, and an item or two per
  // probe of the table, which is at most half full; a list searched item by
  // item would read half the list per lookup.
  EXPECT_LE(StandinListItemsRead() - read, 4 * entries.size());
  EXPECT_EQ(after.searches - before.searches, 0);
  EXPECT_LE(after.attributes - before.attributes, static_cast<int>(entries.size()) + 4 * (Folders + Again));

  EXPECT_EQ(Boxes(), (std::vector<std::string>{AllExtracted}));
  EXPECT_EQ(SendMessageA(Pending(), LB_GETSELCOUNT, 0, 0), 0);
  size_t onDisk = 0;
  for (const auto& item : fs::recursive_directory_iterator(out)) onDisk += item.is_regular_file();
  EXPECT_EQ(onDisk, files.size());
  for (const auto& [path, content] : files) {
    if (ReadBytes(out + "/" + path) != content) {
      ADD_FAILURE() << path << " does not hold " << content;
      break;
    }
  }
}

}  // namespace
