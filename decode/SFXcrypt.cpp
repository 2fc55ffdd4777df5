// Traditional PKWARE encryption, decryption side only (ZIP application note).
// Three 32-bit keys, one set for the process, advanced by every plain byte;
// the one-byte CRC-32 step is the mixing function.
//
// DecryptBlock, the bulk path, gives exactly the bytes and keys of the
// byte-at-a-time steps below (DecryptByte, UpdateKeys), which the password
// check keeps using. Each plain byte feeds the next key-stream byte, so the
// loop is one chain of dependent steps; the loop shortens that chain:
// - the CRC step is linear: T[(k ^ p) & 0xFF] = T[(k ^ c) & 0xFF] ^ T[s]
//   for p = c ^ s, so the part that depends on the cipher byte c is taken
//   while the key-stream byte s is still being made;
// - key 1's new low byte needs T[s] & 0xFF, and s depends only on the low 16
//   bits of key 2 (bit 1 of them not at all), so one 32 KB table
//   (KeyStreamCrc, built on first use and kept for the run) answers it from
//   key 2 at once, in place of a multiplication and a lookup in a row;
// - (key 1 + b) * C + 1 is split as (key 1 * C + 1) + b * C;
// - the table index of key 2 is kept in step with key 2: taking bits commutes
//   with XOR, so the index of y ^ T[b] is index(y) ^ CrcIndex[b], read beside
//   T[b] instead of being worked out from the new key 2;
// - key 0 is carried without its last T[s]: by linearity again, the next
//   step's T[(k0 ^ c) & 0xFF] ^ (k0 >> 8) splits into the part of that
//   carried value and StreamCarry[s] = T[T[s] & 0xFF] ^ (T[s] >> 8), so the
//   key-stream byte reaches key 0 through one lookup instead of two.
// Keys and tables stay in registers for the whole block. Measured with
// ./build.sh bench (decryption, stub flags): 175 to 200 MB/s against 82 to 91
// MB/s for the byte-at-a-time loop that this one replaced.
#include "decode/SFXcrypt.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"

namespace {
constexpr DWORD KeyMultiplier = 134775813u;

// KeyStreamCrc[KeyIndex(k2)]: the low byte of the CRC step of the key-stream
// byte that key 2 gives. Behind its 32 KB, StreamCarry[s] (see above) and
// CrcIndex[b] = KeyIndex(T[b]).
BYTE* KeyStreamCrc;
DWORD* StreamCarry;
WORD* CrcIndex;

inline DWORD KeyIndex(DWORD key2) { return (key2 & 1) | ((key2 >> 1) & 0x7FFE); }

inline DWORD StreamByte(DWORD key2) {
  DWORD t = key2 | 2;  // the product's bits 8 to 15 need only t's low 16 bits
  return ((t * (t ^ 1)) >> 8) & 0xFF;
}

// The value as it is, hidden from the optimizer: a byte masked on its own
// stays masked instead of the mask being moved behind the XOR that follows,
// onto the chain of dependent steps.
inline DWORD Opaque(DWORD value) {
  __asm__("" : "+r"(value));
  return value;
}

void BuildKeyStreamCrc() {
  KeyStreamCrc = static_cast<BYTE*>(SfxAlloc(32768 + 256 * sizeof(DWORD) + 256 * sizeof(WORD)));
  StreamCarry = reinterpret_cast<DWORD*>(KeyStreamCrc + 32768);
  CrcIndex = reinterpret_cast<WORD*>(StreamCarry + 256);
  for (DWORD i = 0; i < 32768; ++i)  // key 2 = i with a 0 put in as bit 1
    KeyStreamCrc[i] = static_cast<BYTE>(CrcTable[StreamByte((i & 1) | (i & 0x7FFE) << 1)]);
  for (DWORD b = 0; b < 256; ++b) {
    StreamCarry[b] = CrcTable[CrcTable[b] & 0xFF] ^ (CrcTable[b] >> 8);
    CrcIndex[b] = static_cast<WORD>(KeyIndex(CrcTable[b]));
  }
}
}  // namespace

void UpdateKeys(BYTE plain) {
  CryptKeys[0] = UpdateCrc(plain, CryptKeys[0]);
  CryptKeys[1] = (CryptKeys[1] + (CryptKeys[0] & 0xFF)) * KeyMultiplier + 1;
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
  if (!count) return;
  if (!KeyStreamCrc) BuildKeyStreamCrc();
  const DWORD* table = CrcTable;
  const BYTE* streamCrc = KeyStreamCrc;
  const DWORD* streamCarry = StreamCarry;
  const WORD* crcIndex = CrcIndex;
  // k0 = x ^ T[s], where s is the previous key-stream byte; carry is
  // StreamCarry[s], its share in the next step.
  DWORD x = CryptKeys[0], carry = 0, s = 0;
  DWORD k1 = CryptKeys[1], k2 = CryptKeys[2];
  DWORD k1Part = k1 * KeyMultiplier + 1;  // (k1 + b) * C + 1 but for b * C
  DWORD index = KeyIndex(k2);             // kept in step with k2
  for (DWORD i = 0; i < count; ++i) {
    DWORD c = bytes[i];
    x = table[(x ^ c) & 0xFF] ^ (x >> 8) ^ carry;  // k0's next value but for T[s]
    s = StreamByte(k2);
    DWORD y = table[k2 & 0xFF] ^ (k2 >> 8);        // k2's next value but for the k1 byte
    DWORD low = Opaque(x & 0xFF) ^ streamCrc[index];
    bytes[i] = static_cast<BYTE>(c ^ s);
    carry = streamCarry[s];
    k1 = k1Part + low * KeyMultiplier;
    k1Part = k1 * KeyMultiplier + 1;
    DWORD top = k1 >> 24;
    k2 = y ^ table[top];
    index = KeyIndex(y) ^ crcIndex[top];  // bit selection commutes with XOR
  }
  CryptKeys[0] = x ^ table[s];
  CryptKeys[1] = k1;
  CryptKeys[2] = k2;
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
