// Started by the check through the shell: writes how it was started (its
// command line and current folder) to received.txt in its current folder.
#include <windows.h>
#include <stdio.h>

int main() {
  char here[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, here);
  FILE* out = fopen("received.txt", "wb");
  if (!out) return 1;
  fprintf(out, "%s\n%s\n", GetCommandLineA(), here);
  fclose(out);
  return 0;
}
