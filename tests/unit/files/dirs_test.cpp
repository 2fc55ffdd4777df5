// Folder operations on a fresh temporary folder: existence tests (plain and
// listing form), folder chains, and the new-subfolder step.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "common/SFXgbls.h"
#include "files/SFXmisc.h"
#include "platform/standin.h"
#include "tests/support/combined.h"

namespace {

bool IsFolder(const std::string& posixPath) {
  struct stat st;
  return stat(posixPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every path below `root`, relative to it.
std::set<std::string> Tree(const std::string& root, const std::string& prefix = "") {
  std::set<std::string> names;
  DIR* dir = opendir((root + prefix).c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = prefix + "/" + name;
    names.insert(rel);
    if (IsFolder(root + rel))
      for (const std::string& below : Tree(root, rel)) names.insert(below);
  }
  closedir(dir);
  return names;
}

std::string Cwd() {
  char here[4096];
  return getcwd(here, sizeof here) ? here : "";
}

class DirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
    saved = Cwd();
    root = MakeTempDir();
    win = StandinWindowsPath(root);
    WriteBytes(root + "/f.txt", "file");
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((root + "/d/sub").c_str(), 0777), 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved.c_str()), 0);
    std::string command = "rm -rf '" + root + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // Creates folders below root so that their Windows text, with a trailing
  // backslash, is exactly `length` characters long; answers that text.
  std::string FolderTextOfLength(size_t length) {
    std::string text = win, posix = root;
    char letter = static_cast<char>('a' + made++ % 26);  // each call its own folders
    size_t need = length - 1 - win.size();
    while (need > 0) {
      size_t segment = need < 101 ? need : 101;
      if (need - segment == 1) --segment;
      std::string part(segment - 1, letter);
      text += "\\" + part;
      posix += "/" + part;
      EXPECT_EQ(mkdir(posix.c_str(), 0777), 0) << posix;
      need -= segment;
    }
    return text + "\\";
  }

  std::string saved, root, win;
  int made = 0;
};

bool Exists(std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  bool result = EntryExists(buffer.data());
  text = buffer.data();
  return result;
}

// An exact name is one attribute query and a folder text with a trailing
// backslash one listing; neither searches the folder for the name.
TEST_F(DirsTest, EntryExists) {
  std::string slashed = win;
  for (char& c : slashed)
    if (c == '\\') c = '/';
  struct Case {
    std::string text;
    bool exists;
    std::string after;  // the caller's text afterwards
    int attributes, listings;  // questions asked
  } cases[] = {
      {win + "\\f.txt", true, win + "\\f.txt", 1, 0},          // a plain file counts
      {win + "\\missing", false, win + "\\missing", 1, 0},
      {win + "\\d\\", true, win + "\\d\\", 0, 1},              // a listable folder
      {win + "\\f.txt\\", false, win + "\\f.txt\\", 0, 1},     // a file cannot be listed
      {win + "\\nothing\\", false, win + "\\nothing\\", 0, 1},
      {slashed + "/d", true, win + "\\d", 1, 0},               // slashes become backslashes in place
      {slashed + "/d/sub\\", true, slashed + "/d/sub\\", 0, 1},  // listing form: caller's text kept
      {slashed + "/d/", false, win + "\\d\\", 0, 0},  // a trailing slash is no listing pattern, and names nothing
      {"d\\sub", true, "d\\sub", 1, 0},                        // relative to the current directory
      {"d\\", true, "d\\", 0, 1},
      {"", false, "", 0, 0},
  };
  for (Case& c : cases) {
    std::string text = c.text;
    StandinNameQueryCounts before = StandinNameQueries();
    EXPECT_EQ(Exists(text), c.exists) << c.text;
    StandinNameQueryCounts after = StandinNameQueries();
    EXPECT_EQ(text, c.after) << c.text;
    EXPECT_EQ(after.attributes - before.attributes, c.attributes) << c.text;
    EXPECT_EQ(after.listings - before.listings, c.listings) << c.text;
    EXPECT_EQ(after.searches, before.searches) << c.text;
  }
}

// The listing pattern is built in a scratch buffer: folder texts up to the
// 260 characters ExtractDir holds are tested, longer ones reported missing,
// and none writes past the buffer.
TEST_F(DirsTest, EntryExistsLongFolderTexts) {
  struct Case {
    size_t length;
    bool exists;
  } cases[] = {{251, true}, {252, true}, {255, true}, {259, true}, {260, true}, {261, false}, {300, false}};
  for (const Case& c : cases) {
    std::string text = FolderTextOfLength(c.length);
    ASSERT_EQ(text.size(), c.length);
    ASSERT_TRUE(IsFolder(StandinPosixPath(text.c_str()))) << c.length;
    std::string before = text;
    EXPECT_EQ(Exists(text), c.exists) << "length " << c.length;
    EXPECT_EQ(text, before);
  }
}

TEST_F(DirsTest, CreateFolderChain) {
  struct Case {
    std::string text;
    std::set<std::string> created;  // new paths below root
  } cases[] = {
      {win + "\\a\\b\\c", {"/a", "/a/b", "/a/b/c"}},     // three missing levels
      {win + "\\p\\q\\r\\", {"/p", "/p/q", "/p/q/r"}},
      {win + "\\two\\\\", {"/two"}},                     // one backslash dropped, one listed
      {win + "/s1/s2", {"/s1", "/s1/s2"}},               // slashes split too
      {win + "\\d\\sub\\new", {"/d/sub/new"}},           // up to the first existing ancestor
      {win + "\\d", {}},                                 // exists already
      {win + "\\f.txt\\x\\y", {}},                       // a file in the way stops the chain
      {"rel\\inner", {"/rel", "/rel/inner"}},            // relative to the current directory
      {"ab", {}},                                        // under three characters
      {"", {}},
  };
  for (const Case& c : cases) {
    std::set<std::string> before = Tree(root);
    CreateFolderChain(c.text.c_str());
    std::set<std::string> after = Tree(root), added;
    for (const std::string& p : after)
      if (!before.count(p)) added.insert(p);
    EXPECT_EQ(added, c.created) << c.text;
    for (const std::string& p : added) EXPECT_TRUE(IsFolder(root + p)) << p;
    EXPECT_TRUE(IsFolder(root + "/d")) << c.text;
    EXPECT_EQ(ReadBytes(root + "/f.txt"), "file") << c.text;
  }
}

// A three-character text with a colon that is no drive root is its own
// parent; the chain stops there instead of recursing without end.
TEST_F(DirsTest, CreateFolderChainStopsAtOwnParent) {
  const char* texts[] = {"C:a", "C:a\\b\\c", "q:z\\y"};
  for (const char* text : texts) {
    std::set<std::string> before = Tree(root);
    CreateFolderChain(text);  // no such drive: nothing can be made, but it returns
    EXPECT_EQ(Tree(root), before) << text;
  }
  // The stand-in keeps a colon-first text relative to the current directory,
  // so the folders below such a stop are still made.
  CreateFolderChain(":ab\\cd");
  EXPECT_TRUE(IsFolder(root + "/:ab/cd"));
}

TEST_F(DirsTest, CreateSubfolderAndEnter) {
  struct Case {
    std::string name;
    bool result;
    std::string made;  // folder below root that holds the new one, and the new current directory
  } cases[] = {
      {"new", true, "/new"},
      {"\\\\lead", true, "/lead"},        // leading backslashes removed
      {"x\\y", true, "/x/y"},
      {"d", true, "/d"},                  // already there: entered
      {"a:b", false, ""},                 // a colon anywhere: nothing created
      {"ab:", false, ""},
      {"\\\\\\", false, ""},              // only backslashes
      {"", false, ""},
  };
  std::string base = win + "\\";
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(root.c_str()), 0);
    std::set<std::string> before = Tree(root);
    EXPECT_EQ(CreateSubfolderAndEnter(base.c_str(), c.name.c_str()), c.result) << c.name;
    if (c.result) {
      EXPECT_TRUE(IsFolder(root + c.made)) << c.name;
      EXPECT_EQ(Cwd(), root + c.made) << c.name;
    } else {
      EXPECT_EQ(Tree(root), before) << c.name;
      EXPECT_EQ(Cwd(), root) << c.name;
    }
  }
}

// The result and the change of directory look at the current directory, not
// at the base.
TEST_F(DirsTest, CreateSubfolderAndEnterElsewhere) {
  std::string other = MakeTempDir();
  ASSERT_EQ(chdir(other.c_str()), 0);
  std::string base = win + "\\";

  EXPECT_FALSE(CreateSubfolderAndEnter(base.c_str(), "n"));
  EXPECT_TRUE(IsFolder(root + "/n"));
  EXPECT_EQ(Cwd(), other);

  ASSERT_EQ(mkdir((other + "/m").c_str(), 0777), 0);
  EXPECT_TRUE(CreateSubfolderAndEnter(base.c_str(), "m"));
  EXPECT_TRUE(IsFolder(root + "/m"));
  EXPECT_EQ(Cwd(), other + "/m");

  ASSERT_EQ(chdir(root.c_str()), 0);
  std::string command = "rm -rf '" + other + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}

}  // namespace
