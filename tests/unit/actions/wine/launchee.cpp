// Started through the shell by the checks and the scenarios: writes how it was
// started to received.txt in its current folder, in UTF-8. Line 1 its command
// line, line 2 its current folder, line 3 its own path, then one line per
// argument; the path and the arguments in their long form where they name an
// existing path, so a check need not know the file system's 8.3 names. It
// ends with the code a last argument "--exit=N" names, else 0.
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

namespace {
void Put(FILE* out, const wchar_t* text) {
  char utf8[MAX_PATH * 4 * 4];
  if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr)) utf8[0] = 0;
  fprintf(out, "%s\n", utf8);
}

void PutLong(FILE* out, const wchar_t* path) {
  wchar_t full[MAX_PATH * 4];
  DWORD n = GetLongPathNameW(path, full, MAX_PATH * 4);
  Put(out, n && n < MAX_PATH * 4 ? full : path);
}
}  // namespace

int main() {
  wchar_t here[MAX_PATH], self[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, here);
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // Written aside first, so that a reader never sees half of it.
  FILE* out = _wfopen(L"received.tmp", L"wb");
  if (!out) return 1;
  Put(out, GetCommandLineW());
  Put(out, here);
  PutLong(out, self);
  for (int i = 1; i < argc; ++i) PutLong(out, argv[i]);
  if (fclose(out) != 0) return 1;
  if (!MoveFileExW(L"received.tmp", L"received.txt", MOVEFILE_REPLACE_EXISTING)) return 1;
  // "--exit=N" as the last argument: the exit code a caller that waits gets.
  if (argc > 1 && wcsncmp(argv[argc - 1], L"--exit=", 7) == 0) return _wtoi(argv[argc - 1] + 7);
  return 0;
}
