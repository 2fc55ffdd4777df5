// The path helpers at their edges: drive roots, texts with a colon, missing
// separators, the 255-character name cut and the 260-character folder limit.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/SFXgbls.h"
#include "files/SFXmisc.h"
#include "platform/standin.h"

namespace {

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
  }
};

struct TextCase {
  std::string text;
  std::string expected;
};

std::string Parent(const std::string& text) {
  std::vector<char> out(text.size() + 1, '#');
  ParentPart(text.c_str(), out.data());
  return out.data();
}

std::string Name(const std::string& text) {
  std::vector<char> out(NamePartMax + 1, '#');
  NamePart(text.c_str(), out.data());
  return out.data();
}

// A 264-byte buffer whose bytes behind the text are a sentinel, so that a
// write past the 261 bytes the helpers may use shows.
struct GuardedBuffer {
  char bytes[264];
  explicit GuardedBuffer(const std::string& text) {
    memset(bytes, 0x55, sizeof bytes);
    memcpy(bytes, text.c_str(), text.size() + 1);
  }
  bool TailIntact() const {
    for (size_t i = 261; i < sizeof bytes; ++i)
      if (bytes[i] != 0x55) return false;
    return true;
  }
};

TEST_F(PathTest, ParentPart) {
  const TextCase cases[] = {
      {"C:\\a\\b", "C:\\a"},     // two levels: the last component goes
      {"C:\\a", "C:\\"},         // one level below a drive root: the root with its backslash
      {"C:\\", "C:\\"},          // a drive root is its own parent
      {"C:\\a\\", "C:\\a"},
      {"C:a", "C:a"},            // three characters with a colon: returned whole
      {":ab", ":ab"},
      {"ab:", "ab:"},
      {"C:name", "C:"},          // a colon as the last separator stays
      {"ab\\c", "ab"},
      {"\\x", ""},               // the only separator is the first character
      {"abc", ""},
      {"", ""},
      {"C:/a/b", "C:/a"},        // forward slashes split like backslashes
      {"C:/a", "C:/"},           // and stay at a drive root
      {"a/b\\c", "a/b"},
      {"a:b\\c", "a:b"},         // separator at the fourth place: not a root
      {"\\\\server\\share", "\\\\server"},
      {"abcd\\", "abcd"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Parent(c.text), c.expected) << "text: " << c.text;
}

TEST_F(PathTest, NamePart) {
  const std::string x300(300, 'x');
  const TextCase cases[] = {
      {"C:\\a\\b.txt", "b.txt"},
      {"name", "name"},
      {"dir\\", ""},
      {"dir/", ""},
      {"C:", ""},
      {"C:x", "x"},
      {"a/b", "b"},
      {"", ""},
      {x300, std::string(255, 'x')},              // cut to its first 255 characters
      {"d\\" + x300, std::string(255, 'x')},
      {std::string(255, 'y'), std::string(255, 'y')},
      {"d\\" + std::string(254, 'z') + "q", std::string(254, 'z') + "q"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(Name(c.text), c.expected) << "text: " << c.text;
}

TEST_F(PathTest, SlashesToBackslashes) {
  std::string long259 = "/" + std::string(127, 'a') + "/" + std::string(127, 'b') + "/c/";
  ASSERT_EQ(long259.size(), 259u);
  std::string long259Expected = long259;
  std::replace(long259Expected.begin(), long259Expected.end(), '/', '\\');
  const TextCase cases[] = {
      {"", ""},
      {"a/b/c", "a\\b\\c"},
      {"\\/", "\\\\"},
      {"C:\\plain", "C:\\plain"},
      {long259, long259Expected},  // slashes near the end are replaced as well as near the start
  };
  for (const TextCase& c : cases) {
    GuardedBuffer buffer(c.text);
    EXPECT_EQ(SlashesToBackslashes(buffer.bytes), buffer.bytes);
    EXPECT_EQ(std::string(buffer.bytes), c.expected) << "text: " << c.text;
  }
}

TEST_F(PathTest, AddTrailingBackslash) {
  const std::string a259(259, 'a'), a260(260, 'a');
  const TextCase cases[] = {
      {"", "\\"},
      {"C:", "C:\\"},
      {"C:\\", "C:\\"},
      {"dir/", "dir/\\"},  // only a backslash counts
      {a259, a259 + "\\"}, // 259 characters grow to 260
      {a260, a260},        // 260 characters stay
      {std::string(258, 'a') + "\\", std::string(258, 'a') + "\\"},
  };
  for (const TextCase& c : cases) {
    GuardedBuffer buffer(c.text);
    EXPECT_EQ(AddTrailingBackslash(buffer.bytes), buffer.bytes);
    EXPECT_EQ(std::string(buffer.bytes), c.expected) << "length " << c.text.size();
    EXPECT_TRUE(buffer.TailIntact()) << "length " << c.text.size();
  }
}

TEST_F(PathTest, DropTrailingBackslash) {
  const TextCase cases[] = {
      {"C:\\", "C:"},      // a drive root loses its backslash too
      {"a\\\\", "a\\"},    // only one backslash goes
      {"a/", "a/"},        // a forward slash is never removed
      {"", ""},
      {"\\", ""},
      {"abc", "abc"},
      {std::string(259, 'a') + "\\", std::string(259, 'a')},
  };
  for (const TextCase& c : cases) {
    GuardedBuffer buffer(c.text);
    EXPECT_EQ(DropTrailingBackslash(buffer.bytes), buffer.bytes);
    EXPECT_EQ(std::string(buffer.bytes), c.expected) << "text: " << c.text;
  }
}

TEST_F(PathTest, FindFirstAndLastChar) {
  struct Case {
    std::string text;
    char ch;
    int first, last;
  } cases[] = {
      {"abcabc", 'b', 1, 4},
      {"abc", 'a', 0, 0},      // at the first position both find it
      {"abc", 'c', 2, 2},      // one occurrence: the same position
      {"a\\b\\c", '\\', 1, 3},
      {"abc", 'z', -1, -1},
      {"", 'a', -1, -1},
      {"abc", '\0', -1, -1},   // the terminator is never a match
      {"", '\0', -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFirstChar(c.text.c_str(), c.ch), c.first) << c.text << " / " << int(c.ch);
    EXPECT_EQ(FindLastChar(c.text.c_str(), c.ch), c.last) << c.text << " / " << int(c.ch);
  }
}

TEST_F(PathTest, ReplaceMarker) {
  struct Case {
    std::string text;
    size_t capacity;
    std::string replacement;
    bool fits;
    std::string expected;
  } cases[] = {
      {"><\\setup.exe", 261, "C:\\dest", true, "C:\\dest\\setup.exe"},
      {"a><b><c", 261, "X", true, "aXbXc"},          // both markers
      {"a><b><c", 261, "", true, "abc"},             // an empty replacement deletes them
      {"><><", 261, "Y", true, "YY"},
      {"a><b", 261, "<><>", true, "a<><>b"},         // an inserted marker stays
      {"x><y", 261, "><", true, "x><y"},
      {"><<", 261, ">", true, "><"},                 // text made across the seam is not searched
      {"abc", 261, "X", true, "abc"},                // no marker: unchanged
      {"", 261, "X", true, ""},
      {"<>", 261, "X", true, "<>"},
      {"a><b", 6, "XYZ", true, "aXYZb"},             // exactly fills the buffer
      {"a><b", 5, "XYZ", false, "a><b"},             // would not fit: left unchanged
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(std::max(c.capacity, c.text.size() + 1) + 8, '#');
    memcpy(buffer.data(), c.text.c_str(), c.text.size() + 1);
    EXPECT_EQ(ReplaceMarker(buffer.data(), c.capacity, c.replacement.c_str()), c.fits) << c.text;
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.text << " / " << c.replacement;
    for (size_t i = c.capacity; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], '#') << "written past the capacity: " << c.text;
  }
}

}  // namespace
