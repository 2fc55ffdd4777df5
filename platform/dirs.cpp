// Stand-in: folders, attributes, listings and the current and temporary
// folders. Paths are answered in Windows form on the "Z:" drive.
#include <dirent.h>
#include <errno.h>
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
std::map<std::string, std::string> shortPaths;  // Windows long path -> short form (UTF-8)
StandinNameQueryCounts nameQueries;

bool EndsWithListingPattern(const std::string& path) {
  return path.size() >= 3 && path.compare(path.size() - 3, 3, "*.*") == 0 &&
         (path.size() == 3 || path[path.size() - 4] == '/');
}

std::string CurrentDirectory() {
  char here[4096];
  if (!getcwd(here, sizeof here)) return "";
  std::string text = StandinWindowsPath(here);
  if (text == "Z:") text = "Z:\\";  // the root keeps its backslash, as a drive root does
  return text;
}
}  // namespace

void StandinSetShortPath(const std::string& longPath, const std::string& shortPath) {
  shortPaths[longPath] = shortPath;
}

void StandinResetShortPaths() { shortPaths.clear(); }

void StandinSetTempFolder(const std::string& posixFolder) { tempFolder = posixFolder; }

StandinNameQueryCounts StandinNameQueries() { return nameQueries; }
void StandinResetNameQueries() { nameQueries = StandinNameQueryCounts(); }

DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
  std::string folder = tempFolder;
  if (folder.empty()) {
    const char* env = getenv("TMPDIR");
    folder = env && *env ? env : "/tmp";
  }
  std::string text = StandinWindowsPath(folder);
  if (text.back() != '\\') text += '\\';
  return StandinAnswerWide(text, size, buffer);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  std::string text = CurrentDirectory();
  return text.empty() ? 0 : StandinAnswerWide(text, size, buffer);
}

// The ANSI form: what the code page cannot spell comes out as '?', as on Windows.
DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string text = StandinUtf8ToAnsi(CurrentDirectory());
  if (text.empty()) return 0;
  if (text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR name) {
  std::string path = StandinPosixPathW(name);
  return !path.empty() && chdir(path.c_str()) == 0;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR name) {
  std::u16string wide = StandinAnsiToWide(name);
  return name && SetCurrentDirectoryW(wide.c_str());
}

DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
  ++nameQueries.attributes;
  std::string path = StandinPosixPathW(name);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (st.st_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

namespace {
void Found(const std::string& name, DWORD attributes, LPWIN32_FIND_DATAW found) {
  if (!found) return;
  memset(found, 0, sizeof *found);
  found->dwFileAttributes = attributes;
  std::u16string wide = StandinWide(name).substr(0, MAX_PATH - 1);
  wide.copy(found->cFileName, wide.size());
}

// As FindFirstFileW reports an entry: a symbolic link is a reparse point,
// a folder's link also a folder.
DWORD FoundAttributes(const std::string& path) {
  struct stat st, target;
  if (lstat(path.c_str(), &st) != 0) return FILE_ATTRIBUTE_NORMAL;
  if (S_ISLNK(st.st_mode))
    return FILE_ATTRIBUTE_REPARSE_POINT |
           (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0);
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (st.st_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}
}  // namespace

// Understands a plain name and the listing patterns "folder\*.*" and
// "folder\*", which answer "." first, then ".." and the folder's entries;
// other wildcards are taken literally.
HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  std::string path = StandinPosixPathW(pattern);
  bool allPattern = path.size() >= 1 && path.back() == '*' && (path.size() == 1 || path[path.size() - 2] == '/');
  bool listingPattern = EndsWithListingPattern(path) || allPattern;
  ++(listingPattern ? nameQueries.listings : nameQueries.searches);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  auto* handle = new StandinHandle;
  handle->kind = StandinHandle::Find;
  handle->fd = -1;
  if (listingPattern) {
    std::string folder = path.substr(0, path.size() - (allPattern ? 1 : 3));
    if (folder.empty()) folder = ".";
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
      delete handle;
      return INVALID_HANDLE_VALUE;
    }
    handle->listing.push_back({"..", FILE_ATTRIBUTE_DIRECTORY});
    while (dirent* entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") handle->listing.push_back({name, FoundAttributes(folder + "/" + name)});
    }
    closedir(listing);
    Found(".", FILE_ATTRIBUTE_DIRECTORY, found);  // a listable folder always holds "."
  } else {
    // Windows finds nothing for a name that ends in a separator, a folder's
    // included ("C:\dir\"): only the listing pattern tests a folder that way.
    struct stat st;
    if (path.back() == '/' || stat(path.c_str(), &st) != 0) {
      delete handle;
      return INVALID_HANDLE_VALUE;
    }
    Found(path.substr(path.find_last_of('/') + 1), FoundAttributes(path), found);
  }
  return handle;
}

BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW found) {
  auto* handle = static_cast<StandinHandle*>(find);
  if (find == INVALID_HANDLE_VALUE || !find || handle->kind != StandinHandle::Find || handle->listing.empty()) {
    StandinSetLastError(18);  // ERROR_NO_MORE_FILES
    return FALSE;
  }
  Found(handle->listing.front().first, handle->listing.front().second, found);
  handle->listing.erase(handle->listing.begin());
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR name) {
  std::string path = StandinPosixPathW(name);
  struct stat st;
  // A link to a folder goes as a link, as Windows removes a directory link.
  if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return unlink(path.c_str()) == 0;
  return !path.empty() && rmdir(path.c_str()) == 0;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  std::string path = StandinPosixPathW(name);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return FALSE;
  mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? st.st_mode & ~0222 : st.st_mode | 0200;
  return chmod(path.c_str(), mode) == 0;
}

BOOL WINAPI FindClose(HANDLE find) {
  if (find == INVALID_HANDLE_VALUE || !find) return FALSE;
  auto* handle = static_cast<StandinHandle*>(find);
  if (handle->kind != StandinHandle::Find) return FALSE;
  delete handle;
  return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  std::string path = StandinPosixPathW(name);
  bool made = !path.empty() && mkdir(path.c_str(), 0777) == 0;
  if (path.empty()) errno = ENOENT;  // a drive the stand-in does not have
  StandinSetLastError(made                ? NO_ERROR
                      : errno == EEXIST   ? ERROR_ALREADY_EXISTS
                      : errno == EACCES   ? ERROR_ACCESS_DENIED
                                          : ERROR_PATH_NOT_FOUND);
  return made;
}

// There are no 8.3 names on a POSIX disk: an existing path is its own short
// form unless a test has given it one.
DWORD WINAPI GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
  std::string path = StandinPosixPathW(longPath);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  std::string text = StandinUtf8(longPath);
  auto given = shortPaths.find(text);
  if (given != shortPaths.end()) text = given->second;
  return StandinAnswerWide(text, size, shortPath);
}
