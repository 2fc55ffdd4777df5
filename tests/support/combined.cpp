/*
 * Builds test fixtures for a self-extracting archive: ZIP archives with optional PKWARE encryption
 * and data descriptors, a custom header of length-prefixed texts, and a minimal PE image placed in
 * front. BuildCombined joins stub, header and archive, and passes the archive its start position
 * so every offset in the central directory and end record is absolute within the combined file.
 * Each entry goes through Prepare, which computes the checksum and compresses and encrypts the
 * data, before its headers are written. The rest are POSIX file helpers, and every temporary
 * folder they create is removed when the program exits.
 */
#include "tests/support/combined.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

// Little-endian writers; Put16 keeps only the low 16 bits of v, so oversized lengths wrap
// silently.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Traditional PKWARE encryption, written from the ZIP application note.
struct ZipCrypto {
  uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
  // One byte of the reflected CRC-32 update, computed bit by bit instead of from a table.
  static uint32_t Crc(uint32_t crc, uint8_t b) {
    uint32_t c = (crc ^ b) & 0xFF;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    return c ^ (crc >> 8);
  }
  void Update(uint8_t plain) {
    keys[0] = Crc(keys[0], plain);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = Crc(keys[2], static_cast<uint8_t>(keys[1] >> 24));
  }
  // The keystream byte depends only on keys[2], so it must be read before Update feeds in the
  // plaintext byte.
  uint8_t Stream() const {
    uint32_t t = (keys[2] & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  std::string Encrypt(const std::string& plain) {
    std::string out(plain.size(), '\0');
    for (size_t i = 0; i < plain.size(); ++i) {
      uint8_t p = static_cast<uint8_t>(plain[i]);
      out[i] = static_cast<char>(p ^ Stream());
      Update(p);
    }
    return out;
  }
};

// Crc and size describe the uncompressed data, while payload.size() is the stored size, which
// includes any 12-byte encryption header.
struct Prepared {
  uint16_t flags;
  uint16_t method;
  uint32_t crc;
  std::string payload;  // what lies in the archive (header + compressed)
  uint32_t size;        // uncompressed size
};

// A methodField of zero or more writes that number as the method but stores the data uncompressed,
// so the method field can disagree with the bytes.
Prepared Prepare(const ZipEntrySpec& e) {
  Prepared p;
  p.crc = ReferenceCrc32(e.data);
  p.size = static_cast<uint32_t>(e.data.size());
  p.flags = e.extraFlags;
  if (e.methodField >= 0) {
    p.method = static_cast<uint16_t>(e.methodField);
    p.payload = e.data;
  } else {
    p.method = static_cast<uint16_t>(e.method);
    p.payload = e.method == 8 ? RawDeflate(e.data, e.deflateLevel) : e.data;
  }
  if (e.dataDescriptor) p.flags |= 0x0008;
  if (!e.password.empty()) {
    p.flags |= 0x0001;
    // Fixed seed, shared by all calls, so headers repeat from run to run as long as entries are
    // prepared in the same order.
    static std::mt19937 random(12345);
    std::string header(12, '\0');
    for (char& c : header) c = static_cast<char>(random() & 0xFF);
    // The last header byte is the check byte: the high byte of dosTime when a descriptor follows,
    // otherwise the high byte of the CRC.
    header[11] = static_cast<char>(e.dataDescriptor ? (e.dosTime >> 8) : (p.crc >> 24));
    ZipCrypto crypto;
    for (char c : e.password) crypto.Update(static_cast<uint8_t>(c));
    // The password primes the keys first; the header and data are then encrypted as one stream, so
    // the key state carries over from header to data.
    p.payload = crypto.Encrypt(header + p.payload);
  }
  return p;
}

std::string LocalHeader(const ZipEntrySpec& e, const Prepared& p) {
  std::string out;
  Put32(out, 0x04034B50u);
  Put16(out, 20);
  Put16(out, p.flags);
  Put16(out, p.method);
  Put16(out, e.dosTime);
  Put16(out, e.dosDate);
  // With a data descriptor, checksum and sizes are zero here and are written after the data by
  // Descriptor.
  bool zeroed = e.dataDescriptor;
  Put32(out, zeroed ? 0 : p.crc);
  Put32(out, zeroed ? 0 : static_cast<uint32_t>(p.payload.size()));
  Put32(out, zeroed ? 0 : p.size);
  Put16(out, static_cast<uint32_t>(e.name.size()));
  Put16(out, static_cast<uint32_t>(e.extra.size()));
  return out + e.name + e.extra;
}

std::string Descriptor(const Prepared& p) {
  std::string out;
  Put32(out, 0x08074B50u);
  Put32(out, p.crc);
  Put32(out, static_cast<uint32_t>(p.payload.size()));
  Put32(out, p.size);
  return out;
}

}  // namespace

uint32_t ReferenceCrc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Window bits of -15 give raw deflate with no zlib wrapper, as ZIP stores it. The output buffer is
// deflateBound plus slack, so a single Z_FINISH call must finish the stream, otherwise it throws.
std::string RawDeflate(const std::string& data, int level, int strategy) {
  z_stream z = {};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string BuildLocalEntry(const ZipEntrySpec& entry) {
  Prepared p = Prepare(entry);
  std::string out = LocalHeader(entry, p) + p.payload;
  if (entry.dataDescriptor) out += Descriptor(p);
  return out;
}

std::string BuildZip(const std::vector<ZipEntrySpec>& entries, const std::string& comment, uint32_t base) {
  std::string local, central;
  for (const ZipEntrySpec& e : entries) {
    Prepared p = Prepare(e);
    // For example, an 800-byte stub and a 20-byte header give base 820, so the first entry's
    // offset is 820 rather than 0.
    uint32_t offset = base + static_cast<uint32_t>(local.size());
    local += LocalHeader(e, p) + p.payload;
    if (e.dataDescriptor) local += Descriptor(p);
    Put32(central, 0x02014B50u);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, p.flags);
    Put16(central, p.method);
    Put16(central, e.dosTime);
    Put16(central, e.dosDate);
    Put32(central, p.crc);
    Put32(central, static_cast<uint32_t>(p.payload.size()));
    Put32(central, p.size);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    // The central record always writes an empty extra field, even when the local header carries
    // e.extra.
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    // Names ending in '/' get the MS-DOS directory attribute 0x10.
    Put32(central, (!e.name.empty() && e.name.back() == '/') ? 0x10 : 0);
    Put32(central, offset);
    central += e.name;
  }
  std::string end;
  Put32(end, 0x06054B50u);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<uint32_t>(entries.size()));
  Put16(end, static_cast<uint32_t>(entries.size()));
  Put32(end, static_cast<uint32_t>(central.size()));
  // The central directory starts right after the local data, again counted from base.
  Put32(end, base + static_cast<uint32_t>(local.size()));
  Put16(end, static_cast<uint32_t>(comment.size()));
  return local + central + end + comment;
}

std::string BuildSfxHeader(const SfxHeaderSpec& h) {
  std::string fields;
  // Each text is stored as one length byte followed by its bytes, which is why more than 255 bytes
  // is rejected.
  for (const std::string* text : {&h.caption, &h.defaultDir, &h.command, &h.startMessage}) {
    if (text->size() > 255) throw std::runtime_error("text over 255 bytes");
    fields += static_cast<char>(text->size());
    fields += *text;
  }
  fields += h.extra;
  fields += std::string(h.padding, '\0');
  std::string out = h.signature;
  out += static_cast<char>(h.flags);
  Put16(out, h.reserved);
  // The five bytes are the flags byte plus the reserved and size fields; a 4-byte signature with
  // four empty texts gives 4 + 5 + 4 = 13. A non-negative headerSize overrides this with any
  // value.
  uint32_t size = static_cast<uint32_t>(h.signature.size() + 5 + fields.size());
  Put16(out, h.headerSize >= 0 ? static_cast<uint32_t>(h.headerSize) : size);
  return out + fields;
}

// Offset of the certificate table entry, data directory 4 of 8 bytes each; for magic 0x10B and
// peAt 0x80 this is 128 + 24 + 96 + 32 = 280.
uint32_t CertificateEntryAt(uint16_t magic, uint32_t peAt) {
  return peAt + 24 + (magic == 0x20B ? 112 : 96) + 4 * 8;
}

// The PE offset is stored at 0x3C, and one .text section claims everything from 0x200 to the end;
// size must exceed 0x200 and hold the section header.
std::string StubImage(uint32_t size, uint16_t magic, uint32_t peAt) {
  const uint32_t optionalSize = magic == 0x20B ? 0xF0 : 0xE0;  // the fixed part and 16 directories
  const uint32_t firstSection = 0x200;
  std::string image(size, '\0');
  auto put = [&image](uint32_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
  };
  image[0] = 'M';
  image[1] = 'Z';
  put(0x3C, peAt, 4);
  image.replace(peAt, 4, std::string("PE\0\0", 4));
  put(peAt + 4, magic == 0x20B ? 0x8664 : 0x14C, 2);  // machine
  put(peAt + 6, 1, 2);                                 // one section
  put(peAt + 20, optionalSize, 2);
  put(peAt + 24, magic, 2);
  uint32_t section = peAt + 24 + optionalSize;
  image.replace(section, 5, ".text");
  put(section + 16, size - firstSection, 4);  // SizeOfRawData
  put(section + 20, firstSection, 4);         // PointerToRawData
  return image;
}

std::string BuildCombined(const SfxHeaderSpec& header, const std::vector<ZipEntrySpec>& entries,
                          const std::string& comment, const std::string& stub) {
  std::string image = stub.empty() ? StubImage() : stub;
  std::string head = BuildSfxHeader(header);
  uint32_t base = static_cast<uint32_t>(image.size() + head.size());
  return image + head + BuildZip(entries, comment, base);
}

namespace {
// Every folder handed out goes when the test program ends, whichever test
// made it and however that test ended.
struct MadeFolders {
  std::vector<std::string> paths;
  // Runs at static destruction; the error_code overload makes failed removals get skipped instead
  // of throwing.
  ~MadeFolders() {
    std::error_code ignored;
    for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
  }
};
MadeFolders madeFolders;
}  // namespace

std::string MakeTempDir() {
  const char* env = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(env && *env ? env : "/tmp") + "/sfxtest-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp");
  madeFolders.paths.push_back(buffer.data());
  return buffer.data();
}

void WriteBytes(const std::string& posixPath, const std::string& bytes) {
  // Truncates any existing file; the stream check afterwards catches both a failed open and a
  // failed write.
  std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + posixPath);
}

std::string ReadBytes(const std::string& posixPath) {
  std::ifstream in(posixPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PathExists(const std::string& posixPath) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return lstat(posixPath.c_str(), &st) == 0;
}
