// Folder operations: whether a path names an entry (its attributes can be
// read) or, with a trailing backslash, a listable folder; creation of a
// folder with every missing parent; and the new-subfolder step of the folder
// browser. Nothing here reports to the user; callers test the outcome with
// EntryExists.
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "files/SFXmisc.h"

namespace {
// The listing pattern "folder\*.*" is built here. Sized for the longest
// folder text ExtractDir can hold (260 units in UTF-8) plus "*.*"; a longer
// folder text is reported missing rather than overrunning it.
constexpr size_t PatternBufferSize = TextBufferSize + 3;

char* CopyText(const char* text, size_t extra) {
  size_t length = strlen(text);
  char* copy = static_cast<char*>(SfxAlloc(static_cast<DWORD>(length + extra + 1)));
  memcpy(copy, text, length + 1);
  return copy;
}
}  // namespace

bool EntryExists(char* buffer) {
  size_t length = strlen(buffer);
  if (length == 0) return false;
  if (buffer[length - 1] == '\\') {
    if (length + 3 + 1 > PatternBufferSize || TextUnits(buffer) > 260) return false;
    char pattern[PatternBufferSize];
    memcpy(pattern, buffer, length);
    memcpy(pattern + length, "*.*", 4);
    return SfxFindFirstFile(SlashesToBackslashes(pattern));
  }
  // An exact name is one attribute query: a search for it may list the whole
  // folder. A name ending in a separator names nothing, as a search finds
  // nothing for it.
  SlashesToBackslashes(buffer);  // callers rely on seeing backslashes afterwards
  return buffer[length - 1] != '\\' && SfxGetFileAttributes(buffer) != INVALID_FILE_ATTRIBUTES;
}

DWORD CreateFolderChain(const char* text) {
  DWORD error = 0;
  char* folder = CopyText(text, 0);
  DropTrailingBackslash(folder);
  if (strlen(folder) >= 3 && !EntryExists(folder)) {
    char* parent = CopyText(folder, 0);
    ParentPart(folder, parent);
    // A three-character text with a colon ("C:a") is its own parent: climbing
    // stops there and only the folder itself is attempted.
    if (strcmp(parent, folder) != 0) error = CreateFolderChain(parent);
    SfxFree(parent);
    // A failure shows in the caller's EntryExists; its reason is the first one.
    if (!SfxCreateDirectory(folder) && !error) error = GetLastError();
  }
  SfxFree(folder);
  return error;
}

bool CreateSubfolderAndEnter(const char* base, const char* name) {
  if (FindFirstChar(name, ':') >= 0) return false;
  while (*name == '\\') ++name;
  if (!*name) return false;

  size_t baseLength = strlen(base);
  char* full = CopyText(base, strlen(name));
  strcpy(full + baseLength, name);
  CreateFolderChain(full);
  SfxFree(full);

  // Tested and entered relative to the current directory, which the folder
  // browser has made the base.
  char* probe = CopyText(name, 1);
  strcat(probe, "\\");
  bool made = EntryExists(probe);
  SfxFree(probe);
  if (made) SfxSetCurrentDirectory(name);
  return made;
}

bool MakeTemporaryFolder(char* path) {
  char temp[TextBufferSize];
  SfxGetTempPath(temp);  // with its trailing backslash
  DWORD seed = GetTickCount();
  for (int attempt = 0; temp[0] && TextUnits(temp) < MAX_PATH - 12 && attempt < 64; ++attempt) {
    wsprintfA(path, "%stsx%08x", temp, seed + attempt * 0x9E3779B9u);
    if (SfxCreateDirectory(path)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  path[0] = 0;
  return false;
}

void RemoveTree(char* path) {
  size_t length = strlen(path);
  if (length + 2 >= TextBufferSize) return;
  strcpy(path + length, "\\*");
  char name[NamePartSize];
  DWORD attributes;
  HANDLE find = SfxFindFirst(path, name, &attributes);
  for (bool more = find != INVALID_HANDLE_VALUE; more; more = SfxFindNext(find, name, &attributes)) {
    if (!strcmp(name, ".") || !strcmp(name, "..") || length + 1 + strlen(name) >= TextBufferSize) continue;
    strcpy(path + length + 1, name);
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY)
      RemoveTree(path);
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      SfxRemoveDirectory(path);  // a link: the link alone
    else
      SfxDeleteFile(path);
  }
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
  path[length] = 0;
  // The command that ran in the folder may hold it for a moment after it
  // ended (Wine does, until the process is torn down; so may a scanner on
  // Windows): up to two seconds.
  for (int attempt = 0; !SfxRemoveDirectory(path) && attempt < 40; ++attempt) Sleep(50);
}
