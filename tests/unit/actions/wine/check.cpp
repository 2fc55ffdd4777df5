// The default folder, the command parts, the launch and INF installation on
// the real API (under Wine): registry values written by `reg add` (run.sh),
// 8.3 names of the file system, ShellExecuteA starting launchee.exe, and the
// setup library installing an INF through WinExec. Prints one line per check
// and "N passed, M failed"; exit code 1 on any failure.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "actions/SFXcmd.h"
#include "common/SFXgbls.h"
#include "sfx/SFX.h"

namespace {

int passed = 0, failed = 0;
const char* const Base = "C:\\sfxactions";
const char* const Dest = "C:\\sfxactions\\Long Folder Name";
const char* const TestKey = "Software\\SfxActionsCheck";

void Check(bool ok, const std::string& what, const std::string& got, const std::string& expected) {
  if (ok) {
    ++passed;
    printf("ok   %s\n", what.c_str());
  } else {
    ++failed;
    printf("FAIL %s\n     got      [%s]\n     expected [%s]\n", what.c_str(), got.c_str(), expected.c_str());
  }
}
void CheckEqual(const std::string& what, const std::string& got, const std::string& expected) {
  Check(got == expected, what, got, expected);
}

std::string TempFolder() {
  char temp[MAX_PATH + 1];
  GetTempPathA(sizeof temp, temp);
  return temp;
}

std::string ShortForm(const std::string& path) {
  char out[MAX_PATH * 4];
  DWORD n = GetShortPathNameA(path.c_str(), out, sizeof out);
  return n && n < sizeof out ? std::string(out) : path;
}

std::string Resolve(const char* text) {
  strcpy(DefaultDirText, text);
  ResolveDefaultDir();
  return DefaultDirText;
}

void Give(const char* command) {
  strcpy(CommandText, command);
  HasCommand = true;
  strcpy(ExtractDir, Dest);
}

std::string Part(int which) {
  char part[CommandPartSize];
  CommandPart(which, part, sizeof part);
  return part;
}

std::string ReadFileText(const std::string& path) {
  std::string text;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[4096];
  DWORD got = 0;
  if (ReadFile(file, buffer, sizeof buffer, &got, nullptr)) text.assign(buffer, got);
  CloseHandle(file);
  return text;
}

std::string QueryInstalled() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, TestKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  char value[64] = "";
  DWORD size = sizeof value - 1;
  if (RegQueryValueExA(key, "Installed", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) !=
      ERROR_SUCCESS)
    value[0] = 0;
  RegCloseKey(key);
  return value;
}

void ClearInstalled() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, TestKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, "Installed");
  RegCloseKey(key);
}

// Waits up to 30 seconds for a started program to leave its trace (the
// first start of the setup library in a fresh prefix is slow).
template <typename Probe>
std::string WaitFor(Probe probe) {
  std::string seen;
  for (int i = 0; i < 300 && (seen = probe()).empty(); ++i) Sleep(100);
  return seen;
}

void WriteText(const std::string& path, const char* text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD wrote = 0;
  WriteFile(file, text, static_cast<DWORD>(strlen(text)), &wrote, nullptr);
  CloseHandle(file);
}

void PrepareFolder(const char* self) {
  CreateDirectoryA(Base, nullptr);
  CreateDirectoryA(Dest, nullptr);
  std::string launchee = self;
  launchee = launchee.substr(0, launchee.find_last_of('\\') + 1) + "launchee.exe";
  CopyFileA(launchee.c_str(), (std::string(Dest) + "\\launchee program.exe").c_str(), FALSE);
  WriteText(std::string(Dest) + "\\setup file.inf",
            "[Version]\r\nSignature=\"$Chicago$\"\r\n\r\n"
            "[DefaultInstall]\r\nAddReg=Plain\r\n\r\n"
            "[DefaultInstall.ntx86]\r\nAddReg=Suffixed\r\n\r\n"
            "[Plain]\r\nHKCU,Software\\SfxActionsCheck,Installed,,\"plain\"\r\n\r\n"
            "[Suffixed]\r\nHKCU,Software\\SfxActionsCheck,Installed,,\"ntx86\"\r\n");
}

}  // namespace

int main(int, char** argv) {
  DefaultDirText = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, TextBufferSize));
  CommandText = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, TextBufferSize));
  PrepareFolder(argv[0]);
  const std::string temp = TempFolder();

  // Values written by run.sh with `reg add`.
  CheckEqual("registry value, first of list, remainder", Resolve("HKCU\\Software\\SfxActionsCheck\\Dir|Sub"),
             "C:\\sfxactions\\Long Folder Name\\Sub");
  CheckEqual("long root name", Resolve("HKEY_CURRENT_USER\\Software\\SfxActionsCheck\\Dir"),
             "C:\\sfxactions\\Long Folder Name");
  CheckEqual("drive root value too short", Resolve("HKCU\\Software\\SfxActionsCheck\\Root"), temp);
  CheckEqual("five-byte value used", Resolve("HKCU\\Software\\SfxActionsCheck\\Five"), "C:\\A");
  CheckEqual("missing value", Resolve("HKCU\\Software\\SfxActionsCheck\\Missing|Sub"), temp);
  CheckEqual("classes root refused", Resolve("HKEY_CLASSES_ROOT\\Software\\SfxActionsCheck\\Dir"), temp);
  CheckEqual("no key path", Resolve("HKCU\\Dir"), temp);
  CheckEqual("marker", Resolve("><"), temp);
  Check(!temp.empty() && temp.back() == '\\', "temporary folder ends in a backslash", temp, "...\\");

  // Parts: the program's short form, the parameters unchanged.
  const std::string program = std::string(Dest) + "\\launchee program.exe";
  const std::string shortProgram = ShortForm(program);
  Check(shortProgram.size() < program.size(), "file system gives a shorter form", shortProgram, "shorter");
  Give("><launchee program.exe|><not there.txt -x");
  CheckEqual("first part in short form", Part(1), shortProgram);
  const std::string parameters = std::string(Dest) + "\\not there.txt -x";
  CheckEqual("second part unchanged", Part(2), parameters);

  // The shell starts the program in the destination with the parameters.
  DeleteFileA((std::string(Dest) + "\\received.txt").c_str());
  LaunchCommand(1);
  std::string received = WaitFor([] { return ReadFileText(std::string(Dest) + "\\received.txt"); });
  size_t lineEnd = received.find('\n');
  std::string commandLine = received.substr(0, lineEnd);
  std::string folder = lineEnd == std::string::npos ? "" : received.substr(lineEnd + 1);
  folder = folder.substr(0, folder.find('\n'));
  Check(commandLine.find(shortProgram) != std::string::npos, "program started by its short form", commandLine,
        shortProgram + " ...");
  Check(commandLine.size() > parameters.size() &&
            commandLine.compare(commandLine.size() - parameters.size(), parameters.size(), parameters) == 0,
        "parameters received", commandLine, "... " + parameters);
  CheckEqual("working folder is the destination", folder, Dest);

  // INF installation through the setup library, with and without the suffix.
  ClearInstalled();
  Give("><setup file.inf");
  LaunchCommand(1);
  CheckEqual("DefaultInstall installed", WaitFor(QueryInstalled), "plain");
  ClearInstalled();
  Give("><setup file.inf|.ntx86");
  LaunchCommand(1);
  CheckEqual("DefaultInstall.ntx86 installed", WaitFor(QueryInstalled), "ntx86");
  ClearInstalled();
  UINT started = InstallInf((std::string(Dest) + "\\setup file.inf").c_str(), ".NTX86");
  Check(started > 31, "InstallInf reports the start", std::to_string(started), "> 31");
  CheckEqual("upper-case hint: no suffix", WaitFor(QueryInstalled), "plain");

  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
