// UpdateCrcBuffer's two paths, the carry-less folding (where the processor
// has it) and the tables, against each other and against zlib's crc32: every
// length to 300 and some large ones at every alignment, and running values
// carried across calls of odd sizes. The folding constants are checked
// against the table path's own steps.
#include <gtest/gtest.h>
#include <zlib.h>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"
#include "decode_harness.h"

namespace {

class CrcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CrcTable) {
      CrcTable = static_cast<DWORD*>(SfxAlloc(1028));
      BuildCrcTable();
    }
    DWORD unused = 0;
    BYTE one = 0;
    UpdateCrcBuffer(&one, 1, unused);  // builds the tables and asks the processor, once
    carryLess_ = CrcCarryLess;
    // 1 MB + 64 of bytes that repeat nowhere near a power of two.
    data_.resize((1 << 20) + 64);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : data_) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
  }
  void TearDown() override { CrcCarryLess = carryLess_; }

  // The running value (preset and inverted as the owners do) of one call.
  uint32_t Ours(bool carryLess, const uint8_t* p, size_t n) {
    CrcCarryLess = carryLess;
    DWORD crc = 0xFFFFFFFFu;
    UpdateCrcBuffer(p, static_cast<LONG>(n), crc);
    return crc ^ 0xFFFFFFFFu;
  }

  bool carryLess_ = false;
  Bytes data_;
};

uint32_t Zlib(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
}

TEST_F(CrcTest, TheCarryLessPathRunsWhereTheProcessorHasIt) {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  EXPECT_EQ(carryLess_, has);
  if (!has) GTEST_SKIP() << "no PCLMULQDQ here: only the table path is tested";
#else
  EXPECT_FALSE(carryLess_);
#endif
}

TEST_F(CrcTest, BothPathsMatchZlibAtEveryLengthAndAlignment) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  // Around the 64-byte rounds, the 8 KB interleaved table run, and large.
  for (size_t n : {511, 512, 4095, 4096, 8191, 8192, 8193, 8192 + 127, 65536 + 5, 1 << 20})
    lengths.push_back(n);
  for (size_t align = 0; align < 16; ++align) {
    for (size_t n : lengths) {
      const uint8_t* p = data_.data() + align;
      uint32_t expected = Zlib(p, n);
      ASSERT_EQ(Ours(false, p, n), expected) << "tables, length " << n << " at +" << align;
      ASSERT_EQ(Ours(carryLess_, p, n), expected) << "folding, length " << n << " at +" << align;
    }
  }
}

TEST_F(CrcTest, RunningValuesCarryAcrossCallsOfOddSizes) {
  // Pieces as FlushWindow and the stored copy hand them over, and odd ones.
  const size_t pieces[] = {1, 127, 128, 129, 64, 63, 32768, 4097, 200, 65536 + 3, 3, 8192 + 64 + 1, 1000};
  for (bool carryLess : {false, carryLess_}) {
    CrcCarryLess = carryLess;
    DWORD crc = 0xFFFFFFFFu;
    size_t at = 5;  // odd from the start
    for (size_t n : pieces) {
      UpdateCrcBuffer(data_.data() + at, static_cast<LONG>(n), crc);
      at += n;
      ASSERT_EQ(crc ^ 0xFFFFFFFFu, Zlib(data_.data() + 5, at - 5)) << "after a piece of " << n;
    }
  }
}

// x^n mod P by the table path: x^(n % 8) (0x80000000 is x^0) followed by n / 8
// zero bytes.
DWORD TablePowerOfX(int n) {
  DWORD c = 0x80000000u >> (n % 8);
  for (int i = 0; i < n / 8; ++i) c = UpdateCrc(0, c);
  return c;
}

TEST_F(CrcTest, FoldingConstantsAreTheTablePathsPowersOfX) {
  // The fold over 512 bits takes x^(512 + 31) and x^(512 - 33); the others
  // are edges of the loop.
  for (int n : {543, 479, 0, 1, 7, 8, 32, 33, 1000}) EXPECT_EQ(XPowerModP(n), TablePowerOfX(n)) << "x^" << n;
}

}  // namespace
