// --inspect: where the stub's image ends (its header starts there), the
// stub's resources (icon sizes, version texts, elevation), the header as the
// stub decodes it (the extra record included),
// the entries as the stub walks them (local headers from ArchiveStart, data
// descriptors stepped over) with their names decoded as the stub decodes
// them, a code signature's certificate table, and the stub's size check on
// the end record. Texts in the ANSI code page, which is not known here, show
// their bytes above 127 as \xNN.
#include <algorithm>

#include "mksfx.h"
#include "peimage.h"
#include "resources.h"

namespace mksfx {

namespace {

constexpr uint32_t LegacyLocalSig = 0x50000000;  // also taken for a local header

std::string Quoted(const std::string& text, bool ansi = false) {
  std::string out = "\"";
  static const char hex[] = "0123456789ABCDEF";
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F || (ansi && c >= 0x80)) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

class Image {
 public:
  explicit Image(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot read " + path.u8string());
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes_.size() >= MaxCombinedSize) throw Failure(path.u8string() + " is 4 GiB or more");
  }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  // Reads as the stub's ReadFile does: what lies past the end reads as zero.
  uint8_t At(uint64_t i) const { return i < bytes_.size() ? bytes_[i] : 0; }
  uint16_t U16(uint64_t i) const { return static_cast<uint16_t>(At(i) | At(i + 1) << 8); }
  uint32_t U32(uint64_t i) const { return U16(i) | static_cast<uint32_t>(U16(i + 2)) << 16; }
  std::string Text(uint64_t i, size_t n) const {
    std::string out;
    for (size_t k = 0; k < n && i + k < bytes_.size(); ++k) out += static_cast<char>(bytes_[i + k]);
    return out;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

const char* YesNo(bool b) { return b ? "yes" : "no"; }

// The certificate table the stub's own PE header names (data directory 4:
// file offset and size), read as the stub reads it; size 0 for none.
struct Certificate {
  uint32_t offset = 0, size = 0;
};

Certificate CertificateTable(const Image& image) {
  Certificate table;
  uint32_t header = image.U32(0x3C) + 24;  // the optional header
  uint16_t magic = image.U16(header);
  if (magic != 0x10B && magic != 0x20B) return table;  // PE32, PE32+
  uint64_t entry = header + (magic == 0x10B ? 96 : 112) + 4 * 8;
  table.offset = image.U32(entry);
  table.size = image.U32(entry + 4);
  return table;
}

// The stub's ArchiveSizeCheck, in words: the end record must end the file,
// or in a signed file the archive must end where the certificate table
// begins, but for at most 7 zero bytes, and the table must end the file.
std::string SizeCheck(const Image& image, uint32_t archiveStart, const Certificate& table, bool& passes) {
  passes = false;
  uint32_t end = image.Size(), padding = 0;
  if (table.size) {
    if (end - table.offset != table.size) return "fails: the certificate table does not end the file";
    end = table.offset;
    padding = 7;
  }
  uint32_t tail = end - archiveStart;  // unsigned, as the stub computes it
  if (tail > 65558 + padding) tail = 65558 + padding;
  if (tail <= 22) return "fails: 22 bytes or less behind the header";
  uint32_t start = end - tail;
  for (uint32_t i = 0; i <= tail - 22; ++i) {
    if (image.U32(start + i) != EndSig) continue;
    uint32_t comment = image.U16(start + i + 20);
    uint64_t at = uint64_t(start) + i + 22 + comment;
    if (at > end || end - at > padding) continue;
    uint64_t zeros = at;
    while (zeros < end && image.At(zeros) == 0) ++zeros;
    if (zeros < end) continue;
    passes = true;
    std::string where = !table.size ? "ending at the end of the file"
                        : at == end  ? "ending where the certificate table begins"
                                     : "then " + std::to_string(end - at) + " zero bytes up to the certificate table";
    return "passes (end record at " + std::to_string(start + i) + ", comment of " + std::to_string(comment) +
           " bytes, " + where + ")";
  }
  return table.size ? "fails: no end record ends where the certificate table begins"
                    : "fails: no end record ends exactly at the end of the file";
}

// The extra record behind the fourth text (`at`), inside HeaderSize (up to
// `end`), in words. Bytes there that do not start with the tag are padding,
// which stubs have always stepped over.
std::string ExtraRecord(const Image& image, uint64_t at, uint64_t end) {
  if (at >= end) return "none";
  uint64_t room = end - at;
  if (room < 4 || image.Text(at, 4) != ExtraRecordTag)
    return "none (" + std::to_string(room) + " bytes of padding behind the texts)";
  if (room < 5) return "cannot read: no length byte behind \"TSXO\" inside the header size";
  uint8_t length = image.At(at + 4);
  if (length == 0) return "cannot read: its length byte is 0";
  if (room - 5 < length)
    return "cannot read: it says " + std::to_string(length) + " bytes, " + std::to_string(room - 5) +
           " lie inside the header size";
  uint8_t bits = image.At(at + 5);
  std::string words;
  auto add = [&](const std::string& word) { words += (words.empty() ? "" : ", ") + word; };
  if (bits & ExtraWait) add("wait for the command");
  if (bits & ExtraTemporary) add("temporary folder");
  if (bits & ExtraNoSwitches) add("no switches");
  uint8_t unknown = bits & static_cast<uint8_t>(~(ExtraWait | ExtraTemporary | ExtraNoSwitches));
  if (unknown) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", unknown);
    add(std::string("unknown bits ") + hex);
  }
  if (words.empty()) words = "no options set";
  if (length > 1) words += " (" + std::to_string(length - 1) + " further bytes, not read)";
  uint64_t behind = room - 5 - length;
  if (behind) words += " (then " + std::to_string(behind) + " bytes of padding)";
  return words;
}

}  // namespace

int Inspect(const fs::path& path, std::FILE* to) {
  Image image(path);
  std::fprintf(to, "file: %s, %u bytes\n", path.u8string().c_str(), image.Size());
  // The stub reads its header where its own image ends.
  PeLayout layout;
  std::string problem;
  if (!ReadPeLayout(image.Bytes().data(), image.Size(), layout, problem)) {
    std::fprintf(to, "stub: %s; the stub refuses this file\n", problem.c_str());
    return 1;
  }
  uint32_t stubEnd = layout.imageEnd;
  std::fprintf(to, "stub: image ends at %u (section %s)\n", stubEnd,
               Printable(layout.lastSection, true).c_str());
  // Stubs built before they looked for the image's end read their header at
  // 41,984 whatever their sections said; the 64-bit one ended at 41,472, zeros
  // filling the rest. Such a file is read as its own stub reads it.
  const uint32_t OlderStubsHeaderAt = 41984;
  if (stubEnd < OlderStubsHeaderAt && image.Text(stubEnd, 3) != "MPV" && image.Text(OlderStubsHeaderAt, 3) == "MPV") {
    stubEnd = OlderStubsHeaderAt;
    std::fprintf(to, "stub: an older one, which reads its header at %u\n", stubEnd);
  }
  DescribeResources(image.Bytes().data(), image.Size(), layout, to);
  if (image.Text(stubEnd, 3) != "MPV") {
    std::fprintf(to, "signature: missing at %u; the stub refuses this file\n", stubEnd);
    return 1;
  }
  uint8_t flags = image.At(stubEnd + 3);
  uint16_t headerSize = image.U16(stubEnd + 6);
  uint32_t archiveStart = stubEnd + headerSize;
  const char* overwrite = (flags & 0x18) == 0x08 ? "overwrite (501)" : (flags & 0x18) == 0x10 ? "skip (502)" : "ask (503)";
  std::fprintf(to, "signature: MPV\n");
  std::fprintf(to, "option byte: 0x%02X\n", flags);
  std::fprintf(to, "  show run checkbox: %s\n", YesNo(flags & FlagShowRunCheckBox));
  std::fprintf(to, "  keep pending on retry: %s\n", YesNo(flags & FlagKeepPendingOnRetry));
  std::fprintf(to, "  hide overwrite choice: %s\n", YesNo(flags & FlagHideOverwriteChoice));
  std::fprintf(to, "  overwrite: %s\n", overwrite);
  std::fprintf(to, "  size check: %s\n", flags & FlagNoSizeCheck ? "off" : "on");
  std::fprintf(to, "  auto extract: %s\n", YesNo(flags & FlagAutoExtract));
  std::fprintf(to, "  finished message: %s\n", flags & FlagNoFinishedMessage ? "no" : "yes");
  bool utf8 = image.U16(stubEnd + 4) == Utf8TextsTag;
  if (utf8)
    std::fprintf(to, "reserved: \"U8\": the texts are UTF-8\n");
  else
    std::fprintf(to, "reserved: %u\n", image.U16(stubEnd + 4));
  std::fprintf(to, "header size: %u\n", headerSize);

  uint64_t at = stubEnd + 8;
  const char* labels[] = {"caption", "default folder", "run", "start message"};
  for (int field = 0; field < 4; ++field) {
    uint8_t length = image.At(at);
    std::string text = image.Text(at + 1, length);
    text = text.substr(0, text.find('\0'));  // the stub's buffers end at a NUL
    at += 1 + length;
    if (field < 3) {
      std::fprintf(to, "%s: %s\n", labels[field], length ? Quoted(text, !utf8).c_str() : "(none)");
      continue;
    }
    if (!length) {
      std::fprintf(to, "start message: (none)\n");
      break;
    }
    uint8_t kind = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
    const char* box = kind == 1 ? "okcancel" : kind == 2 ? "yesno" : "plain";
    if (kind < 7) text.erase(0, text.empty() ? 0 : 1);
    std::fprintf(to, "start message: %s %s\n", box, Quoted(text, !utf8).c_str());
  }
  std::fprintf(to, "extra record: %s\n", ExtraRecord(image, at, archiveStart).c_str());
  if (at > archiveStart) std::fprintf(to, "warning: the texts run past the header size\n");
  std::fprintf(to, "archive start: %u\n", archiveStart);

  std::fprintf(to, "entries as the stub walks them:\n");
  std::fprintf(to, "  %10s %6s %10s %10s %4s  %s\n", "offset", "method", "packed", "size", "enc", "name");
  uint64_t header = archiveStart;
  int count = 0, refused = 0;
  for (;;) {
    uint32_t sig = image.U32(header);
    if (sig == DescriptorSig) {
      header += 16;
      continue;
    }
    if (sig != LocalSig && sig != LegacyLocalSig) break;
    uint16_t nameLength = image.U16(header + 26), extraLength = image.U16(header + 28);
    uint16_t flags = image.U16(header + 6);
    std::string name = image.Text(header + 30, nameLength);
    EntryName decoded = DecodeName(flags, name, image.Text(header + 30 + nameLength, extraLength));
    std::string shown = decoded.text.substr(0, decoded.text.find('\0'));
    if (decoded.kind == EntryName::Ansi) shown = shown.substr(0, MaxHeaderNameBytes);
    const char* source = decoded.kind == EntryName::UnicodePath ? " (Unicode Path field)"
                         : IsAscii(shown)                        ? ""
                         : decoded.kind == EntryName::Utf8Flag   ? " (UTF-8)"
                                                                 : " (ANSI code page)";
    uint32_t packed = image.U32(header + 18);
    std::fprintf(to, "  %10llu %6u %10u %10u %4s  %s%s\n", static_cast<unsigned long long>(header),
                 image.U16(header + 8), packed, image.U32(header + 22), flags & 1 ? "yes" : "no",
                 Quoted(shown, decoded.kind == EntryName::Ansi).c_str(), source);
    std::string problem = NameProblem(name, decoded);
    if (!problem.empty()) {
      std::fprintf(to, "    refused: %s\n", problem.c_str());
      ++refused;
    } else if (!(problem = DataProblem(flags, image.U16(header + 8))).empty()) {
      std::fprintf(to, "    not extracted: %s\n", problem.c_str());
      ++refused;
    }
    ++count;
    header += 30ull + nameLength + extraLength + packed;
    if (header >= MaxCombinedSize) break;
  }
  uint32_t stop = image.U32(header);
  std::fprintf(to, "walk ends at %llu: %s\n", static_cast<unsigned long long>(header),
               header >= image.Size() ? "end of file"
               : stop == CentralSig   ? "central directory"
               : stop == EndSig       ? "end record"
                                      : "unexpected bytes");
  std::fprintf(to, "entries: %d\n", count);

  Certificate table = CertificateTable(image);
  if (table.size)
    std::fprintf(to, "code signature: certificate table of %u bytes at %u%s\n", table.size, table.offset,
                 image.Size() - table.offset == table.size ? "" : ", not ending the file");
  else
    std::fprintf(to, "code signature: none\n");
  bool passes = false;
  std::string check = SizeCheck(image, archiveStart, table, passes);
  if (flags & FlagNoSizeCheck)
    std::fprintf(to, "size check: off (it would %s)\n", passes ? "pass" : "fail");
  else
    std::fprintf(to, "size check: %s\n", check.c_str());
  bool ok = count > 0 && refused == 0 && (passes || (flags & FlagNoSizeCheck));
  return ok ? 0 : 1;
}

}  // namespace mksfx
