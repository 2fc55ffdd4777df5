// Started through the shell by the checks and the scenarios: writes how it was
// started to received.txt in its current folder. Line 1 its command line,
// line 2 its current folder, line 3 its own path, then one line per argument;
// the path and the arguments in their long form where they name an existing
// path, so a check need not know the file system's 8.3 names.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

namespace {
void PutLong(FILE* out, const char* path) {
  char full[MAX_PATH * 4];
  DWORD n = GetLongPathNameA(path, full, sizeof full);
  fprintf(out, "%s\n", n && n < sizeof full ? full : path);
}
}  // namespace

int main(int argc, char** argv) {
  char here[MAX_PATH], self[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, here);
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // Written aside first, so that a reader never sees half of it.
  FILE* out = fopen("received.tmp", "wb");
  if (!out) return 1;
  fprintf(out, "%s\n%s\n", GetCommandLineA(), here);
  PutLong(out, self);
  for (int i = 1; i < argc; ++i) PutLong(out, argv[i]);
  if (fclose(out) != 0) return 1;
  return MoveFileExA("received.tmp", "received.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
