// Dynamic blocks whose codes have shapes that zlib's compressor never makes
// (a short end-of-block code that narrows the root, literals far longer than
// the root, lopsided code trees) decode as zlib's inflate decodes them. The
// codes are complete prefix codes grown from random splits of the code tree;
// each block is written bit by bit with those codes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "common/SFXgbls.h"
#include "decode_harness.h"
#include "platform/standin.h"

namespace {

const int LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int DistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                          193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int DistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const int CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Gives the symbols leaves of a random complete subtree at `depth`; `lean`
// (0..1) is how unevenly each split divides them (1: one symbol peels off).
void GrowCode(std::vector<int> symbols, int depth, double lean, std::mt19937& rng, std::vector<int>& lengths) {
  if (symbols.size() == 1) {
    lengths[symbols[0]] = depth;
    return;
  }
  size_t room = size_t(1) << (15 - depth - 1);  // leaves each half can hold
  size_t lowest = symbols.size() > room ? symbols.size() - room : 1;
  size_t highest = symbols.size() - lowest;
  size_t even = symbols.size() / 2;
  size_t cut = std::uniform_real_distribution<double>(0, 1)(rng) < lean ? lowest : even;
  cut = std::min(std::max(cut, lowest), highest);
  std::vector<int> left(symbols.begin(), symbols.begin() + static_cast<long>(cut));
  std::vector<int> right(symbols.begin() + static_cast<long>(cut), symbols.end());
  GrowCode(left, depth + 1, lean, rng, lengths);
  GrowCode(right, depth + 1, lean, rng, lengths);
}

// A complete code over symbols 0..n-1 with symbol `first` (or none: -1) at
// depth firstDepth, the others below its siblings.
std::vector<int> CompleteCode(int n, int first, int firstDepth, double lean, std::mt19937& rng) {
  std::vector<int> lengths(n, 0);
  std::vector<int> rest;
  for (int s = 0; s < n; ++s)
    if (s != first) rest.push_back(s);
  std::shuffle(rest.begin(), rest.end(), rng);
  int depth = 0;
  if (first >= 0) {
    // Down the path to `first`, each level's other branch takes a share.
    for (depth = 1; depth < firstDepth; ++depth) {
      // Half of the rest, keeping one symbol for every level still to come.
      size_t share = std::min(rest.size() / 2, rest.size() - (firstDepth - depth));
      share = std::max<size_t>(1, share);
      std::vector<int> part(rest.begin(), rest.begin() + static_cast<long>(share));
      rest.erase(rest.begin(), rest.begin() + static_cast<long>(share));
      GrowCode(part, depth, lean, rng, lengths);
    }
    lengths[first] = firstDepth;
    depth = firstDepth;
  }
  GrowCode(rest, depth, lean, rng, lengths);
  return lengths;
}

// Canonical codes of RFC 1951, 3.2.2.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[17] = {};
  for (int l : lengths) ++count[l];
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

struct Shape {
  const char* name;
  int endOfBlockDepth;  // 0: wherever the splits put it
  double lean;
  unsigned seed;
};
void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

// One final dynamic block: the header, then literals and matches drawn at
// random, then the end of block. Answers the bytes it stands for.
Bytes DynamicBlock(BitWriter& w, const Shape& shape) {
  std::mt19937 rng(shape.seed);
  const int nl = 286, nd = 30;
  std::vector<int> lit = CompleteCode(nl, shape.endOfBlockDepth ? 256 : -1, shape.endOfBlockDepth, shape.lean, rng);
  std::vector<int> dist = CompleteCode(nd, -1, 0, shape.lean, rng);
  std::vector<int> all(lit);
  all.insert(all.end(), dist.begin(), dist.end());
  // The code-length code: every length value in use, in a complete code.
  std::vector<int> used;
  for (int v = 0; v < 16; ++v)
    if (std::count(all.begin(), all.end(), v)) used.push_back(v);
  std::vector<int> clLengths(19, 0);
  std::vector<int> clPart = CompleteCode(static_cast<int>(used.size()), -1, 0, 0.0, rng);
  for (size_t i = 0; i < used.size(); ++i) clLengths[used[i]] = clPart[i];
  for (int l : clLengths)
    if (l > 7) throw std::runtime_error("code-length code too deep");
  int nb = 19;
  while (nb > 4 && clLengths[CodeLengthOrder[nb - 1]] == 0) --nb;

  w.Bits(1, 1);  // final
  w.Bits(2, 2);  // dynamic
  w.Bits(nl - 257, 5);
  w.Bits(nd - 1, 5);
  w.Bits(nb - 4, 4);
  for (int j = 0; j < nb; ++j) w.Bits(clLengths[CodeLengthOrder[j]], 3);
  std::vector<uint32_t> clCodes = CanonicalCodes(clLengths);
  for (int l : all) w.Code(clCodes[l], clLengths[l]);  // no repeat codes

  std::vector<uint32_t> litCodes = CanonicalCodes(lit), distCodes = CanonicalCodes(dist);
  Bytes out;
  for (int i = 0; i < 3000; ++i) {
    if (out.size() > 300 && rng() % 3 == 0) {
      int ls = static_cast<int>(rng() % 29);
      int length = LengthBase[ls] + static_cast<int>(rng() % (1u << LengthExtra[ls]));
      int ds = static_cast<int>(rng() % 30);
      int distance = DistBase[ds] + static_cast<int>(rng() % (1u << DistExtra[ds]));
      if (distance > static_cast<int>(out.size())) continue;
      w.Code(litCodes[257 + ls], lit[257 + ls]);
      w.Bits(static_cast<uint32_t>(length - LengthBase[ls]), LengthExtra[ls]);
      w.Code(distCodes[ds], dist[ds]);
      w.Bits(static_cast<uint32_t>(distance - DistBase[ds]), DistExtra[ds]);
      for (int k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    } else {
      int b = static_cast<int>(rng() % 256);
      w.Code(litCodes[b], lit[b]);
      out.push_back(static_cast<uint8_t>(b));
    }
  }
  w.Code(litCodes[256], lit[256]);
  return out;
}

Bytes ZlibInflate(const Bytes& stream) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  Bytes out(1 << 20);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error(std::string("zlib refused the stream: ") + (z.msg ? z.msg : "?"));
  out.resize(z.total_out);
  return out;
}

class CodeShapes : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
  }
  void TearDown() override { SfxResetGlobals(); }
  TempDir dir;
};

TEST_P(CodeShapes, DecodeAsZlibDecodes) {
  BitWriter w;
  Bytes written = DynamicBlock(w, GetParam());
  Bytes stream = w.Take();
  Bytes reference = ZlibInflate(stream);
  ASSERT_EQ(reference, written);  // the block says what the test meant
  DecodeResult r = RunEntry(dir, Method::Deflated, stream, 0xFFFFFFFFu, Bytes(3, 0xAA), Bytes(16, 0x00));
  EXPECT_EQ(r.file, reference);
  EXPECT_EQ(r.crc, ZlibCrc(reference));
}

const Shape kShapes[] = {
    {"EndOfBlockOneBitLiteralsUpToFifteen", 1, 0.9, 1},
    {"EndOfBlockThreeBits", 3, 0.5, 2},
    {"EndOfBlockFiveBitsLopsided", 5, 0.95, 3},
    {"EvenSplits", 0, 0.0, 4},
    {"LopsidedTree", 0, 0.97, 5},
    {"EndOfBlockTenBits", 10, 0.7, 6},
};

INSTANTIATE_TEST_SUITE_P(Rows, CodeShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}  // namespace
