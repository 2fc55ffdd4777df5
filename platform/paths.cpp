// Stand-in: Windows paths on the POSIX disk. "Z:" is the POSIX root, as under
// Wine; both separators separate; other drives do not exist.
#include <string>

#include "platform/standin.h"
#include "platform/standin_internal.h"

std::string StandinPosixPath(const char* windowsPath) {
  std::string path = windowsPath ? windowsPath : "";
  if (path.size() >= 2 && path[1] == ':') {
    char drive = path[0];
    if (drive != 'Z' && drive != 'z') return std::string();
    path.erase(0, 2);
    if (path.empty() || (path[0] != '\\' && path[0] != '/')) path.insert(0, "/");
  }
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string StandinPosixPathW(LPCWSTR windowsPath) {
  return windowsPath ? StandinPosixPath(StandinUtf8(windowsPath).c_str()) : std::string();
}

DWORD StandinAnswerWide(const std::string& utf8, DWORD size, LPWSTR buffer) {
  // Win32: on success the length without the NUL; when too small, the size needed.
  std::u16string wide = StandinWide(utf8);
  if (wide.size() + 1 > size) return static_cast<DWORD>(wide.size() + 1);
  wide.copy(buffer, wide.size());
  buffer[wide.size()] = 0;
  return static_cast<DWORD>(wide.size());
}

std::string StandinWindowsPath(const std::string& posixPath) {
  std::string path = "Z:" + posixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}
