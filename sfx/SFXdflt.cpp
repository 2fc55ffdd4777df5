// The default folder: a registry reference ("HK" root\key path\value[|rest]),
// the temporary-folder marker "><", or a literal folder used as it stands.
// Works in place in the 261-byte DefaultDirText buffer.
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "files/SFXmisc.h"
#include "sfx/SFX.h"

namespace {

constexpr DWORD MinValueBytes = 5;  // fewer bytes than "C:\A" and its NUL is no folder

HKEY RootFromText(const char* text) {
  if (!strcmp(text, "HKEY_CURRENT_USER") || !strcmp(text, "HKCU")) return HKEY_CURRENT_USER;
  if (!strcmp(text, "HKEY_LOCAL_MACHINE") || !strcmp(text, "HKLM")) return HKEY_LOCAL_MACHINE;
  if (!strcmp(text, "HKEY_USERS") || !strcmp(text, "HKU")) return HKEY_USERS;
  return nullptr;
}

// Looks the reference up and replaces the buffer by the folder it names.
// Answers the value size the registry reported (0 when the lookup failed
// before the size was learned).
DWORD ResolveRegistryReference() {
  char reference[TextBufferSize];
  char remainder[TextBufferSize];
  strcpy(reference, DefaultDirText);
  remainder[0] = 0;

  int bar = FindLastChar(reference, '|');
  bool hasRemainder = bar >= 0;
  if (hasRemainder) {
    strcpy(remainder, reference + bar + 1);
    reference[bar] = 0;
  }
  int lastSlash = FindLastChar(reference, '\\');
  if (lastSlash < 0) return 0;
  const char* valueName = reference + lastSlash + 1;
  reference[lastSlash] = 0;
  int firstSlash = FindFirstChar(reference, '\\');
  if (firstSlash < 0) return 0;  // no key path between root and value name
  const char* keyPath = reference + firstSlash + 1;
  reference[firstSlash] = 0;

  HKEY root = RootFromText(reference);
  if (!root) return 0;
  HKEY key;
  if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return size;
  }
  BYTE* data = static_cast<BYTE*>(SfxAlloc(size + 1));
  DWORD got = size;
  if (RegQueryValueExA(key, valueName, nullptr, nullptr, data, &got) != ERROR_SUCCESS) {
    // The value changed under us: a failed lookup, not an empty folder.
    SfxFree(data);
    RegCloseKey(key);
    return 0;
  }
  data[got < size ? got : size] = 0;  // text up to the first NUL, or the end of the data

  char* folder = reinterpret_cast<char*>(data);
  int semicolon = FindFirstChar(folder, ';');
  if (semicolon >= 0) folder[semicolon] = 0;
  size_t folderLength = strlen(folder);
  if (folderLength > 260) folderLength = 260;
  memcpy(DefaultDirText, folder, folderLength);
  DefaultDirText[folderLength] = 0;

  size_t remainderLength = strlen(remainder);
  if (hasRemainder && remainderLength + folderLength + 2 < 260) {
    AddTrailingBackslash(DefaultDirText);
    strcat(DefaultDirText, remainder);
  }
  SfxFree(data);
  RegCloseKey(key);
  return size;
}

}  // namespace

void ResolveDefaultDir() {
  if (DefaultDirText[0] == 'H' && DefaultDirText[1] == 'K') {
    DWORD valueSize = ResolveRegistryReference();
    if (valueSize < MinValueBytes) GetTempPathA(260, DefaultDirText);
  }
  if (!strcmp(DefaultDirText, SFX_FOLDER_MARKER)) GetTempPathA(260, DefaultDirText);
}
