// The password check and the decryption of traditional PKWARE encryption,
// against the encoder-side cipher of the decoder tests (written from the ZIP
// application note). Input: a password length byte (at most 79 characters,
// as the password dialog allows) and the password, the entry's flags (2
// bytes), CRC-32 (4) and time-and-date (4), a byte choosing how the data is
// split and read, the 12-byte encryption header, then the entry's data.
// Checked:
// - an empty password is refused without touching the keys;
// - the header decrypts as the reference decrypts it, its raw half stays as
//   read, and the verdict is the check byte against the CRC's high byte, or
//   the time's with flag bit 3; a second test on the same buffer agrees;
// - DecryptBlock over the data in pieces of any size gives the reference
//   plaintext and leaves the keys where the reference's are;
// - read through the entry reader (stored, or deflated compared with the
//   same plaintext read unencrypted), the output is what the plaintext gives.
#include <stdint.h>
#include <string.h>

#include <string>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"
#include "decode/SFXcrypt.h"
#include "fuzz/fuzz_check.h"
#include "platform/standin.h"
#include "tests/unit/decode/decode_harness.h"

namespace {

uint8_t Decrypt(ReferenceCipher& cipher, uint8_t stored) {
  uint8_t plain = stored ^ cipher.StreamByte();
  cipher.Update(plain);
  return plain;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir;
  if (size < 1) return 0;
  size_t pwLength = data[0] % 80;
  if (size < 1 + pwLength + 11 + 12) return 0;
  std::string password(reinterpret_cast<const char*>(data + 1), pwLength);
  password = password.c_str();  // a text ends at its first NUL
  const uint8_t* p = data + 1 + pwLength;
  WORD flags = static_cast<WORD>(p[0] | p[1] << 8);
  DWORD crc = Le32(p + 2);
  DWORD timeDate = Le32(p + 6);
  uint8_t split = p[10];
  const uint8_t* header = p + 11;
  const uint8_t* body = header + 12;
  size_t bodySize = size - (body - data);

  SfxResetGlobals();
  CrcTable = static_cast<DWORD*>(SfxAlloc(1024));  // RunEntry below uses it too
  BuildCrcTable();

  BYTE work[24];
  memset(work, 0x5C, 12);
  memcpy(work + 12, header, 12);
  const DWORD untouched[3] = {0x0BADF00Du, 0xFEEDFACEu, 0x12345678u};
  memcpy(CryptKeys, untouched, sizeof CryptKeys);

  bool accepted = CheckEncryptionHeader(work, flags, crc, timeDate, password.c_str());
  FUZZ_CHECK(memcmp(work + 12, header, 12) == 0);
  if (password.empty()) {
    FUZZ_CHECK(!accepted);
    FUZZ_CHECK(memcmp(CryptKeys, untouched, sizeof CryptKeys) == 0);
    return 0;
  }

  ReferenceCipher ref(password);
  uint8_t plainHeader[12];
  for (int i = 0; i < 12; ++i) plainHeader[i] = Decrypt(ref, header[i]);
  FUZZ_CHECK(memcmp(work, plainHeader, 12) == 0);
  uint8_t expected = (flags & 0x0008) ? static_cast<uint8_t>(timeDate >> 8) : static_cast<uint8_t>(crc >> 24);
  FUZZ_CHECK(accepted == (plainHeader[11] == expected));
  FUZZ_CHECK(memcmp(CryptKeys, ref.keys, sizeof CryptKeys) == 0);
  FUZZ_CHECK(CheckEncryptionHeader(work, flags, crc, timeDate, password.c_str()) == accepted);

  // The data in pieces whose sizes follow from the split byte.
  Bytes plain(body, body + bodySize);
  for (auto& b : plain) b = Decrypt(ref, b);
  Bytes pieces(body, body + bodySize);
  uint32_t state = split * 2654435761u + 1;
  for (size_t at = 0; at < bodySize;) {
    state = state * 1103515245u + 12345u;
    size_t piece = split & 1 ? 1 + (state >> 16) % 97 : bodySize - at;
    if (piece > bodySize - at) piece = bodySize - at;
    DecryptBlock(pieces.data() + at, static_cast<DWORD>(piece));
    at += piece;
  }
  FUZZ_CHECK(pieces == plain);
  FUZZ_CHECK(memcmp(CryptKeys, ref.keys, sizeof CryptKeys) == 0);

  // Through the entry reader, as the driver reads an encrypted entry.
  Bytes entry(header, body + bodySize);
  bool readAccepted = false;
  if (split & 2) {
    DecodeResult r = RunEntry(dir, Method::Deflated, entry, 0xFFFFFFFFu, Bytes(3, 0xAA), Bytes(4, 'P'),
                              password.c_str(), flags, crc, timeDate, &readAccepted);
    DecodeResult clear = RunEntry(dir, Method::Deflated, plain, 0xFFFFFFFFu, Bytes(3, 0xAA), Bytes(4, 'P'));
    FUZZ_CHECK(r.file == clear.file && r.crc == clear.crc);
  } else {
    DecodeResult r = RunEntry(dir, Method::Stored, entry, 0xFFFFFFFFu, Bytes(3, 0xAA), Bytes(4, 'P'),
                              password.c_str(), flags, crc, timeDate, &readAccepted);
    FUZZ_CHECK(r.file == plain);
    FUZZ_CHECK(r.crc == ZlibCrc(plain));
  }
  FUZZ_CHECK(readAccepted == accepted);
  return 0;
}
