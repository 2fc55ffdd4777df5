// Inflate, driven as the extraction driver drives it: output bytes, flush
// sizes (seen through writes limited to one byte: one byte per flush reaches
// the file), RunningCrc, and damaged streams built bit by bit.
#include <gtest/gtest.h>
#include <zlib.h>

#include "common/SFXgbls.h"
#include "decode_harness.h"
#include "platform/standin.h"

namespace {

class InflateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
  }
  void TearDown() override { SfxResetGlobals(); }
  DecodeResult Run(const Bytes& stream, DWORD writeLimit = 0xFFFFFFFFu, const Bytes& suffix = Bytes()) {
    return RunEntry(dir, Method::Deflated, stream, writeLimit, Bytes(5, 0x5A), suffix);
  }
  TempDir dir;
};

// A stored block of `data` (final or not) at the writer's position.
void StoredBlock(BitWriter& w, const Bytes& data, bool final) {
  w.Bits(final, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  w.Bits(static_cast<uint32_t>(data.size()), 16);
  w.Bits(static_cast<uint32_t>(~data.size()) & 0xFFFF, 16);
  for (uint8_t b : data) w.Byte(b);
}

TEST_F(InflateTest, EmptyEntryReadsOneBitsAsFinalTypeThreeBlock) {
  // No compressed bytes at all; a valid stream behind the entry must not be read.
  DecodeResult r = Run(Bytes(), 0xFFFFFFFFu, ZlibDeflate(MakeData("text", 100), 6, Z_DEFAULT_STRATEGY));
  EXPECT_TRUE(r.file.empty());
  EXPECT_EQ(r.crc, 0u);
  EXPECT_EQ(r.archivePos, 5u);  // nothing was read
}

struct FlushCase {
  size_t size;
  std::vector<size_t> flushStarts;  // offsets of the bytes that reach the file with 1-byte writes
};

class FlushSizes : public InflateTest, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(FlushSizes, WindowReachesTheFileIn32768BytePiecesThenTheRest) {
  const FlushCase& c = GetParam();
  Bytes data = MakeData("random", c.size);
  DecodeResult full = Run(ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY));
  EXPECT_EQ(full.file, data);
  DecodeResult oneByte = Run(ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY), 1);
  Bytes expected;
  for (size_t at : c.flushStarts) expected.push_back(data[at]);
  EXPECT_EQ(oneByte.file, expected);
  // The checksum covers every decoded byte even though the writes came up short.
  EXPECT_EQ(oneByte.crc, ZlibCrc(data));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FlushSizes,
                         ::testing::Values(FlushCase{1, {0}}, FlushCase{32767, {0}}, FlushCase{32768, {0}},
                                           FlushCase{32769, {0, 32768}}, FlushCase{65536, {0, 32768}},
                                           FlushCase{100000, {0, 32768, 65536, 98304}}));

TEST_F(InflateTest, FixedBlockMatches) {
  struct Row {
    const char* what;
    int prefixLiterals;  // literals 'a'+i%26 before the match
    int distance;
    int length;
  };
  const Row rows[] = {
      {"distance 1 length 258 repeats the last byte", 1, 1, 258},
      {"destination crosses the window end", 32760, 10, 20},
      {"source crosses the window end", 32768 + 7232, 7300, 200},
      {"distance 32768 reads the byte at the same window position", 40000, 32768, 100},
      {"overlapping pattern of 3", 3, 3, 100},
      {"non-overlapping long copy", 5000, 4000, 258},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BitWriter w;
    w.Bits(1, 1);  // final
    w.Bits(1, 2);  // fixed codes
    Bytes expected;
    for (int i = 0; i < row.prefixLiterals; ++i) {
      uint8_t b = static_cast<uint8_t>('a' + (i * 7 + i / 26) % 26);
      FixedLiteral(w, b);
      expected.push_back(b);
    }
    FixedLength(w, row.length);
    FixedDistance(w, row.distance);
    for (int i = 0; i < row.length; ++i) expected.push_back(expected[expected.size() - row.distance]);
    FixedLiteral(w, 256);
    DecodeResult r = Run(w.Take());
    EXPECT_EQ(r.file, expected);
    EXPECT_EQ(r.crc, ZlibCrc(expected));
  }
}

TEST_F(InflateTest, StoredBlocks) {
  BitWriter w;
  StoredBlock(w, Bytes(), false);           // LEN 0 writes nothing
  StoredBlock(w, {'a', 'b', 'c'}, false);   // header bits then 5 dropped bits
  w.Bits(0, 1);                             // not final
  w.Bits(1, 2);                             // fixed block: 'd', end of block
  FixedLiteral(w, 'd');
  FixedLiteral(w, 256);
  StoredBlock(w, {'e'}, true);              // starts mid-byte after the fixed block
  w.Bits(0x7F, 7);                          // bits after the final block are ignored
  DecodeResult r = Run(w.Take());
  EXPECT_EQ(r.file, (Bytes{'a', 'b', 'c', 'd', 'e'}));
}

TEST_F(InflateTest, ReservedBlockTypeDecodesNothingAndGoesOn) {
  BitWriter w;
  w.Bits(0, 1);  // not final
  w.Bits(3, 2);  // reserved type: nothing decoded
  w.Bits(1, 1);  // final
  w.Bits(1, 2);  // fixed
  FixedLiteral(w, 'z');
  FixedLiteral(w, 256);
  EXPECT_EQ(Run(w.Take()).file, Bytes{'z'});
}

TEST_F(InflateTest, FixedBlockAfterDynamicBlockUsesWidthsSevenAndFive) {
  Bytes data = MakeData("text", 5000);
  Bytes dynamic = ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
  // zlib ends its single block with the final flag; rebuild: dynamic block
  // (final flag cleared) then a fixed block. The final bit is the stream's
  // first bit.
  ASSERT_EQ(dynamic[0] & 0x07, 0x05);  // final, dynamic
  z_stream z = {};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(20000);
  z.next_in = data.data();
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  ASSERT_EQ(deflate(&z, Z_BLOCK), Z_OK);
  ASSERT_EQ(deflateParams(&z, 9, Z_FIXED), Z_OK);  // ends the dynamic block
  Bytes more = MakeData("pattern", 3000);
  z.next_in = more.data();
  z.avail_in = static_cast<uInt>(more.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  Bytes expected = data;
  expected.insert(expected.end(), more.begin(), more.end());
  DecodeResult r = Run(out);
  EXPECT_EQ(r.file, expected);
  EXPECT_EQ(r.crc, ZlibCrc(expected));
}

TEST_F(InflateTest, InvalidCodeRestoresBlockStartAndReadsOnFromTheConsumedInput) {
  // The fixed block's first code 'P' (10000000) starts in the header byte.
  // Symbol 286 is invalid: the block goes back to where its symbols began
  // (bits 3..7 of byte 0: 1, 0, 0, 0, 0) and drops its output, while the
  // bytes read up to the invalid code stay consumed. Those five bits read as
  // a final stored block, whose LEN follows the consumed bytes.
  BitWriter w;
  w.Bits(0, 1);  // not final
  w.Bits(1, 2);  // fixed
  FixedLiteral(w, 'P');  // 0x50: code 10000000, first bit 1 = final, then type 00
  FixedLiteral(w, 'Q');
  FixedLiteral(w, 'R');
  FixedLiteral(w, 286);  // invalid; its lookup read up to the end of its 8 bits
  size_t consumed = (w.BitPosition() + 7) / 8;
  w.AlignToByte();
  ASSERT_EQ(w.BitPosition() / 8, consumed);
  w.Bits(3, 16);           // LEN
  w.Bits(0xFFFC, 16);      // NLEN
  w.Byte('x');
  w.Byte('y');
  w.Byte('z');
  EXPECT_EQ(Run(w.Take()).file, (Bytes{'x', 'y', 'z'}));
}

TEST_F(InflateTest, TruncatedFixedBlockEndsInsteadOfDecodingOneBitsForever) {
  // Literals, no end of block, the data ending on a byte edge: the 1-bits
  // behind it decode as literal 255 (111111111) without end.
  BitWriter w;
  w.Bits(1, 1);  // final
  w.Bits(1, 2);  // fixed
  Bytes expected;
  for (int i = 0; i < 45; ++i) {
    int symbol = i < 5 ? 0xC0 + i : 'a' + i % 26;  // five 9-bit codes: 3 + 45 + 320 bits
    FixedLiteral(w, symbol);
    expected.push_back(static_cast<uint8_t>(symbol));
  }
  ASSERT_EQ(w.BitPosition() % 8, 0u);
  DecodeResult r = Run(w.Take());
  ASSERT_GE(r.file.size(), expected.size());
  EXPECT_LT(r.file.size(), expected.size() + 16);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.file.begin()));
  for (size_t i = expected.size(); i < r.file.size(); ++i) EXPECT_EQ(r.file[i], 0xFF);
}

TEST_F(InflateTest, TruncatedZlibStreamsEndAndFailTheirCrc) {
  Bytes data = MakeData("text", 70000);
  Bytes stream = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
  // (Not the last byte: the 1-bits behind the data may complete an end-of-block
  // code that is all ones, and the entry then decodes whole.)
  for (size_t cut : {size_t(1), size_t(2), stream.size() / 3, stream.size() / 2}) {
    SCOPED_TRACE(cut);
    Bytes part(stream.begin(), stream.begin() + static_cast<long>(cut));
    // The rest of the stream lies behind the entry and must not be read.
    DecodeResult r = Run(part, 0xFFFFFFFFu, Bytes(stream.begin() + static_cast<long>(cut), stream.end()));
    EXPECT_NE(r.crc, ZlibCrc(data));
    EXPECT_LT(r.file.size(), data.size());
  }
}

// Dynamic block headers, damaged in the ways the format leaves open. Each
// stream starts with a stored block "ok" (not final) so the rows show that
// what was decoded before stays, and that decoding ends without reading or
// writing out of bounds.
struct DamagedCase {
  const char* what;
  void (*build)(BitWriter&);
  bool endsDecoding;  // nothing after the damaged block is decoded
};

// Dynamic header: nl = 257 + hlit, nd = 1 + hdist, nb = 4 + hclen code-length lengths.
void Header(BitWriter& w, int hlit, int hdist, int hclen, const std::vector<int>& clLengths) {
  w.Bits(0, 1);  // not final
  w.Bits(2, 2);  // dynamic
  w.Bits(hlit, 5);
  w.Bits(hdist, 5);
  w.Bits(hclen, 4);
  for (int i = 0; i < hclen + 4; ++i) w.Bits(clLengths[i], 3);  // in the order 16 17 18 0 8 7 9 6 ...
}

// A code-length code in which symbols 0, 8 and 18 have 2-bit codes and 1 has
// a 2-bit code too (order positions: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1).
// Canonical codes: 0 -> 00, 1 -> 01, 8 -> 10, 18 -> 11.
const std::vector<int> kCl = {0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
void Cl(BitWriter& w, int symbol) {
  int code = symbol == 0 ? 0 : symbol == 1 ? 1 : symbol == 8 ? 2 : 3;
  w.Code(code, 2);
}
// Then a final fixed block 'T' that must not be reached when decoding ends.
void Tail(BitWriter& w) {
  w.Bits(1, 1);
  w.Bits(1, 2);
  FixedLiteral(w, 'T');
  FixedLiteral(w, 256);
}

const DamagedCase kDamaged[] = {
    {"over-subscribed code-length code (three 1-bit codes)",
     [](BitWriter& w) {
       Header(w, 0, 0, 0, {1, 1, 1, 0});  // 16, 17, 18 have 1-bit codes
       Tail(w);
     },
     true},
    {"code-length code with no codes",
     [](BitWriter& w) {
       Header(w, 0, 0, 0, {0, 0, 0, 0});
       Tail(w);
     },
     true},
    {"incomplete code-length code meets a code it lacks",
     [](BitWriter& w) {
       Header(w, 0, 0, 0, {0, 0, 2, 2});  // 18 -> 00, 0 -> 01; 10 and 11 have no symbol
       w.Code(3, 2);                      // 11: no symbol
       Tail(w);
     },
     true},
    {"repeat code past the last length",
     [](BitWriter& w) {
       Header(w, 0, 0, 14, kCl);  // nl 257, nd 1: 258 lengths
       Cl(w, 18);
       w.Bits(127, 7);  // 138 zeros
       Cl(w, 18);
       w.Bits(127, 7);  // 138 more: 276 > 258
       Tail(w);
     },
     true},
    {"literal/length code with no codes",
     [](BitWriter& w) {
       Header(w, 0, 0, 14, kCl);
       Cl(w, 18);
       w.Bits(127, 7);  // 138 zeros
       Cl(w, 18);
       w.Bits(108, 7);  // 119 zeros: 257 lengths
       Cl(w, 1);        // the distance length
       Tail(w);
     },
     true},
    {"over-subscribed literal/length code",
     [](BitWriter& w) {
       Header(w, 0, 0, 14, kCl);
       for (int i = 0; i < 3; ++i) Cl(w, 1);  // three 1-bit codes
       Cl(w, 18);
       w.Bits(127, 7);
       Cl(w, 18);
       w.Bits(105, 7);  // 116 zeros: 257
       Cl(w, 1);
       Tail(w);
     },
     true},
    {"over-subscribed distance code",
     [](BitWriter& w) {
       Header(w, 0, 2, 14, kCl);  // nd 3
       Cl(w, 1);                  // literal 0: 1 bit
       Cl(w, 18);
       w.Bits(127, 7);
       Cl(w, 18);
       w.Bits(106, 7);  // 117 zeros: symbols 1..255 ... 256 next
       Cl(w, 1);        // end of block: 1 bit -> 257 lengths
       Cl(w, 1);
       Cl(w, 1);
       Cl(w, 1);  // three 1-bit distance codes
       Tail(w);
     },
     true},
};

class DamagedHeaders : public InflateTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedHeaders, EndWithoutHarm) {
  BitWriter w;
  StoredBlock(w, {'o', 'k'}, false);
  GetParam().build(w);
  DecodeResult r = Run(w.Take());
  ASSERT_GE(r.file.size(), 2u);
  EXPECT_EQ(r.file[0], 'o');
  EXPECT_EQ(r.file[1], 'k');
  if (GetParam().endsDecoding) EXPECT_EQ(r.file, (Bytes{'o', 'k'}));
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedHeaders, ::testing::ValuesIn(kDamaged));

// A dynamic block header whose code-length code gives symbols 0..15 four-bit
// codes (code = symbol), so each length is written as itself in 4 bits.
void DynamicHeader(BitWriter& w, bool final, const std::vector<int>& lit, const std::vector<int>& dist) {
  w.Bits(final, 1);
  w.Bits(2, 2);
  w.Bits(static_cast<uint32_t>(lit.size() - 257), 5);
  w.Bits(static_cast<uint32_t>(dist.size() - 1), 5);
  w.Bits(15, 4);  // 19 code-length lengths
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int sym : order) w.Bits(sym >= 16 ? 0 : 4, 3);
  for (int len : lit) w.Code(static_cast<uint32_t>(len), 4);
  for (int len : dist) w.Code(static_cast<uint32_t>(len), 4);
}

// Literal 'A' 2 bits (10), end of block 2 bits (11), length 3 (symbol 257) 1 bit (0).
std::vector<int> SmallLiteralCode() {
  std::vector<int> lit(258, 0);
  lit['A'] = 2;
  lit[256] = 2;
  lit[257] = 1;
  return lit;
}

TEST_F(InflateTest, LengthWithoutUsableDistanceIsAnInvalidCode) {
  struct Row {
    const char* what;
    std::vector<int> dist;
    int distCode;  // -1: none written
  };
  std::vector<int> thirtyOne(31, 0);
  thirtyOne[0] = 1;   // code 0
  thirtyOne[30] = 1;  // code 1: symbol 30 has no meaning
  const Row rows[] = {
      {"distance symbol 30", thirtyOne, 1},
      {"no distance codes at all", {0}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BitWriter w;
    StoredBlock(w, {'o', 'k'}, false);
    DynamicHeader(w, false, SmallLiteralCode(), row.dist);
    // The symbols begin 6 bits into a byte, so the block start state holds
    // the two bits 1, 0 of the code for 'A': final, and the low type bit.
    ASSERT_EQ(w.BitPosition() % 8, 6u);
    w.Code(2, 2);  // 'A'
    w.Code(0, 1);  // length 3
    if (row.distCode >= 0) w.Code(static_cast<uint32_t>(row.distCode), 1);
    // The lookup that failed had read up to here; decoding goes on behind it.
    w.AlignToByte();
    w.Byte(0x00);      // high type bit 0: a stored block; the other 7 bits are dropped
    w.Bits(2, 16);     // LEN
    w.Bits(0xFFFD, 16);  // NLEN
    w.Byte('x');
    w.Byte('y');
    EXPECT_EQ(Run(w.Take()).file, (Bytes{'o', 'k', 'x', 'y'}));
  }
}

TEST_F(InflateTest, SingleDistanceCodeIsAccepted) {
  std::vector<int> dist = {1};  // one distance code of length 1: incomplete, accepted
  BitWriter w;
  DynamicHeader(w, true, SmallLiteralCode(), dist);
  w.Code(2, 2);  // 'A'
  w.Code(0, 1);  // length 3
  w.Code(0, 1);  // distance symbol 0: distance 1
  w.Code(3, 2);  // end of block
  EXPECT_EQ(Run(w.Take()).file, (Bytes{'A', 'A', 'A', 'A'}));
}

TEST_F(InflateTest, SubtablesOfAnIncompleteCodeBeyond32768EntriesAreReached) {
  // 'a' 13 bits (code 0), 'c' 14 bits (code 2), 'b' and the end of block 15
  // bits (codes 6 and 7): the rest of the code space is invalid 15-bit
  // codes. The root is 14 bits wide and nearly every entry of it has a
  // subtable; the one of 'b' and the end of block (root index 12288) lies
  // beyond the first 32,768 packed entries.
  std::vector<int> lit(257, 0);
  lit['a'] = 13;
  lit['b'] = 15;
  lit['c'] = 14;
  lit[256] = 15;
  BitWriter w;
  DynamicHeader(w, true, lit, {0});
  w.Code(6, 15);  // 'b'
  w.Code(0, 13);  // 'a'
  w.Code(2, 14);  // 'c'
  w.Code(6, 15);  // 'b'
  w.Code(7, 15);  // end of block
  EXPECT_EQ(Run(w.Take()).file, (Bytes{'b', 'a', 'c', 'b'}));
}

TEST_F(InflateTest, LeadingRepeatSixteenFillsZeros) {
  // Code-length code, all 2-bit: 1 -> 00, 2 -> 01, 16 -> 10, 17 -> 11
  // (written in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1).
  BitWriter w;
  w.Bits(1, 1);   // final
  w.Bits(2, 2);   // dynamic
  w.Bits(1, 5);   // nl 258
  w.Bits(0, 5);   // nd 1
  w.Bits(14, 4);  // 18 code-length lengths
  const int cl[18] = {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  for (int len : cl) w.Bits(len, 3);
  int written = 0;
  // Symbol 16 first: it repeats the previous length, which is 0 at the start.
  for (int i = 0; i < 10; ++i) {
    w.Code(2, 2);
    w.Bits(3, 2);  // 6 times
    written += 6;
  }
  w.Code(2, 2);
  w.Bits(2, 2);  // 5 more: 65
  written += 5;
  w.Code(1, 2);  // 'A': length 2
  ++written;
  while (written < 256) {  // 190 zeros with 17 (3..10 each)
    w.Code(3, 2);
    w.Bits(7, 3);
    written += 10;
  }
  ASSERT_EQ(written, 256);
  w.Code(1, 2);  // 256: length 2
  w.Code(0, 2);  // 257: length 1
  w.Code(0, 2);  // distance 0: length 1
  w.Code(2, 2);  // 'A' (10)
  w.Code(0, 1);  // length 3
  w.Code(0, 1);  // distance 1
  w.Code(3, 2);  // end of block
  EXPECT_EQ(Run(w.Take()).file, (Bytes{'A', 'A', 'A', 'A'}));
}

}  // namespace
