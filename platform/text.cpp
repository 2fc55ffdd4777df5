// Stand-in: the code page conversions. UTF-8 as Windows (Vista and later)
// reads and writes it: overlong forms, encoded surrogates and values past
// U+10FFFF are invalid, each invalid sequence becomes U+FFFD (or fails the call
// under MB_ERR_INVALID_CHARS), and a lone surrogate written out becomes U+FFFD.
// The ANSI code page is fixed: Windows-1252, as in the Wine prefix of the tests.
#include <string.h>

#include <string>

#include "platform/standin.h"
#include "platform/standin_internal.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Windows-1252 at 0x80..0x9F; the five unassigned bytes map to the C1 controls
// of the same value, as Windows maps them.
const char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t FromCp1252(unsigned char c) { return c >= 0x80 && c < 0xA0 ? Cp1252High[c - 0x80] : c; }

// The byte for a character, or 0 when the code page has none.
unsigned char ToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return static_cast<unsigned char>(c);
  for (int i = 0; i < 32; ++i)
    if (Cp1252High[i] == c) return static_cast<unsigned char>(0x80 + i);
  return 0;
}

// Decodes one UTF-8 character at text[at..end); advances `at`. False (and one
// byte consumed, or the longest valid start) for an invalid sequence.
bool NextUtf8(const unsigned char* text, size_t end, size_t& at, char32_t& c) {
  unsigned char b = text[at++];
  if (b < 0x80) {
    c = b;
    return true;
  }
  int more;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) more = 1, c = b & 0x1F, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) more = 2, c = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) more = 3, c = b & 0x07, min = 0x10000;
  else return false;
  for (int i = 0; i < more; ++i) {
    if (at >= end || (text[at] & 0xC0) != 0x80) return false;
    c = c << 6 | (text[at++] & 0x3F);
    // Overlong, surrogate or too large: known once the second byte is in,
    // which then starts the next sequence (the maximal subpart rule).
    if (i == 0 && ((c << 6 * (more - 1)) < min || (more == 2 && (c << 6) >= 0xD800 && (c << 6) <= 0xDFFF) ||
                   (more == 3 && (c << 12) > 0x10FFFF))) {
      --at;
      return false;
    }
  }
  return true;
}

void PutUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The characters of a UTF-16 run; a lone surrogate reads as U+FFFD.
template <typename Each>
void ForEachChar(const char16_t* wide, size_t units, Each each) {
  for (size_t i = 0; i < units; ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = Replacement;
    each(c);
  }
}

// Text to UTF-16; false when strict and the text is not valid.
bool Decode(UINT codePage, const char* text, size_t bytes, bool strict, std::u16string& out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (codePage != CP_UTF8) {
    for (size_t i = 0; i < bytes; ++i) out += FromCp1252(p[i]);
    return true;
  }
  for (size_t at = 0; at < bytes;) {
    char32_t c;
    if (!NextUtf8(p, bytes, at, c)) {
      if (strict) return false;
      c = Replacement;
    }
    PutUtf16(out, c);
  }
  return true;
}

std::string Encode(UINT codePage, const char16_t* wide, size_t units) {
  std::string out;
  ForEachChar(wide, units, [&](char32_t c) {
    if (codePage == CP_UTF8) {
      PutUtf8(out, c);
    } else {
      unsigned char b = ToCp1252(c);
      out += b || !c ? static_cast<char>(b) : '?';
    }
  });
  return out;
}

size_t WideLength(const char16_t* wide) {
  size_t n = 0;
  while (wide[n]) ++n;
  return n;
}

}  // namespace

std::u16string StandinWide(const std::string& utf8) {
  std::u16string out;
  Decode(CP_UTF8, utf8.data(), utf8.size(), false, out);
  return out;
}

std::string StandinUtf8(const char16_t* wide) { return wide ? Encode(CP_UTF8, wide, WideLength(wide)) : ""; }
std::string StandinUtf8(const std::u16string& wide) { return Encode(CP_UTF8, wide.data(), wide.size()); }

std::string StandinAnsiToUtf8(const char* ansi) {
  std::u16string wide;
  if (ansi) Decode(CP_ACP, ansi, strlen(ansi), false, wide);
  return StandinUtf8(wide);
}

std::string StandinUtf8ToAnsi(const std::string& utf8) {
  std::u16string wide = StandinWide(utf8);
  return Encode(CP_ACP, wide.data(), wide.size());
}

std::u16string StandinAnsiToWide(const char* ansi) {
  std::u16string wide;
  if (ansi) Decode(CP_ACP, ansi, strlen(ansi), false, wide);
  return wide;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int units) {
  if (!text || (codePage != CP_ACP && codePage != CP_UTF8) || units < 0) {
    StandinSetLastError(87);  // ERROR_INVALID_PARAMETER
    return 0;
  }
  size_t length = bytes < 0 ? strlen(text) + 1 : static_cast<size_t>(bytes);
  std::u16string out;
  if (!Decode(codePage, text, length, (flags & MB_ERR_INVALID_CHARS) != 0, out)) {
    StandinSetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (units == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(units)) {
    StandinSetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(wide, out.data(), out.size() * sizeof(WCHAR));
  return static_cast<int>(out.size());
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int units, LPSTR text, int bytes, LPCSTR,
                               BOOL* usedDefault) {
  if (!wide || (codePage != CP_ACP && codePage != CP_UTF8) || bytes < 0) {
    StandinSetLastError(87);
    return 0;
  }
  size_t length = units < 0 ? WideLength(wide) + 1 : static_cast<size_t>(units);
  std::string out = Encode(codePage, wide, length);
  if (usedDefault) *usedDefault = FALSE;
  if (bytes == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(bytes)) {
    StandinSetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(text, out.data(), out.size());
  return static_cast<int>(out.size());
}
