// Path helpers: pure text operations with exact edge rules. For splitting,
// backslash, slash and colon all separate; the trailing-backslash operations
// look at the backslash alone. Texts are UTF-8, whose multi-byte characters
// never hold these ASCII bytes; lengths are counted in the platform's units
// (TextUnits), so a text of 260 characters is one whatever its script.
// Buffers given to the in-place operations hold NUL-terminated text;
// AddTrailingBackslash never grows a text past 260 units.
#include "common/SFXcrt.h"
#include "files/SFXmisc.h"

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

int LastSeparator(const char* text, int length) {
  for (int i = length - 1; i >= 0; --i)
    if (IsSeparator(text[i])) return i;
  return -1;
}
}  // namespace

void ParentPart(const char* text, char* out) {
  int length = static_cast<int>(strlen(text));
  if (length == 3 && FindFirstChar(text, ':') >= 0) {
    memcpy(out, text, 4);
    return;
  }
  int sep = LastSeparator(text, length);
  int keep = 0;
  if (sep < 0) keep = 0;
  else if (text[sep] == ':') keep = sep + 1;
  else if (sep == 2 && text[1] == ':') keep = 3;  // drive root keeps its separator
  else keep = sep;
  memcpy(out, text, keep);
  out[keep] = 0;
}

void NamePart(const char* text, char* out) {
  int length = static_cast<int>(strlen(text));
  const char* name = text + LastSeparator(text, length) + 1;
  size_t count = TextPrefix(name, NamePartMax);  // never half a character
  memcpy(out, name, count);
  out[count] = 0;
}

char* SlashesToBackslashes(char* buffer) {
  for (char* p = buffer; *p; ++p)
    if (*p == '/') *p = '\\';
  return buffer;
}

char* AddTrailingBackslash(char* buffer) {
  size_t length = strlen(buffer);
  if ((length == 0 || buffer[length - 1] != '\\') && TextUnits(buffer) < 260) {
    buffer[length] = '\\';
    buffer[length + 1] = 0;
  }
  return buffer;
}

char* DropTrailingBackslash(char* buffer) {
  size_t length = strlen(buffer);
  if (length > 0 && buffer[length - 1] == '\\') buffer[length - 1] = 0;
  return buffer;
}

int FindLastChar(const char* buffer, char ch) {
  if (!ch) return -1;
  for (int i = static_cast<int>(strlen(buffer)) - 1; i >= 0; --i)
    if (buffer[i] == ch) return i;
  return -1;
}

int FindFirstChar(const char* buffer, char ch) {
  if (!ch) return -1;
  for (int i = 0; buffer[i]; ++i)
    if (buffer[i] == ch) return i;
  return -1;
}

bool ReplaceMarker(char* text, size_t capacity, const char* replacement) {
  size_t length = strlen(text);
  size_t insert = strlen(replacement);
  size_t markers = 0;
  for (size_t i = 0; i + 1 < length; ++i)
    if (text[i] == '>' && text[i + 1] == '<') ++markers, ++i;
  if (markers == 0) return true;
  size_t result = length - 2 * markers + insert * markers;
  if (result + 1 > capacity) return false;
  // Left to right into a scratch block; inserted text is never searched again.
  char* built = static_cast<char*>(SfxAlloc(static_cast<DWORD>(result + 1)));
  size_t to = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '>' && text[i + 1] == '<') {
      memcpy(built + to, replacement, insert);
      to += insert;
      ++i;
    } else {
      built[to++] = text[i];
    }
  }
  built[to] = 0;
  memcpy(text, built, to + 1);
  SfxFree(built);
  return true;
}
