// Traditional PKWARE encryption, decryption side only (ZIP application note).
// Three 32-bit keys, one set for the process, advanced by every plain byte;
// the one-byte CRC-32 step is the mixing function. Holds no memory.
#include "decode/SFXcrypt.h"

#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"

void UpdateKeys(BYTE plain) {
  CryptKeys[0] = UpdateCrc(plain, CryptKeys[0]);
  CryptKeys[1] = (CryptKeys[1] + (CryptKeys[0] & 0xFF)) * 134775813u + 1;
  CryptKeys[2] = UpdateCrc(static_cast<BYTE>(CryptKeys[1] >> 24), CryptKeys[2]);
}

void InitKeys(const char* password) {
  CryptKeys[0] = 305419896u;
  CryptKeys[1] = 591751049u;
  CryptKeys[2] = 878082192u;
  while (*password) UpdateKeys(static_cast<BYTE>(*password++));
}

BYTE DecryptByte() {
  DWORD t = (CryptKeys[2] & 0xFFFF) | 2;
  return static_cast<BYTE>((t * (t ^ 1)) >> 8);
}

void DecryptBlock(BYTE* bytes, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    BYTE plain = static_cast<BYTE>(bytes[i] ^ DecryptByte());
    bytes[i] = plain;
    UpdateKeys(plain);
  }
}

bool CheckEncryptionHeader(BYTE* work, WORD flags, DWORD crc, DWORD timeDate, const char* password) {
  if (!password || !*password) return false;  // no password known: keys stay untouched
  InitKeys(password);
  for (int i = 0; i < 12; ++i) {
    BYTE plain = static_cast<BYTE>(work[12 + i] ^ DecryptByte());
    UpdateKeys(plain);
    work[i] = plain;
  }
  // Streamed entries (sizes in a data descriptor) did not know their CRC when
  // the header was written, so the check byte is the time's high byte.
  BYTE expected = (flags & FlagDataDescriptor) ? static_cast<BYTE>(timeDate >> 8)
                                               : static_cast<BYTE>(crc >> 24);
  return work[11] == expected;
}
