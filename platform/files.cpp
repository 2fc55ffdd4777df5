// Stand-in: file handles, reads, writes and positions. Positions and sizes
// are 32-bit as on Win32; a read-only file (no write bit) cannot be opened
// for writing, even by root.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/standin.h"
#include "platform/standin_internal.h"

namespace {
DWORD lastError = 0;
}

void StandinSetLastError(DWORD error) { lastError = error; }
DWORD WINAPI GetLastError(void) { return lastError; }

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD attributes, HANDLE templateFile) {
  std::u16string wide = StandinAnsiToWide(name);
  return CreateFileW(name ? wide.c_str() : nullptr, access, share, security, disposition, attributes, templateFile);
}

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                          DWORD, HANDLE) {
  std::string path = StandinPosixPathW(name);
  if (path.empty()) {
    StandinSetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool writing = access & GENERIC_WRITE;
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    StandinSetLastError(5);  // access denied, as Windows answers for a folder
    return INVALID_HANDLE_VALUE;
  }
  if (writing && exists && (st.st_mode & 0222) == 0) {
    StandinSetLastError(5);
    return INVALID_HANDLE_VALUE;
  }
  int flags = writing ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    default: break;  // OPEN_EXISTING
  }
  int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    StandinSetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : 5);
    return INVALID_HANDLE_VALUE;
  }
  auto* handle = new StandinHandle;
  handle->kind = StandinHandle::File;
  handle->fd = fd;
  handle->posixPath = path;
  return handle;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  StandinHandle* handle = StandinFileHandle(file);
  if (read) *read = 0;
  if (!handle) return FALSE;
  ssize_t got = ::read(handle->fd, buffer, toRead);
  if (got < 0) return FALSE;
  if (read) *read = static_cast<DWORD>(got);
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
  StandinHandle* handle = StandinFileHandle(file);
  if (written) *written = 0;
  if (!handle) return FALSE;
  DWORD limit = StandinWriteLimit(handle);  // tests can make writes come up short
  DWORD ask = toWrite < limit ? toWrite : limit;
  ssize_t put = ask ? ::write(handle->fd, buffer, ask) : 0;
  if (put < 0) return FALSE;
  if (written) *written = static_cast<DWORD>(put);
  return static_cast<DWORD>(put) == toWrite;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  StandinHandle* handle = StandinFileHandle(file);
  if (!handle || distanceHigh) return INVALID_SET_FILE_POINTER;
  off_t base = 0;
  if (method == FILE_CURRENT) base = lseek(handle->fd, 0, SEEK_CUR);
  else if (method == FILE_END) base = lseek(handle->fd, 0, SEEK_END);
  else if (method != FILE_BEGIN) return INVALID_SET_FILE_POINTER;
  off_t target = base + distance;
  if (target < 0 || target >= 0xFFFFFFFFLL) return INVALID_SET_FILE_POINTER;
  if (lseek(handle->fd, target, SEEK_SET) < 0) return INVALID_SET_FILE_POINTER;
  return static_cast<DWORD>(target);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  StandinHandle* handle = StandinFileHandle(file);
  struct stat st;
  if (!handle || fstat(handle->fd, &st) != 0) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  return static_cast<DWORD>(st.st_size);
}

BOOL WINAPI CloseHandle(HANDLE object) {
  if (object == INVALID_HANDLE_VALUE || !object) return FALSE;
  auto* handle = static_cast<StandinHandle*>(object);
  if (handle->kind == StandinHandle::Process) {  // CreateProcessW's handles
    delete handle;
    return TRUE;
  }
  if (handle->kind != StandinHandle::File || StandinCloseFails()) return FALSE;
  close(handle->fd);
  handle->kind = StandinHandle::Closed;
  delete handle;
  return TRUE;
}

StandinHandle* StandinFileHandle(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE || !file) return nullptr;
  auto* handle = static_cast<StandinHandle*>(file);
  return handle->kind == StandinHandle::File ? handle : nullptr;
}
