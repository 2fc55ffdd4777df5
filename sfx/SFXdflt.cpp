// The default folder: a registry reference ("HK" root\key path\value[|rest]),
// the temporary-folder marker "><", or a literal folder used as it stands.
// Works in place in the DefaultDirText buffer; lengths count in the
// platform's units (TextUnits), as Windows counts a path's characters.
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "files/SFXmisc.h"
#include "sfx/SFX.h"

namespace {

constexpr DWORD MinValueUnits = 5;  // fewer characters than "C:\A" and its NUL is no folder

HKEY RootFromText(const char* text) {
  if (!strcmp(text, "HKEY_CURRENT_USER") || !strcmp(text, "HKCU")) return HKEY_CURRENT_USER;
  if (!strcmp(text, "HKEY_LOCAL_MACHINE") || !strcmp(text, "HKLM")) return HKEY_LOCAL_MACHINE;
  if (!strcmp(text, "HKEY_USERS") || !strcmp(text, "HKU")) return HKEY_USERS;
  return nullptr;
}

// Looks the reference up and replaces the buffer by the folder it names.
// Answers the value's size in units as the registry reported it (0 when the
// lookup failed).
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
  if (SfxRegOpenKeyEx(root, keyPath, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  char* folder;
  DWORD size = SfxRegQueryText(key, valueName, &folder);
  RegCloseKey(key);
  if (!folder) return size;

  int semicolon = FindFirstChar(folder, ';');
  if (semicolon >= 0) folder[semicolon] = 0;
  size_t folderLength = TextPrefix(folder, 260);
  memcpy(DefaultDirText, folder, folderLength);
  DefaultDirText[folderLength] = 0;

  // A remainder that does not fit makes a folder of 260 units, too long to be
  // taken (the main dialog refuses it), never a shorter one naming another.
  if (hasRemainder && TextUnits(DefaultDirText) < 260) {
    AddTrailingBackslash(DefaultDirText);
    size_t length = strlen(DefaultDirText);
    size_t take = TextPrefix(remainder, 260 - TextUnits(DefaultDirText));
    memcpy(DefaultDirText + length, remainder, take);
    DefaultDirText[length + take] = 0;
  }
  SfxFree(folder);
  return size;
}

}  // namespace

void ResolveDefaultDir() {
  if (DefaultDirText[0] == 'H' && DefaultDirText[1] == 'K') {
    DWORD valueSize = ResolveRegistryReference();
    if (valueSize < MinValueUnits) SfxGetTempPath(DefaultDirText);
  }
  if (!strcmp(DefaultDirText, SFX_FOLDER_MARKER)) SfxGetTempPath(DefaultDirText);
}
