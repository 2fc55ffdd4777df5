/*
 * Helpers shared by the decode tests, which drive the stub's decoder through its globals and
 * compare it with zlib. RunEntry lays out an archive file as prefix, entry data and suffix in a
 * TempDir, sets the entry header, the handles and the running CRC, then runs CopyStored or Inflate
 * and returns the output file, the CRC and where the archive read stopped. BitWriter,
 * FixedLiteral, FixedLength and FixedDistance build deflate streams bit by bit. ReferenceCipher
 * and EncryptEntry produce encrypted entries from a bitwise CRC step that shares no code with the
 * decoder.
 */
#include "decode_harness.h"

#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <stdexcept>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "decode/SFXcrc.h"
#include "decode/SFXcrypt.h"
#include "decode/SFXinflt.h"
#include "decode/SFXinput.h"
#include "platform/faults.h"
#include "platform/standin.h"

// Uses TMPDIR only when it is set and non-empty, else /tmp; mkdtemp fills in the XXXXXX inside the
// string itself, so it gets the string's own buffer.
TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfxdecodeXXXXXX";
  if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
}

// Removes the folder and everything in it through the shell; the result is ignored, so a failed
// removal never throws from a destructor.
TempDir::~TempDir() { (void)system(("rm -rf '" + dir_ + "'").c_str()); }

void WriteFileBytes(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The decoder starts right after the prefix, and RemainingCompressed counts only the entry data.
// The suffix and the returned archivePos let a test see whether the decoder read past its entry.
DecodeResult RunEntry(const TempDir& dir, Method method, const Bytes& data, DWORD writeLimit, const Bytes& prefix,
                      const Bytes& suffix, const char* password, WORD flags, DWORD crc, DWORD timeDate,
                      bool* passwordAccepted) {
  // The CRC table is allocated and built on first use and then kept for later runs.
  if (!CrcTable) {
    CrcTable = static_cast<DWORD*>(SfxAlloc(1028));
    BuildCrcTable();
  }
  Bytes archive = prefix;
  archive.insert(archive.end(), data.begin(), data.end());
  archive.insert(archive.end(), suffix.begin(), suffix.end());
  std::string archivePath = dir.Path("archive.bin");
  std::string outPath = dir.Path("out.bin");
  WriteFileBytes(archivePath, archive);

  // A handle left open by an earlier run is closed before the new archive is opened.
  if (ArchiveHandle != INVALID_HANDLE_VALUE) CloseHandle(ArchiveHandle);
  ArchiveHandle = CreateFileA(StandinWindowsPath(archivePath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  SetFilePointer(ArchiveHandle, static_cast<LONG>(prefix.size()), nullptr, FILE_BEGIN);
  EntryHeader.Flags = flags;
  EntryHeader.Crc32 = crc;
  EntryHeader.TimeDate = timeDate;
  RemainingCompressed = static_cast<DWORD>(data.size());
  bool accepted = true;
  if (password) {
    EntryHeader.Flags |= FlagEncrypted;
    BYTE work[24];
    DWORD got = 0;
    // The 12-byte encryption header is part of the entry data, so it is read here and taken off
    // RemainingCompressed. CheckEncryptionHeader gets a 24-byte work area with the same 12 bytes
    // in both halves.
    ReadFile(ArchiveHandle, work + 12, 12, &got, nullptr);
    memcpy(work, work + 12, 12);
    RemainingCompressed -= 12;
    accepted = CheckEncryptionHeader(work, EntryHeader.Flags, crc, timeDate, password);
  }
  if (passwordAccepted) *passwordAccepted = accepted;

  OutputHandle = CreateFileA(StandinWindowsPath(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The write limit applies only while the decoder runs; StandinClearFaults lifts it before the
  // output is closed and read back.
  StandinLimitWrites(writeLimit);
  // Preset to all ones and inverted on return, the same way CrcTest's Ours handles the value.
  RunningCrc = 0xFFFFFFFFu;
  if (method == Method::Stored) CopyStored();
  else Inflate();
  StandinClearFaults();
  CloseHandle(OutputHandle);
  OutputHandle = INVALID_HANDLE_VALUE;

  DecodeResult r;
  // Taken before the handle is closed: the offset from the file's start at which the decoder
  // stopped reading.
  r.archivePos = SetFilePointer(ArchiveHandle, 0, nullptr, FILE_CURRENT);
  CloseHandle(ArchiveHandle);
  ArchiveHandle = INVALID_HANDLE_VALUE;
  r.file = ReadFileBytes(outPath);
  r.crc = RunningCrc ^ 0xFFFFFFFFu;
  return r;
}

uint32_t ZlibCrc(const Bytes& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

Bytes ZlibDeflate(const Bytes& data, int level, int strategy) {
  z_stream z = {};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Deflate packs bits from the lowest bit up: Bits(1,1) then Bits(2,2) leaves the single byte 0x05.
void BitWriter::Bits(uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    if (bitPos_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1 << (bitPos_ % 8));
    ++bitPos_;
  }
}

// Huffman codes go in from their highest bit down, one bit at a time through Bits.
void BitWriter::Code(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1, 1);
}

void BitWriter::AlignToByte() {
  while (bitPos_ % 8) Bits(0, 1);
}

Bytes BitWriter::Take() { return bytes_; }

// The fixed literal/length code: literal 65 is 0x30 + 65 = 0x71 in 8 bits, and symbol 256 is 0 in
// 7 bits.
void FixedLiteral(BitWriter& w, int s) {
  if (s < 144) w.Code(0x30 + s, 8);
  else if (s < 256) w.Code(0x190 + (s - 144), 9);
  else if (s < 280) w.Code(s - 256, 7);
  else w.Code(0xC0 + (s - 280), 8);
}

void FixedLength(BitWriter& w, int length) {
  static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  // Picks the last base not above the length. For 12, base[9] = 13 is too big, so i = 8, and one
  // extra bit holds 12 - 11 = 1.
  int i = 28;
  while (base[i] > length) --i;
  if (length == 258) i = 28;
  FixedLiteral(w, 257 + i);
  w.Bits(length - base[i], extra[i]);
}

void FixedDistance(BitWriter& w, int distance) {
  static const int base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  // Same search over the distance bases. For 100, i = 13 (base 97): code 13 goes in 5 bits, then
  // 13 / 2 - 1 = 5 extra bits hold 3.
  int i = 29;
  while (base[i] > distance) --i;
  w.Code(i, 5);
  w.Bits(distance - base[i], i < 4 ? 0 : i / 2 - 1);
}

// CRC-32 step computed bit by bit, independent of the code under test.
static uint32_t RefCrcByte(uint32_t crc, uint8_t b) {
  crc ^= b;
  // 0u - (crc & 1) is all ones when the low bit is set, so the reflected polynomial is XORed in
  // only then.
  for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  return crc;
}

ReferenceCipher::ReferenceCipher(const std::string& password) {
  keys[0] = 0x12345678u;
  keys[1] = 0x23456789u;
  keys[2] = 0x34567890u;
  // Each password byte is fed through Update, starting from the three fixed keys.
  for (unsigned char c : password) Update(c);
}

void ReferenceCipher::Update(uint8_t plain) {
  keys[0] = RefCrcByte(keys[0], plain);
  keys[1] = keys[1] + (keys[0] & 0xFF);
  keys[1] = keys[1] * 134775813u + 1;
  // Each key feeds the next: the low byte of keys[0] goes into keys[1], and the top byte of
  // keys[1] goes into keys[2].
  keys[2] = RefCrcByte(keys[2], static_cast<uint8_t>(keys[1] >> 24));
}

uint8_t ReferenceCipher::StreamByte() const {
  // Unsigned 32-bit product: 16-bit operands would multiply as int and overflow.
  uint32_t temp = (keys[2] | 2) & 0xFFFF;
  return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

uint8_t ReferenceCipher::Encrypt(uint8_t plain) {
  uint8_t c = plain ^ StreamByte();
  // The keys advance with the plain byte, not the cipher byte, so the decryptor has to update with
  // what it has just decrypted.
  Update(plain);
  return c;
}

Bytes EncryptEntry(const std::string& password, uint8_t checkByte, const Bytes& plain, uint32_t seed) {
  ReferenceCipher cipher(password);
  std::mt19937 rng(seed);
  Bytes out;
  // Eleven bytes from the seeded generator, then the check byte: the 12-byte header that RunEntry
  // strips. The same seed always gives the same entry.
  for (int i = 0; i < 11; ++i) out.push_back(cipher.Encrypt(static_cast<uint8_t>(rng())));
  out.push_back(cipher.Encrypt(checkByte));
  for (uint8_t b : plain) out.push_back(cipher.Encrypt(b));
  return out;
}

// Each kind is repeatable for a given size; an unknown kind, such as "zeros", leaves the bytes at
// zero.
Bytes MakeData(const std::string& kind, size_t size) {
  Bytes d(size);
  if (kind == "random") {
    std::mt19937 rng(static_cast<uint32_t>(size) + 7);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
  } else if (kind == "pattern") {
    for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>((i * 7 + (i >> 9)) ^ (i >> 15));
  } else if (kind == "text") {
    static const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                  "self ", "extractor ", "window ", "\n", "deflate ", "stub "};
    std::mt19937 rng(static_cast<uint32_t>(size) + 3);
    size_t i = 0;
    while (i < size) {
      const char* w = words[rng() % 14];
      for (; *w && i < size; ++w) d[i++] = static_cast<uint8_t>(*w);
    }
  }  // zeros: as allocated
  return d;
}
