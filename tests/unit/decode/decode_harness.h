// Helpers for the decoder tests: entries on disk driven the way the
// extraction driver drives them, a bit writer for hand-made deflate streams,
// zlib as the reference compressor, and an independent traditional-encryption
// encoder written from the ZIP application note.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "common/SFXwin.h"

typedef std::vector<uint8_t> Bytes;

// A scratch folder removed with the fixture.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

void WriteFileBytes(const std::string& posixPath, const Bytes& data);
Bytes ReadFileBytes(const std::string& posixPath);

struct DecodeResult {
  Bytes file;      // what reached the output file
  uint32_t crc;    // RunningCrc ^ 0xFFFFFFFF
  DWORD archivePos;  // archive position after the decoder returned
};

enum class Method { Stored, Deflated };

// Writes prefix + data + suffix as the archive, positions it after the
// prefix, sets RemainingCompressed to data.size() (less 12 when encrypted,
// the 12 header bytes then being read first, as the driver does), creates
// the output, presets RunningCrc and runs the decoder. With a password the
// header is checked first and the entry flagged as encrypted.
DecodeResult RunEntry(const TempDir& dir, Method method, const Bytes& data, DWORD writeLimit = 0xFFFFFFFFu,
                      const Bytes& prefix = Bytes(3, 0xAA), const Bytes& suffix = Bytes(),
                      const char* password = nullptr, WORD flags = 0, DWORD crc = 0, DWORD timeDate = 0,
                      bool* passwordAccepted = nullptr);

uint32_t ZlibCrc(const Bytes& data);
// Raw deflate (window bits -15) by zlib.
Bytes ZlibDeflate(const Bytes& data, int level, int strategy);

// Bits in deflate order: values go in lowest bit first, Huffman codes most
// significant bit first.
class BitWriter {
 public:
  void Bits(uint32_t value, int count);        // lowest bit first
  void Code(uint32_t code, int length);        // most significant bit first
  void AlignToByte();                          // pads with zero bits
  void Byte(uint8_t b) { Bits(b, 8); }
  size_t BitPosition() const { return bitPos_; }
  Bytes Take();                                // the bytes, last one padded with zeros

 private:
  Bytes bytes_;
  size_t bitPos_ = 0;
};

// The fixed literal/length and distance codes of deflate, written from the
// format's definition.
void FixedLiteral(BitWriter& w, int symbol);   // 0..287
void FixedLength(BitWriter& w, int length);    // 3..258, code and extra bits
void FixedDistance(BitWriter& w, int distance);  // 1..32768, code and extra bits

// Traditional PKWARE encryption, encoder side.
struct ReferenceCipher {
  uint32_t keys[3];
  explicit ReferenceCipher(const std::string& password);
  void Update(uint8_t plain);
  uint8_t StreamByte() const;
  uint8_t Encrypt(uint8_t plain);
};
// The 12-byte header (last byte = check) followed by the encrypted data.
Bytes EncryptEntry(const std::string& password, uint8_t checkByte, const Bytes& plain, uint32_t seed = 1);

Bytes MakeData(const std::string& kind, size_t size);  // text, random, zeros, pattern
