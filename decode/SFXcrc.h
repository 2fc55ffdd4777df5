// CRC-32 of ZIP (reflected polynomial 0xEDB88320). No preset, no inversion:
// the owner of the running value does both.
#pragma once

#include "common/SFXwin.h"

void BuildCrcTable();
DWORD UpdateCrc(BYTE byte, DWORD crc);
void UpdateCrcBuffer(const BYTE* buffer, LONG length, DWORD& crc);

// Set with UpdateCrcBuffer's tables on its first call where the processor has
// PCLMULQDQ and SSE2 (x86 only); the tests clear it to run the table path.
extern bool CrcCarryLess;

// x^n mod P in the reflected form, where 0x80000000 is x^0: n steps of the
// one-bit shift register, each a multiplication by x. The compiler works out
// the folding constants of the carry-less path (decode/SFXcrc.cpp) with it.
constexpr DWORD XPowerModP(int n) {
  DWORD c = 0x80000000u;
  for (; n > 0; --n) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  return c;
}
