// A file planted beside the stub, as a download folder may hold one: built as
// a program (the tests name it rundll32.exe) and as a DLL (named version.dll,
// uxtheme.dll ...). When it runs or is loaded it writes NAME.ran beside
// itself: for the program its command line, for the DLL the path of the
// program that loaded it. A test that finds the marker knows the system took
// our file for its own.
#include <windows.h>
#include <string.h>

namespace {
void Mark(HMODULE self, const char* text) {
  char path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  strcat(path, ".ran");
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD wrote = 0;
  WriteFile(file, text, static_cast<DWORD>(strlen(text)), &wrote, nullptr);
  CloseHandle(file);
}
}  // namespace

#ifdef PLANTED_DLL
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char loader[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, loader, MAX_PATH);
    Mark(self, loader);
  }
  return TRUE;
}
#else
int main() {
  Mark(nullptr, GetCommandLineA());
  return 0;
}
#endif
