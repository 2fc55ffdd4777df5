// Stand-in: folders, attributes, listings and the current and temporary
// folders. Paths are answered in Windows form on the "Z:" drive.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/launch.h"
#include "platform/standin.h"
#include "platform/standin_internal.h"

namespace {
std::string tempFolder;  // POSIX; empty: $TMPDIR or /tmp
std::map<std::string, std::string> shortPaths;  // Windows long path -> short form
StandinNameQueryCounts nameQueries;

DWORD Answer(const std::string& text, DWORD size, LPSTR buffer) {
  // Win32: on success the length without the NUL; when too small, the size needed.
  if (text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

bool EndsWithListingPattern(const std::string& path) {
  return path.size() >= 3 && path.compare(path.size() - 3, 3, "*.*") == 0 &&
         (path.size() == 3 || path[path.size() - 4] == '/');
}
}  // namespace

void StandinSetShortPath(const std::string& longPath, const std::string& shortPath) {
  shortPaths[longPath] = shortPath;
}

void StandinResetShortPaths() { shortPaths.clear(); }

void StandinSetTempFolder(const std::string& posixFolder) { tempFolder = posixFolder; }

StandinNameQueryCounts StandinNameQueries() { return nameQueries; }
void StandinResetNameQueries() { nameQueries = StandinNameQueryCounts(); }

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
  std::string folder = tempFolder;
  if (folder.empty()) {
    const char* env = getenv("TMPDIR");
    folder = env && *env ? env : "/tmp";
  }
  std::string text = StandinWindowsPath(folder);
  if (text.back() != '\\') text += '\\';
  return Answer(text, size, buffer);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char here[4096];
  if (!getcwd(here, sizeof here)) return 0;
  std::string text = StandinWindowsPath(here);
  if (text == "Z:") text = "Z:\\";  // the root keeps its backslash, as a drive root does
  return Answer(text, size, buffer);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR name) {
  std::string path = StandinPosixPath(name);
  return !path.empty() && chdir(path.c_str()) == 0;
}

DWORD WINAPI GetFileAttributesA(LPCSTR name) {
  ++nameQueries.attributes;
  std::string path = StandinPosixPath(name);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (st.st_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// Understands a plain name and a listing pattern "folder\*.*"; other
// wildcards are taken literally.
HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
  std::string path = StandinPosixPath(pattern);
  bool listingPattern = EndsWithListingPattern(path);
  ++(listingPattern ? nameQueries.listings : nameQueries.searches);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  std::string name;
  if (listingPattern) {
    std::string folder = path.substr(0, path.size() - 3);
    if (folder.empty()) folder = ".";
    DIR* listing = opendir(folder.c_str());
    if (!listing) return INVALID_HANDLE_VALUE;
    closedir(listing);
    name = ".";  // a listable folder always holds "."
  } else {
    // Windows finds nothing for a name that ends in a separator, a folder's
    // included ("C:\dir\"): only the listing pattern tests a folder that way.
    if (path.back() == '/') return INVALID_HANDLE_VALUE;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return INVALID_HANDLE_VALUE;
    name = path.substr(path.find_last_of('/') + 1);
  }
  if (found) {
    memset(found, 0, sizeof *found);
    strncpy(found->cFileName, name.c_str(), MAX_PATH - 1);
  }
  auto* handle = new StandinHandle;
  handle->kind = StandinHandle::Find;
  handle->fd = -1;
  return handle;
}

BOOL WINAPI FindClose(HANDLE find) {
  if (find == INVALID_HANDLE_VALUE || !find) return FALSE;
  auto* handle = static_cast<StandinHandle*>(find);
  if (handle->kind != StandinHandle::Find) return FALSE;
  delete handle;
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
  std::string path = StandinPosixPath(name);
  return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

// There are no 8.3 names on a POSIX disk: an existing path is its own short
// form unless a test has given it one.
DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
  std::string path = StandinPosixPath(longPath);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  auto given = shortPaths.find(longPath);
  std::string text = given != shortPaths.end() ? given->second : std::string(longPath);
  return Answer(text, size, shortPath);
}
