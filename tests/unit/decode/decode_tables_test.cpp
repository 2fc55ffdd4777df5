// The table builder on its own: results, root widths and table shapes for the
// codes deflate gives it, including incomplete and over-subscribed ones.
#include <gtest/gtest.h>

#include <vector>

#include "common/SFXgbls.h"
#include "decode/SFXinflt.h"

namespace {

constexpr BYTE KindInvalid = 99;

// Shapes only: every coded symbol from `s` on gets base 0 and no extra bits.
const WORD kBase[320] = {};
const BYTE kExtra[320] = {};

struct Built {
  int result;
  int width;
  DecodeEntry* root;
  DecodeEntry* list;
  int tables;  // on the list
};

Built Build(const std::vector<BYTE>& lengths, int s, int requested) {
  static DecodeEntry untouched;  // tells whether root was set
  Built b{0, requested, &untouched, nullptr, 0};
  b.result = BuildDecodeTables(lengths.data(), static_cast<int>(lengths.size()), s, kBase, kExtra, b.root,
                               b.list, b.width);
  for (DecodeEntry* t = b.list; t; t = (t - 1)->next) ++b.tables;
  if (b.root == &untouched) b.root = nullptr;
  return b;
}

int CountKind(const DecodeEntry* table, int entries, int kind) {
  int n = 0;
  for (int i = 0; i < entries; ++i) n += table[i].kind == kind;
  return n;
}

std::vector<BYTE> Lengths(std::initializer_list<std::pair<int, int>> runs) {  // (length, how many)
  std::vector<BYTE> out;
  for (auto run : runs) out.insert(out.end(), run.second, static_cast<BYTE>(run.first));
  return out;
}

// A literal/length code (257 symbols) whose end-of-block code has `eob` bits:
// `shortCount` symbols of `eob` bits besides it and `longCount` of `eob` + 1.
std::vector<BYTE> WithEndOfBlock(int eob, int shortCount, int longCount) {
  std::vector<BYTE> lengths(257, 0);
  for (int i = 0; i < shortCount; ++i) lengths[i] = static_cast<BYTE>(eob);
  for (int i = 0; i < longCount; ++i) lengths[shortCount + i] = static_cast<BYTE>(eob + 1);
  lengths[256] = static_cast<BYTE>(eob);
  return lengths;
}

struct Row {
  const char* name;
  std::vector<BYTE> lengths;
  int s;          // symbols below it are plain
  int requested;  // root width asked for
  int result;
  int width;      // root width built
  int tables;     // tables on the list, root included
  int rootInvalid;  // entries of the root without a symbol
};

class DecodeTables : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { SfxResetGlobals(); }
};

TEST_P(DecodeTables, ResultWidthAndShape) {
  const Row& row = GetParam();
  Built b = Build(row.lengths, row.s, row.requested);
  EXPECT_EQ(b.result, row.result);
  EXPECT_EQ(b.tables, row.tables);
  if (row.result == 2) {
    EXPECT_EQ(b.root, nullptr) << "root must not be set";
  } else {
    EXPECT_EQ(b.width, row.width);
    if (row.tables == 0) {
      EXPECT_EQ(b.root, nullptr);
    } else {
      ASSERT_NE(b.root, nullptr);
      EXPECT_EQ(CountKind(b.root, 1 << b.width, KindInvalid), row.rootInvalid);
    }
  }
  FreeDecodeTables(b.list);
  EXPECT_EQ(b.list, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeTables,
    ::testing::Values(
        Row{"all_lengths_zero", std::vector<BYTE>(30, 0), 0, 6, 0, 0, 0, 0},
        Row{"single_code_of_one_bit", Lengths({{0, 3}, {1, 1}}), 0, 6, 0, 1, 1, 1},
        Row{"two_codes_of_two_bits", Lengths({{2, 2}}), 0, 6, 1, 2, 1, 2},
        Row{"three_codes_of_one_bit", Lengths({{1, 3}}), 0, 6, 2, 0, 0, 0},
        Row{"oversubscribed_late", Lengths({{1, 1}, {2, 1}, {3, 3}}), 0, 6, 2, 0, 0, 0},
        Row{"fixed_distance", Lengths({{5, 30}}), 0, 5, 1, 5, 1, 2},
        Row{"width_raised_to_shortest", Lengths({{5, 30}}), 0, 2, 1, 5, 1, 2},
        Row{"width_lowered_to_longest", Lengths({{5, 30}}), 0, 9, 1, 5, 1, 2},
        // The end-of-block code ends at the edge of the root table: 3 bits, not 4.
        Row{"end_of_block_3_longest_4", WithEndOfBlock(3, 6, 2), 257, 9, 0, 3, 2, 0},
        Row{"end_of_block_5_longest_6", WithEndOfBlock(5, 30, 2), 257, 9, 0, 5, 2, 0},
        // Without an end-of-block symbol (n <= 256) the same lengths take 4 bits.
        Row{"no_end_of_block_rule_below_257", Lengths({{3, 7}, {4, 2}}), 0, 9, 0, 4, 1, 0}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(DecodeTablesFixed, LiteralLengthCodeIsA7BitRootWith76OneBitAnd28TwoBitSubtables) {
  SfxResetGlobals();
  std::vector<BYTE> lengths = Lengths({{8, 144}, {9, 112}, {7, 24}, {8, 8}});
  Built b = Build(lengths, 257, 7);
  EXPECT_EQ(b.result, 0);
  ASSERT_EQ(b.width, 7);
  EXPECT_EQ(CountKind(b.root, 128, 16 + 1), 76);  // links to 1-bit subtables: the 8-bit codes
  EXPECT_EQ(CountKind(b.root, 128, 16 + 2), 28);  // links to 2-bit subtables: the 9-bit codes
  EXPECT_EQ(CountKind(b.root, 128, 15), 1);       // 256, end of block, a 7-bit code
  EXPECT_EQ(b.tables, 1 + 76 + 28);
  // Every link uses the root's 7 bits; every entry below it its last bit or two.
  for (int i = 0; i < 128; ++i) {
    const DecodeEntry& e = b.root[i];
    if (e.kind == 17 || e.kind == 18) {
      EXPECT_EQ(e.bits, 7);
      int sub = 1 << (e.kind - 16);
      for (int j = 0; j < sub; ++j) EXPECT_EQ(e.next[j].bits, e.kind - 16) << "root " << i;
    } else {
      EXPECT_EQ(e.bits, 7) << "root " << i;
    }
  }
  FreeDecodeTables(b.list);
}

}  // namespace
