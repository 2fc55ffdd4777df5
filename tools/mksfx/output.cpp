// The output file, the cipher, the random source and small helpers.
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "mksfx.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#include <process.h>
#define getpid _getpid
#else
#include <csignal>
#include <unistd.h>
#endif

namespace mksfx {

void Warn(const std::string& message) { std::cerr << "mksfx: warning: " << message << "\n"; }

// Little-endian: writes the low 16 bits of v, low byte first, and drops any higher bits.
void Append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  Append16(out, v & 0xFFFF);
  Append16(out, v >> 16);
}

// ---- output -------------------------------------------------------------------

#ifndef _WIN32
namespace {
// An interrupted run must not leave its temporary file behind either.
char InterruptedTemp[4096];
// The handler touches only the fixed buffer, unlink and _exit, never the Output object; it exits
// with status 130 whatever the signal.
extern "C" void RemoveTempAndExit(int) {
  if (InterruptedTemp[0]) unlink(InterruptedTemp);
  _exit(130);
}
void GuardTemp(const fs::path& temp) {
  std::string path = temp.u8string();
  // A path too long for the buffer with its NUL is not guarded at all: no handlers are installed
  // for it.
  if (path.size() >= sizeof InterruptedTemp) return;
  std::memcpy(InterruptedTemp, path.c_str(), path.size() + 1);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, RemoveTempAndExit);
}
void UnguardTemp() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
  InterruptedTemp[0] = 0;
}
}  // namespace
#else
namespace {
void GuardTemp(const fs::path&) {}
void UnguardTemp() {}
}  // namespace
#endif

// Writes go to a sibling temporary, named as the target plus ".mksfx-", the process id and ".tmp",
// and reach the target only through Commit's rename.
Output::Output(const fs::path& target) : target_(target) {
  temp_ = target;
  temp_ += ".mksfx-" + std::to_string(getpid()) + ".tmp";
  GuardTemp(temp_);
  file_.open(temp_, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  if (!file_) {
    std::string reason = std::strerror(errno);
    UnguardTemp();
    throw Failure("cannot write " + target.u8string() + ": " + reason);
  }
}

Output::~Output() {
  UnguardTemp();
  // Uncommitted: the partial temporary is closed and removed, ignoring errors, and the target is
  // never touched.
  if (committed_) return;
  if (file_.is_open()) file_.close();
  std::error_code ignored;
  fs::remove(temp_, ignored);
}

void Output::Write(const void* bytes, size_t count) {
  // The check keeps every position below MaxCombinedSize, because positions end up in 32-bit
  // fields.
  if (position_ + count >= MaxCombinedSize)
    throw Failure("the combined file would be 4 GiB or more; its positions are 32-bit");
  file_.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  if (!file_) throw Failure("cannot write " + target_.u8string() + " (disk full?)");
  position_ += count;
  // end_ holds the furthest byte written, which stays ahead of position_ after a Rewind until
  // Commit cuts the file back.
  if (position_ > end_) end_ = position_;
}

// Seeks back to position_ after the write, so the next Write continues where it stopped; one
// stream check covers both seeks and the write.
void Output::Patch(uint64_t at, const void* bytes, size_t count) {
  file_.seekp(static_cast<std::streamoff>(at));
  file_.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  file_.seekp(static_cast<std::streamoff>(position_));
  if (!file_) throw Failure("cannot write " + target_.u8string());
}

void Output::Rewind(uint64_t to) {
  file_.seekp(static_cast<std::streamoff>(to));
  if (!file_) throw Failure("cannot write " + target_.u8string());
  position_ = to;
}

// Flushing and checking before close catches a failed final write; truncation and rename happen
// only after that.
void Output::Commit() {
  file_.flush();
  bool good = static_cast<bool>(file_);
  file_.close();
  if (!good) throw Failure("cannot write " + target_.u8string());
  std::error_code error;
  // A stored copy that replaced a longer deflated one may leave bytes behind
  // the end record; the stub's size check wants the record to end the file.
  if (end_ > position_) fs::resize_file(temp_, position_, error);
  if (!error) fs::rename(temp_, target_, error);
  if (error) throw Failure("cannot write " + target_.u8string() + ": " + error.message());
  committed_ = true;
}

void PadForSigning(Output& out, uint64_t endRecord) {
  constexpr uint64_t EndRecordSize = 22;
  // Example: position 1005 gives padding 3; with the end record at 900, the comment (everything
  // behind the 22-byte record) grows from 83 to 86 bytes, and that length is written at offset 20
  // of the record.
  size_t padding = static_cast<size_t>((8 - out.Position() % 8) % 8);
  if (padding == 0) return;
  uint64_t comment = out.Position() - endRecord - EndRecordSize;
  if (comment + padding > 0xFFFF) {
    Warn("the archive comment is too long to pad the file to a multiple of 8 bytes; a signer will pad it "
         "with zeros, which the stub allows");
    return;
  }
  // Blanks: the comment is text that unzip shows.
  uint8_t length[2];
  Put16(length, static_cast<uint32_t>(comment + padding));
  out.Patch(endRecord + 20, length, sizeof length);
  out.Write(std::vector<uint8_t>(padding, ' '));
}

// ---- traditional encryption ---------------------------------------------------

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    // zlib takes the length as uInt, so the data goes in pieces of at most 1 GiB, each call
    // continuing from the previous crc.
    uInt chunk = count > 0x40000000 ? 0x40000000 : static_cast<uInt>(count);
    crc = static_cast<uint32_t>(crc32(crc, bytes, chunk));
    bytes += chunk;
    count -= chunk;
  }
  return crc;
}

namespace {
uint32_t CrcByte(uint32_t crc, uint8_t b) {
  uint32_t c = (crc ^ b) & 0xFF;
  // One bit-at-a-time step of the reflected CRC-32 with polynomial 0xEDB88320, computed without a
  // table.
  for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  return c ^ (crc >> 8);
}
}  // namespace

ZipCrypto::ZipCrypto(const std::string& password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
  for (char c : password) Update(static_cast<uint8_t>(c));
}

void ZipCrypto::Update(uint8_t plain) {
  keys_[0] = CrcByte(keys_[0], plain);
  // Each key uses the one just updated: key 0 is a running CRC of the plaintext, key 1 mixes in
  // key 0's low byte, and key 2 is a CRC over key 1's top byte.
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = CrcByte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

void ZipCrypto::Encrypt(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The keystream byte comes from key 2 before the keys absorb this plaintext byte, so each
    // output byte depends on every byte before it.
    uint32_t t = (keys_[2] & 0xFFFF) | 2;
    uint8_t plain = bytes[i];
    bytes[i] = static_cast<uint8_t>(plain ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8));
    Update(plain);
  }
}

// Fills all count bytes or throws; a short read of /dev/urandom fails the stream.
void RandomBytes(uint8_t* bytes, size_t count) {
#ifdef _WIN32
  if (BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    throw Failure("the system's random source failed");
#else
  std::ifstream source("/dev/urandom", std::ios::binary);
  source.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
  if (!source) throw Failure("cannot read /dev/urandom for the encryption headers");
#endif
}

}  // namespace mksfx
