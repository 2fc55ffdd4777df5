// CRC-32 of ZIP: reflected polynomial 0xEDB88320. CrcTable (a start-up heap
// block) serves the one-byte step that the key schedule uses. Runs of bytes
// go sixteen at a time through sixteen tables of their own (16 KB), built on
// first use in a heap block kept for the rest of the run, so that nothing of
// them is stored in the image; the values are exactly those of the one-byte
// step. Long runs go 8 KB at a time as two interleaved halves, so that the
// two chains of lookups overlap; the CRC of the first half is then carried
// past the second by a multiplication with x^(8 * 4096) mod P (the CRC is
// linear). Nobody presets or inverts here: the owner of the running value
// does.
//
// Where the processor multiplies without carries (PCLMULQDQ and SSE2, asked
// of CPUID once, with the tables), runs of 128 bytes and more go 64 bytes a
// round through four 16-byte accumulators, each folded over the next 64 bytes
// (x^512); the four are then 64 bytes whose CRC from 0 is the running value,
// and the tables finish them: less code than folding them into one and a
// Barrett reduction (352 bytes of the 32-bit image against 480), for some
// 60 lookups a call. CRC-32 over a file out of cache went from 4.4 to 7.5
// GB/s (bench/inflate_bench, crc32/native). The tables stay for processors
// without it (the 32-bit stub runs on them), for short runs and for the tail
// under 64 bytes; the two give the same value for every length and alignment
// (tests/unit/decode/crc_test.cpp).
#include "decode/SFXcrc.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define SFX_CRC_CARRYLESS 1
#endif

bool CrcCarryLess;

void BuildCrcTable() {
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    CrcTable[i] = c;
  }
}

DWORD UpdateCrc(BYTE byte, DWORD crc) { return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

// Slice[k][i]: the CRC step of byte i followed by k zero bytes.
constexpr int Slices = 16;
constexpr LONG HalfRun = 4096;
static DWORD (*Slice)[256];
constexpr DWORD HalfShift = XPowerModP(8 * HalfRun);  // the step over HalfRun zero bytes

static void BuildSlices() {
  Slice = static_cast<DWORD(*)[256]>(SfxAlloc(Slices * 256 * sizeof(DWORD)));
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    Slice[0][i] = c;
  }
  for (DWORD i = 0; i < 256; ++i)
    for (int k = 1; k < Slices; ++k) Slice[k][i] = (Slice[k - 1][i] >> 8) ^ Slice[0][Slice[k - 1][i] & 0xFF];
#ifdef SFX_CRC_CARRYLESS
  unsigned eax, ebx, ecx, edx;
  CrcCarryLess = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) && (ecx & bit_PCLMUL);
#endif
}

// a(x) * b(x) mod P, both in the reflected form.
static DWORD MultiplyMod(DWORD a, DWORD b) {
  DWORD product = 0;
  for (int i = 0; i < 32; ++i) {
    if (a & 0x80000000u) product ^= b;
    a <<= 1;
    b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// One unaligned load (little-endian targets only): a byte-wise assembly is
// merged into one load at -O2 but not at the stub's -Os, where it halved the
// rate.
static inline DWORD Load32(const BYTE* p) {
  DWORD v;
  memcpy(&v, p, 4);
  return v;
}

// The CRC step over 16 bytes (always inlined, so that two interleaved steps
// overlap).
static inline __attribute__((always_inline)) DWORD Step16(DWORD c, const BYTE* p) {
  DWORD a = c ^ Load32(p);
  DWORD b = Load32(p + 4);
  DWORD d = Load32(p + 8);
  DWORD e = Load32(p + 12);
  return Slice[15][a & 0xFF] ^ Slice[14][(a >> 8) & 0xFF] ^ Slice[13][(a >> 16) & 0xFF] ^ Slice[12][a >> 24] ^
         Slice[11][b & 0xFF] ^ Slice[10][(b >> 8) & 0xFF] ^ Slice[9][(b >> 16) & 0xFF] ^ Slice[8][b >> 24] ^
         Slice[7][d & 0xFF] ^ Slice[6][(d >> 8) & 0xFF] ^ Slice[5][(d >> 16) & 0xFF] ^ Slice[4][d >> 24] ^
         Slice[3][e & 0xFF] ^ Slice[2][(e >> 8) & 0xFF] ^ Slice[1][(e >> 16) & 0xFF] ^ Slice[0][e >> 24];
}

// The table path from a running value.
static DWORD TableSteps(const BYTE* buffer, LONG length, DWORD c) {
  for (; length >= 2 * HalfRun; length -= 2 * HalfRun, buffer += 2 * HalfRun) {
    DWORD first = c;
    DWORD second = 0;
    for (LONG i = 0; i < HalfRun; i += Slices) {
      first = Step16(first, buffer + i);
      second = Step16(second, buffer + HalfRun + i);
    }
    c = MultiplyMod(first, HalfShift) ^ second;
  }
  for (; length >= Slices; length -= Slices, buffer += Slices) c = Step16(c, buffer);
  while (length-- > 0) c = Slice[0][(c ^ *buffer++) & 0xFF] ^ (c >> 8);
  return c;
}

#ifdef SFX_CRC_CARRYLESS
// The carry-less form. An xmm register holds a polynomial with bit k the
// coefficient of x^(127 - k), as 16 bytes of the message load (the first
// byte's lowest bit highest); its low half H and high half L make it
// H x^64 + L. The product of two 64-bit halves (bit j: x^(63 - j)) comes out
// one degree higher than its place in that form says, x A B; so the constant
// for x^n is the lane x^32 (x^(n - 32) mod P), XPowerModP(n - 32) in its low
// 32 bits. Folding X over the next D bits, X x^D = H x^(64 + D) + L x^D, thus
// takes the lanes of x^(D + 63) and x^(D - 1): XPowerModP(D + 31) and
// XPowerModP(D - 33).
__attribute__((target("sse2,pclmul"))) static inline __m128i FoldInto(__m128i x, __m128i by, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, by, 0x00), _mm_clmulepi64_si128(x, by, 0x11)), next);
}

// Folds rounds * 64 bytes (rounds >= 1), the running value taken in with the
// first block, into the 64 bytes of `folded`, whose CRC from 0 is theirs.
__attribute__((target("sse2,pclmul"))) static void FoldRounds(const BYTE* p, LONG rounds, DWORD crc, BYTE* folded) {
  const __m128i* block = reinterpret_cast<const __m128i*>(p);
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(block), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = _mm_loadu_si128(block + 1);
  __m128i x2 = _mm_loadu_si128(block + 2);
  __m128i x3 = _mm_loadu_si128(block + 3);
  constexpr DWORD HighHalfBy512 = XPowerModP(512 + 31);
  constexpr DWORD LowHalfBy512 = XPowerModP(512 - 33);
  const __m128i by512 = _mm_set_epi32(0, LowHalfBy512, 0, HighHalfBy512);
  while (--rounds > 0) {
    block += 4;
    x0 = FoldInto(x0, by512, _mm_loadu_si128(block));
    x1 = FoldInto(x1, by512, _mm_loadu_si128(block + 1));
    x2 = FoldInto(x2, by512, _mm_loadu_si128(block + 2));
    x3 = FoldInto(x3, by512, _mm_loadu_si128(block + 3));
  }
  __m128i* out = reinterpret_cast<__m128i*>(folded);
  _mm_storeu_si128(out, x0);
  _mm_storeu_si128(out + 1, x1);
  _mm_storeu_si128(out + 2, x2);
  _mm_storeu_si128(out + 3, x3);
}
#endif

void UpdateCrcBuffer(const BYTE* buffer, LONG length, DWORD& crc) {
  if (length <= 0) return;
  if (!Slice) BuildSlices();
  DWORD c = crc;
#ifdef SFX_CRC_CARRYLESS
  if (CrcCarryLess && length >= 128) {
    BYTE folded[64];
    FoldRounds(buffer, length >> 6, c, folded);
    c = TableSteps(folded, 64, 0);
    buffer += length & ~63;
    length &= 63;
  }
#endif
  crc = TableSteps(buffer, length, c);
}
