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
#include "decode/SFXcrc.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"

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
static DWORD HalfShift;  // x^(8 * HalfRun) mod P: the step over HalfRun zero bytes

static void BuildSlices() {
  Slice = static_cast<DWORD(*)[256]>(SfxAlloc(Slices * 256 * sizeof(DWORD)));
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    Slice[0][i] = c;
  }
  for (DWORD i = 0; i < 256; ++i)
    for (int k = 1; k < Slices; ++k) Slice[k][i] = (Slice[k - 1][i] >> 8) ^ Slice[0][Slice[k - 1][i] & 0xFF];
  // In the reflected form the top bit is x^0.
  HalfShift = 0x80000000u;
  for (LONG i = 0; i < HalfRun; ++i) HalfShift = Slice[0][HalfShift & 0xFF] ^ (HalfShift >> 8);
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

void UpdateCrcBuffer(const BYTE* buffer, LONG length, DWORD& crc) {
  if (length <= 0) return;
  if (!Slice) BuildSlices();
  DWORD c = crc;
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
  crc = c;
}
