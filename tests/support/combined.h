// Test helper: builds combined files (stub image, option header, ZIP archive)
// and ZIP archives entry by entry, with every field under the test's control.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct ZipEntrySpec {
  std::string name;
  std::string data;            // uncompressed content
  int method = 0;              // 0 stored, 8 deflated (zlib, raw); data compressed here
  int methodField = -1;        // >= 0: write this method number, data stored as given
  uint16_t dosTime = 0x6000;   // 12:00:00
  uint16_t dosDate = 0x5A21;   // 2025-01-01
  std::string password;        // non-empty: traditional encryption, random header
  bool dataDescriptor = false; // flag bit 3, zero CRC and sizes in the local header,
                               // descriptor (with signature) after the data
  std::string extra;           // extra field bytes
  uint16_t extraFlags = 0;     // further general-purpose flag bits
  int deflateLevel = 6;
};

struct SfxHeaderSpec {
  std::string signature = "MPV";
  uint8_t flags = 0;
  uint16_t reserved = 0;
  std::string caption;
  std::string defaultDir;
  std::string command;
  std::string startMessage;
  std::string extra;      // bytes behind the last text (the extra record), inside HeaderSize
  uint16_t padding = 0;   // bytes behind those, inside HeaderSize
  int headerSize = -1;    // >= 0: write this HeaderSize instead of the true one
};

// The local entries, central directory and end record. Offsets in the central
// directory are counted from `base` (the archive's position in its file).
std::string BuildZip(const std::vector<ZipEntrySpec>& entries, const std::string& comment = "",
                     uint32_t base = 0);
// Only the local entries (header, name, extra, data, descriptor) of one entry.
std::string BuildLocalEntry(const ZipEntrySpec& entry);
std::string BuildSfxHeader(const SfxHeaderSpec& header);
// A stand-in stub image: the headers of a PE image (PE32, or PE32+ when
// `magic` is 0x20B) with their signature at `peAt` and one section whose raw
// data ends the image at `size` bytes, then zeros. A stub finds its option
// header where such an image ends.
std::string StubImage(uint32_t size = 41984, uint16_t magic = 0x10B, uint32_t peAt = 0x80);
// Where the certificate table's entry (data directory 4) of StubImage lies.
uint32_t CertificateEntryAt(uint16_t magic = 0x10B, uint32_t peAt = 0x80);
// StubImage() (unless `stub` is given), the header, then the zip.
std::string BuildCombined(const SfxHeaderSpec& header, const std::vector<ZipEntrySpec>& entries,
                          const std::string& comment = "", const std::string& stub = "");

uint32_t ReferenceCrc32(const std::string& data);
std::string RawDeflate(const std::string& data, int level = 6, int strategy = 0);

// Files for tests.
std::string MakeTempDir();  // a fresh folder under $TMPDIR or /tmp (POSIX path)
void WriteBytes(const std::string& posixPath, const std::string& bytes);
std::string ReadBytes(const std::string& posixPath);
bool PathExists(const std::string& posixPath);
