// CRC-32 of ZIP: reflected polynomial 0xEDB88320, one table lookup per byte.
// The table is built at start-up into a heap block; nobody presets or inverts
// here: the owner of the running value does.
#include "decode/SFXcrc.h"

#include "common/SFXgbls.h"

void BuildCrcTable() {
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    CrcTable[i] = c;
  }
}

DWORD UpdateCrc(BYTE byte, DWORD crc) { return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

void UpdateCrcBuffer(const BYTE* buffer, LONG length, DWORD& crc) {
  DWORD c = crc;
  for (LONG i = 0; i < length; ++i) c = CrcTable[(c ^ buffer[i]) & 0xFF] ^ (c >> 8);
  crc = c;
}
