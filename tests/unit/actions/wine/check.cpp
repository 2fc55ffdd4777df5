// The default folder, the command parts, the launch and INF installation on
// the real API (under Wine): registry values written by `reg add` (run.sh),
// the temporary folder, 8.3 names of the file system, ShellExecuteW starting
// launchee.exe, and the setup library installing an INF through the command
// line CreateProcessW starts; each in a folder of ASCII names and in one
// whose names no ANSI code page spells. Texts are UTF-8, as in the stub.
// Prints one line per check and "N passed, M failed"; exit code 1 on any
// failure.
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
const char* const UnicodeDest = "C:\\sfxactions\\Données 日本 Ελληνικά 😀";
const char* const TestKey = "Software\\SfxActionsCheck";

std::wstring Wide(const std::string& text) {
  wchar_t wide[4096];
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide, 4096);
  return wide;
}

std::string Utf8(const wchar_t* wide) {
  char text[4096 * 3];
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  return text;
}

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
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  return Utf8(temp);
}

std::string ShortForm(const std::string& path) {
  wchar_t out[MAX_PATH * 4];
  DWORD n = GetShortPathNameW(Wide(path).c_str(), out, MAX_PATH * 4);
  return n && n < MAX_PATH * 4 ? Utf8(out) : path;
}

std::string Resolve(const char* text) {
  strcpy(DefaultDirText, text);
  ResolveDefaultDir();
  return DefaultDirText;
}

void Give(const char* command, const char* dest = Dest) {
  strcpy(CommandText, command);
  HasCommand = true;
  strcpy(ExtractDir, dest);
}

std::string Part(int which) {
  char part[CommandPartSize];
  CommandPart(which, part, sizeof part);
  return part;
}

std::string ReadFileText(const std::string& path) {
  std::string text;
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD wrote = 0;
  WriteFile(file, text, static_cast<DWORD>(strlen(text)), &wrote, nullptr);
  CloseHandle(file);
}

void PrepareFolder(const char* self, const char* dest) {
  CreateDirectoryW(Wide(Base).c_str(), nullptr);
  CreateDirectoryW(Wide(dest).c_str(), nullptr);
  std::string launchee = self;
  launchee = launchee.substr(0, launchee.find_last_of('\\') + 1) + "launchee.exe";
  CopyFileW(Wide(launchee).c_str(), Wide(std::string(dest) + "\\launchee program.exe").c_str(), FALSE);
  WriteText(std::string(dest) + "\\setup file.inf",
            "[Version]\r\nSignature=\"$Chicago$\"\r\n\r\n"
            "[DefaultInstall]\r\nAddReg=Plain\r\n\r\n"
            "[DefaultInstall.ntx86]\r\nAddReg=Suffixed\r\n\r\n"
            "[Plain]\r\nHKCU,Software\\SfxActionsCheck,Installed,,\"plain\"\r\n\r\n"
            "[Suffixed]\r\nHKCU,Software\\SfxActionsCheck,Installed,,\"ntx86\"\r\n");
}

// Parts, the launch and INF installation with the destination `dest`.
void CheckCommands(const char* dest, const std::string& label) {
  // Parts: the program's short form, the parameters unchanged.
  const std::string program = std::string(dest) + "\\launchee program.exe";
  const std::string shortProgram = ShortForm(program);
  Check(shortProgram.size() < program.size(), label + "file system gives a shorter form", shortProgram, "shorter");
  Give("><launchee program.exe|><not there.txt -x", dest);
  CheckEqual(label + "first part in short form", Part(1), shortProgram);
  const std::string parameters = std::string(dest) + "\\not there.txt -x";
  CheckEqual(label + "second part unchanged", Part(2), parameters);

  // The shell starts the program in the destination with the parameters.
  DeleteFileW(Wide(std::string(dest) + "\\received.txt").c_str());
  LaunchCommand(1);
  std::string received = WaitFor([dest] { return ReadFileText(std::string(dest) + "\\received.txt"); });
  size_t lineEnd = received.find('\n');
  std::string commandLine = received.substr(0, lineEnd);
  std::string rest = lineEnd == std::string::npos ? "" : received.substr(lineEnd + 1);
  std::string folder = rest.substr(0, rest.find('\n'));
  rest = rest.substr(rest.find('\n') + 1);
  std::string started = rest.substr(0, rest.find('\n'));
  Check(commandLine.find(shortProgram) != std::string::npos, label + "program started by its short form", commandLine,
        shortProgram + " ...");
  CheckEqual(label + "the program started is the one named", started, program);
  Check(commandLine.size() > parameters.size() &&
            commandLine.compare(commandLine.size() - parameters.size(), parameters.size(), parameters) == 0,
        label + "parameters received", commandLine, "... " + parameters);
  CheckEqual(label + "working folder is the destination", folder, dest);

  // INF installation through the setup library, with and without the suffix.
  ClearInstalled();
  Give("><setup file.inf", dest);
  LaunchCommand(1);
  CheckEqual(label + "DefaultInstall installed", WaitFor(QueryInstalled), "plain");
  ClearInstalled();
  Give("><setup file.inf|.ntx86", dest);
  LaunchCommand(1);
  CheckEqual(label + "DefaultInstall.ntx86 installed", WaitFor(QueryInstalled), "ntx86");
  ClearInstalled();
  HANDLE host = nullptr;
  bool hostStarted = InstallInf((std::string(dest) + "\\setup file.inf").c_str(), ".NTX86", &host);
  Check(hostStarted && host, label + "InstallInf reports the start and its process", hostStarted ? "hostStarted" : "not hostStarted",
        "hostStarted");
  if (host) CloseHandle(host);
  CheckEqual(label + "upper-case hint: no suffix", WaitFor(QueryInstalled), "plain");
}

}  // namespace

// The command code tells a launch that failed through the room that asks
// and tells the user; this check has no dialogs, so such a box is printed.
int TellUser(HWND, const char* text, const char* caption, UINT) {
  printf("box [%s] %s\n", caption, text);
  return IDOK;
}

int main(int, char** argv) {
  DefaultDirText = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, TextBufferSize));
  CommandText = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, TextBufferSize));
  PrepareFolder(argv[0], Dest);
  PrepareFolder(argv[0], UnicodeDest);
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
  CheckEqual("value, key and remainder outside the code page",
             Resolve("HKCU\\Software\\SfxActionsCheck\\Ключ 鍵\\Папка|Sub 子"), std::string(UnicodeDest) + "\\Sub 子");

  // The temporary folder of another name (TMP, as the platform reads it).
  std::string unicodeTemp = std::string(UnicodeDest) + "\\";
  SetEnvironmentVariableW(L"TMP", Wide(unicodeTemp).c_str());
  CheckEqual("temporary folder outside the code page", Resolve("><"), unicodeTemp);
  SetEnvironmentVariableW(L"TMP", Wide(temp).c_str());

  CheckCommands(Dest, "");
  CheckCommands(UnicodeDest, "unicode: ");

  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
