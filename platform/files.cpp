// Stand-in: file handles, reads, writes, positions, and the replacing and
// deleting of files. Positions and sizes are 64-bit in two halves as on
// Win32; a read-only file (no write bit) cannot be opened for writing,
// replaced or deleted, even by root.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/standin.h"
#include "platform/standin_internal.h"

namespace {
DWORD lastError = 0;
}

void StandinSetLastError(DWORD error) { lastError = error; }
DWORD WINAPI GetLastError(void) { return lastError; }

// The system's texts of the errors the stand-in gives, as Windows words them;
// no text (0) for any other code.
DWORD WINAPI FormatMessageW(DWORD, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*) {
  static const struct {
    DWORD code;
    const char* text;
  } texts[] = {{ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
               {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
               {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
               {ERROR_WRITE_FAULT, "The system cannot write to the specified device.\r\n"},
               {ERROR_HANDLE_DISK_FULL, "The disk is full.\r\n"},
               {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
               {80, "The file exists.\r\n"},
               {206, "The filename or extension is too long.\r\n"},
               {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"}};
  for (const auto& known : texts)
    if (known.code == messageId) {
      DWORD length = StandinAnswerWide(known.text, size, buffer);
      return length < size ? length : 0;
    }
  return 0;
}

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
    // As Windows answers: a missing folder on the way, a file CREATE_NEW
    // finds there, anything else denied.
    StandinSetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                        : errno == EEXIST                    ? 80   // ERROR_FILE_EXISTS
                        : errno == ENAMETOOLONG              ? 206  // ERROR_FILENAME_EXCED_RANGE
                                                             : 5);
    return INVALID_HANDLE_VALUE;
  }
  auto* handle = new StandinHandle;
  handle->kind = StandinHandle::File;
  handle->fd = fd;
  handle->posixPath = path;
  // As on Win32, which leaves this behind when it opens an existing file it may create.
  bool mayCreate = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  StandinSetLastError(exists && mayCreate ? ERROR_ALREADY_EXISTS : NO_ERROR);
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
  if (!handle) {
    StandinSetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD limit = StandinWriteLimit(handle);  // tests can make writes come up short
  DWORD ask = toWrite < limit ? toWrite : limit;
  if (DWORD error = StandinTakeWriteRoom(ask)) {
    StandinSetLastError(error);
    return FALSE;
  }
  const char* bytes = static_cast<const char*>(buffer);
  ssize_t put = 0;
  if (StandinSparseZeros() && std::all_of(bytes, bytes + ask, [](char c) { return c == 0; })) {
    off_t at = lseek(handle->fd, ask, SEEK_CUR);
    put = at < 0 ? -1 : ask;
    if (at > handle->sparseEnd) handle->sparseEnd = at;
  } else if (ask) {
    put = ::write(handle->fd, bytes, ask);
  }
  if (put < 0) {
    StandinSetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    return FALSE;
  }
  if (written) *written = static_cast<DWORD>(put);
  return TRUE;
}

// The high half, when given, makes the distance 64-bit; without it the new
// position must fit 32 bits. Like Win32, a success whose low half reads as
// INVALID_SET_FILE_POINTER leaves NO_ERROR behind, so callers can tell it.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  StandinHandle* handle = StandinFileHandle(file);
  if (!handle) {
    StandinSetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t move = distanceHigh ? static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32 |
                                                     static_cast<uint32_t>(distance))
                              : distance;
  off_t base = 0;
  if (method == FILE_CURRENT) base = lseek(handle->fd, 0, SEEK_CUR);
  else if (method == FILE_END) base = lseek(handle->fd, 0, SEEK_END);
  else if (method != FILE_BEGIN) base = -1;
  int64_t target = base + move;
  if (base < 0 || (!distanceHigh && target >= 0xFFFFFFFFLL)) {
    StandinSetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (target < 0) {
    StandinSetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  lseek(handle->fd, target, SEEK_SET);
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  StandinSetLastError(NO_ERROR);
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
  struct stat st;
  if (handle->sparseEnd && fstat(handle->fd, &st) == 0 && st.st_size < handle->sparseEnd &&
      ftruncate(handle->fd, handle->sparseEnd) != 0)
    return FALSE;
  close(handle->fd);
  handle->kind = StandinHandle::Closed;
  delete handle;
  return TRUE;
}

// A plain file that is not read-only; Win32 refuses to replace or delete others.
static DWORD WritableFileError(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  return S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0 ? ERROR_ACCESS_DENIED : NO_ERROR;
}

BOOL WINAPI DeleteFileW(LPCWSTR name) {
  std::string path = StandinPosixPathW(name);
  DWORD error = path.empty() ? ERROR_PATH_NOT_FOUND : WritableFileError(path);
  if (!error && unlink(path.c_str()) != 0) error = ERROR_ACCESS_DENIED;
  StandinSetLastError(error);
  return !error;
}

// Within the one disk: a rename, which replaces the target in one step.
BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  std::string source = StandinPosixPathW(from), target = StandinPosixPathW(to);
  DWORD error = source.empty() || target.empty() ? ERROR_PATH_NOT_FOUND : StandinMoveError();
  struct stat st;
  if (!error && stat(source.c_str(), &st) != 0) error = ERROR_FILE_NOT_FOUND;
  if (!error && stat(target.c_str(), &st) == 0)
    error = !(flags & MOVEFILE_REPLACE_EXISTING) ? ERROR_ALREADY_EXISTS : WritableFileError(target);
  if (!error && rename(source.c_str(), target.c_str()) != 0) error = ERROR_ACCESS_DENIED;
  StandinSetLastError(error);
  return !error;
}

StandinHandle* StandinFileHandle(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE || !file) return nullptr;
  auto* handle = static_cast<StandinHandle*>(file);
  return handle->kind == StandinHandle::File ? handle : nullptr;
}
