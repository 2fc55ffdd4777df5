// CRC-32 of ZIP: reflected polynomial 0xEDB88320. CrcTable (a start-up heap
// block) serves the one-byte step that the key schedule uses. Runs of bytes
// go eight at a time through eight tables of their own (8 KB), built on first
// use in a heap block kept for the rest of the run, so that nothing of them is
// stored in the image; the values are exactly those of the one-byte step. Nobody presets or inverts here: the
// owner of the running value does.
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
static DWORD (*Slice)[256];

static void BuildSlices() {
  Slice = static_cast<DWORD(*)[256]>(SfxAlloc(8 * 256 * sizeof(DWORD)));
  for (DWORD i = 0; i < 256; ++i) {
    DWORD c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    Slice[0][i] = c;
  }
  for (DWORD i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) Slice[k][i] = (Slice[k - 1][i] >> 8) ^ Slice[0][Slice[k - 1][i] & 0xFF];
}

void UpdateCrcBuffer(const BYTE* buffer, LONG length, DWORD& crc) {
  if (length <= 0) return;
  if (!Slice) BuildSlices();
  DWORD c = crc;
  for (; length >= 8; length -= 8, buffer += 8) {
    // Byte-wise assembly keeps this independent of alignment and byte order.
    DWORD lo = c ^ (buffer[0] | buffer[1] << 8 | buffer[2] << 16 | static_cast<DWORD>(buffer[3]) << 24);
    DWORD hi = buffer[4] | buffer[5] << 8 | buffer[6] << 16 | static_cast<DWORD>(buffer[7]) << 24;
    c = Slice[7][lo & 0xFF] ^ Slice[6][(lo >> 8) & 0xFF] ^ Slice[5][(lo >> 16) & 0xFF] ^ Slice[4][lo >> 24] ^
        Slice[3][hi & 0xFF] ^ Slice[2][(hi >> 8) & 0xFF] ^ Slice[1][(hi >> 16) & 0xFF] ^ Slice[0][hi >> 24];
  }
  while (length-- > 0) c = Slice[0][(c ^ *buffer++) & 0xFF] ^ (c >> 8);
  crc = c;
}
