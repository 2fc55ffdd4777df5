// The text seam: lengths as Windows counts them, the ANSI code page into
// UTF-8, UTF-8 validity as the platform judges it, and texts that reach a
// window exactly through the seam but not through the ANSI calls.
#include <gtest/gtest.h>

#include <string>

#include "common/SFXgbls.h"
#include "common/SFXtext.h"
#include "platform/standin.h"

namespace {

TEST(TextLength, CountsUtf16Units) {
  struct Row {
    const char* text;
    size_t units;
  } rows[] = {
      {"", 0}, {"abc", 3}, {"é", 1}, {"日本", 2}, {"😀", 2}, {"a😀é日", 5},
  };
  for (const Row& row : rows) EXPECT_EQ(TextUnits(row.text), row.units) << row.text;
}

TEST(TextLength, PrefixEndsWhereACharacterEnds) {
  struct Row {
    const char* text;
    size_t units;
    std::string prefix;
  } rows[] = {
      {"abc", 2, "ab"},           {"abc", 5, "abc"},   {"日本語", 2, "日本"}, {"日本語", 0, ""},
      {"a😀b", 1, "a"},           {"a😀b", 2, "a"},    // half a surrogate pair is not taken
      {"a😀b", 3, "a😀"},         {"a😀b", 4, "a😀b"}, {"", 3, ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(std::string(row.text, TextPrefix(row.text, row.units)), row.prefix) << row.text << " " << row.units;
}

TEST(TextValidity, Utf8AsThePlatformReadsIt) {
  struct Row {
    const char* what;
    std::string text;
    int units;  // -1: not UTF-8
  } rows[] = {
      {"ASCII", "name.txt", 8},
      {"two, three and four bytes", "é日😀", 4},
      {"empty", "", 0},
      {"lone continuation byte", "a\x80", -1},
      {"byte that never starts a character", "\xff", -1},
      {"overlong slash", "\xc0\xaf", -1},
      {"overlong three bytes", "\xe0\x80\xaf", -1},
      {"encoded surrogate", "\xed\xa0\x80", -1},
      {"past U+10FFFF", "\xf4\x90\x80\x80", -1},
      {"cut short", "\xe6\x97", -1},
  };
  for (const Row& row : rows) EXPECT_EQ(Utf8Units(row.text.c_str()), row.units) << row.what;
}

TEST(TextAnsi, WindowsCodePageBecomesUtf8InPlace) {
  char text[TextBufferSize] = "caf\xe9 \x80 \x9c";
  AnsiToUtf8(text, sizeof text);
  EXPECT_EQ(std::string(text), "café € œ");
  // Every byte above 127 takes three bytes or two: the longest text fits the
  // option buffer, and a text that does not fit comes out empty, never cut.
  std::string euros(255, '\x80');
  memcpy(text, euros.c_str(), euros.size() + 1);
  AnsiToUtf8(text, sizeof text);
  EXPECT_EQ(TextUnits(text), 255u);
  EXPECT_EQ(strlen(text), 765u);
  memcpy(text, euros.c_str(), euros.size() + 1);
  AnsiToUtf8(text, 700);
  EXPECT_STREQ(text, "");
}

// A window's text set through the seam reads back as it was; the ANSI call
// with the same bytes does not (the stand-in's A calls are as lossy as the
// platform's), which is why every text goes through the seam.
TEST(TextWindows, SeamKeepsTextsTheAnsiCallsLose) {
  StandinReset();
  HWND dialog = StandinCreateDialog("MainDialog");
  HWND edit = GetDlgItem(dialog, 101);
  const char* name = "Ελληνικά 日本 😀";
  SfxSendText(edit, WM_SETTEXT, 0, name);
  EXPECT_EQ(StandinText(edit), name);
  char back[TextBufferSize];
  SfxGetText(edit, back, 260);
  EXPECT_STREQ(back, name);
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
  EXPECT_NE(StandinText(edit), name);
  DestroyWindow(dialog);
}

}  // namespace
