// Entry names as the stub reads them: UTF-8 under flag bit 11, the Info-ZIP
// Unicode Path extra field (0x7075) when its CRC-32 fits the header's name,
// else the ANSI code page; and the rules the stub applies to the result.
#include "mksfx.h"

namespace mksfx {

namespace {
constexpr uint16_t UnicodePathId = 0x7075;
}  // namespace

long Utf8Units(const std::string& text) {
  long units = 0;
  for (size_t i = 0; i < text.size();) {
    uint8_t b = static_cast<uint8_t>(text[i++]);
    int more = 0;
    uint32_t c = b, min = 0;
    if (b >= 0xC2 && b <= 0xDF) more = 1, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) more = 2, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) more = 3, c = b & 0x07, min = 0x10000;
    else if (b >= 0x80) return -1;
    for (int k = 0; k < more; ++k) {
      if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) return -1;
      c = c << 6 | (static_cast<uint8_t>(text[i++]) & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
    if (c < min || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return -1;
    units += c >= 0x10000 ? 2 : 1;
  }
  return units;
}

bool IsAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

EntryName DecodeName(uint16_t flags, const std::string& name, const std::string& extra) {
  if (flags & FlagUtf8Name) return {name, EntryName::Utf8Flag};
  // The records of the extra field, each stepped over by its own length; the
  // first Unicode Path record decides.
  for (size_t at = 0; extra.size() - at >= 4;) {
    uint16_t id = Get16(reinterpret_cast<const uint8_t*>(&extra[at]));
    size_t size = Get16(reinterpret_cast<const uint8_t*>(&extra[at + 2]));
    at += 4;
    if (size > extra.size() - at) break;
    if (id == UnicodePathId) {
      const uint8_t* field = reinterpret_cast<const uint8_t*>(&extra[at]);
      uint32_t crc = Crc32Update(0, reinterpret_cast<const uint8_t*>(name.data()), name.size());
      if (size >= 5 && field[0] == 1 && Get32(field + 1) == crc) {
        std::string text = extra.substr(at + 5, size - 5);
        return {text.substr(0, text.find('\0')), EntryName::UnicodePath};
      }
      break;
    }
    at += size;
  }
  return {name, EntryName::Ansi};
}

// Windows reserves these names in every folder, in any case, with any
// extension and with trailing dots or spaces; writing to one writes to the
// device. The stub refuses them (its own rule, extract/SFXwalk.cpp).
bool IsDeviceName(const std::string& part) {
  std::string base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  if (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0) return false;
  std::string digit = base.substr(3);  // 0 to 9, or a superscript 1, 2 or 3 in UTF-8
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

// The stub joins the name to the destination folder as stored, and treats
// '/', '\' and ':' all as separators: anything that could leave the folder
// or name another drive is refused here, before it reaches a user. Lengths
// are the stub's: the header's name in at most 771 bytes, the name itself in
// at most 257 characters as Windows counts them.
std::string NameProblem(const std::string& header, const EntryName& decoded) {
  const std::string& name = decoded.text;
  if (header.size() > MaxHeaderNameBytes)
    return "name of " + std::to_string(header.size()) + " bytes in its header (the stub reads at most " +
           std::to_string(MaxHeaderNameBytes) + ")";
  if (decoded.kind != EntryName::Ansi) {
    long units = Utf8Units(name);
    if (units < 0) return "name marked UTF-8 is not valid UTF-8";
    if (static_cast<size_t>(units) > MaxNameUnits)
      return "name of " + std::to_string(units) + " characters (the stub takes at most " +
             std::to_string(MaxNameUnits) + ")";
  } else if (name.size() > MaxNameUnits) {
    return "name of " + std::to_string(name.size()) + " bytes (the stub takes at most " +
           std::to_string(MaxNameUnits) + ")";
  }
  if (name.empty()) return "empty name";
  if (name.find('\0') != std::string::npos) return "name holds a NUL byte";
  if (name[0] == '/' || name[0] == '\\') return "absolute name";
  if (name.find(':') != std::string::npos) return "name holds ':' (drive or stream name)";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return "name climbs out of the folder with '..'";
    if (IsDeviceName(name.substr(start, end - start)))
      return "'" + name.substr(start, end - start) + "' is a device name on Windows";
    if (end != name.size() && end == start) return "name holds an empty folder part";
    start = end + 1;
  }
  return "";
}

// The stub inflates or copies, and decrypts traditional ZIP encryption only.
// Every other method ends its run with "Unknown compression type"; the other
// encryptions (strong encryption, flag bit 6; AES, method 99; an encrypted
// central directory, flag bit 13, whose local headers are masked) and patched
// data (flag bit 5, to be applied to a file the user has) would give bytes that
// are not the file.
std::string DataProblem(uint16_t flags, uint16_t method) {
  if (method == 99) return "AES encryption (method 99); the stub knows only traditional ZIP encryption";
  if (flags & 0x0040) return "strong encryption (flag bit 6); the stub knows only traditional ZIP encryption";
  if (flags & 0x2000) return "encrypted central directory (flag bit 13); the stub knows only traditional ZIP encryption";
  if (flags & 0x0020) return "patched data (flag bit 5); the stub writes only whole files";
  if (method == 0 || method == 8) return "";
  static const struct {
    uint16_t method;
    const char* name;
  } known[] = {{1, "shrink"},   {6, "implode"},        {9, "Deflate64"}, {10, "PKWARE DCL implode"},
               {12, "bzip2"},   {14, "LZMA"},          {18, "IBM TERSE"}, {19, "IBM LZ77"},
               {93, "Zstandard"}, {95, "xz"},          {96, "JPEG"},      {97, "WavPack"},
               {98, "PPMd"}};
  std::string what = "compression method " + std::to_string(method);
  for (const auto& k : known)
    if (k.method == method) what += std::string(" (") + k.name + ")";
  return what + "; the stub extracts only stored and deflated entries and stops there with \"Unknown compression type\"";
}

}  // namespace mksfx

namespace mksfx {

// fnmatch without flags, which the Windows C library lacks: `*` and `?` take
// any byte, the slash too; `[...]` a set (`!` or `^` first negates, `a-z`
// ranges); a backslash takes the next byte as it is. Backtracks to the last
// `*` only, so it stays linear in practice.
bool GlobMatch(const std::string& pattern, const std::string& name) {
  size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    bool matched = false;
    size_t next = p + 1;
    if (p < pattern.size()) {
      char c = pattern[p];
      if (c == '*') {
        starP = p++;
        starN = n;
        continue;
      }
      if (c == '?') {
        matched = true;
      } else if (c == '[') {
        size_t q = p + 1;
        bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
        if (negate) ++q;
        bool in = false, closed = false;
        for (bool first = true; q < pattern.size(); first = false) {
          if (pattern[q] == ']' && !first) {
            closed = true;
            break;
          }
          unsigned char lo = static_cast<unsigned char>(pattern[q] == '\\' && q + 1 < pattern.size() ? pattern[++q]
                                                                                                     : pattern[q]);
          unsigned char hi = lo;
          if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
            q += 2;
            hi = static_cast<unsigned char>(pattern[q] == '\\' && q + 1 < pattern.size() ? pattern[++q] : pattern[q]);
          }
          unsigned char b = static_cast<unsigned char>(name[n]);
          if (b >= lo && b <= hi) in = true;
          ++q;
        }
        if (closed) {
          matched = in != negate;
          next = q + 1;
        } else {
          matched = name[n] == '[';  // no closing bracket: a plain '['
        }
      } else if (c == '\\' && p + 1 < pattern.size()) {
        matched = name[n] == pattern[p + 1];
        next = p + 2;
      } else {
        matched = name[n] == c;
      }
    }
    if (matched) {
      p = next;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Excluded(const std::vector<std::string>& patterns, const std::string& name, bool folder) {
  size_t slash = name.rfind('/');
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  for (const std::string& pattern : patterns) {
    bool whole = GlobMatch(pattern, name) || (folder && GlobMatch(pattern, name + "/"));
    // A pattern without a slash names a file or folder at any depth, as in .gitignore.
    bool part = pattern.find('/') == std::string::npos && GlobMatch(pattern, last);
    if (whole || part) return true;
  }
  return false;
}

}  // namespace mksfx
