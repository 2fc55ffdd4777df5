/* The floor under any extractor's time per entry on a Windows file system:
 * creates the files listed in NAMES (one relative name a line, forward
 * slashes) below DEST with the calls an extractor cannot do without, folder
 * by folder: CreateDirectoryA when the folder differs from the previous
 * file's, then CreateFileA, WriteFile of the bench's small content,
 * CloseHandle. Nothing is asked before a file is created.
 *   create_floor.exe DEST NAMES
 * Built and run by bench/entries_bench.py beside the stub under Wine; a bench
 * tool, not part of the stub. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* names = fopen(argv[2], "r");
  if (!names) return 2;
  char line[600], path[1200], folder[1200] = "", data[700];
  while (fgets(line, sizeof line, names)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0]) continue;
    int length = snprintf(data, sizeof data, "entry %s, a small stored file\n", line);
    snprintf(path, sizeof path, "%s\\%s", argv[1], line);
    for (char* c = path; *c; ++c)
      if (*c == '/') *c = '\\';
    char* slash = strrchr(path, '\\');
    *slash = 0;
    if (strcmp(path, folder) != 0) {
      strcpy(folder, path);
      CreateDirectoryA(folder, NULL);
    }
    *slash = '\\';
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written;
    WriteFile(file, data, (DWORD)length, &written, NULL);
    CloseHandle(file);
  }
  fclose(names);
  return 0;
}
