// The default folder, the command parts, the launch and INF installation on
// the real API (under Wine): registry values written by `reg add` (run.sh),
// the temporary folder, 8.3 names of the file system, ShellExecuteW starting
// launchee.exe, and the setup library installing an INF through the command
// line CreateProcessW starts; each in a folder of ASCII names and in one
// whose names no ANSI code page spells. Texts are UTF-8, as in the stub.
// Built at both widths (run.sh): a 32-bit program on 64-bit Windows reads
// HKLM\Software through its own registry view (Wow6432Node) and is led from
// the system folder to syswow64 by the file system's redirection, so the
// rows that can differ say what each width expects.
// Prints one line per check and "N passed, M failed"; exit code 1 on any
// failure.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "actions/SFXcmd.h"
#include "common/SFXgbls.h"
#include "common/SFXtext.h"
#include "sfx/SFX.h"

namespace {

int passed = 0, failed = 0;
const char* const Base = "C:\\sfxactions";
const char* const Dest = "C:\\sfxactions\\Long Folder Name";
const char* const UnicodeDest = "C:\\sfxactions\\Données 日本 Ελληνικά 😀";
const char* const TestKey = "Software\\SfxActionsCheck";
constexpr bool Wide32 = sizeof(void*) == 4;
const char* const OwnView = Wide32 ? "C:\\view32" : "C:\\view64";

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

// A value of the test key; view is 0 (the program's own), KEY_WOW64_32KEY or
// KEY_WOW64_64KEY (HKLM\Software has one of each width).
std::string QueryValue(HKEY root, const char* name, REGSAM view = 0) {
  HKEY key;
  if (RegOpenKeyExA(root, TestKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return "";
  char value[64] = "";
  DWORD size = sizeof value - 1;
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
    value[0] = 0;
  RegCloseKey(key);
  return value;
}

std::string QueryInstalled() { return QueryValue(HKEY_CURRENT_USER, "Installed"); }

void ClearValue(HKEY root, const char* name, REGSAM view = 0) {
  HKEY key;
  if (RegOpenKeyExA(root, TestKey, 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

void ClearInstalled() {
  ClearValue(HKEY_CURRENT_USER, "Installed");
  ClearValue(HKEY_LOCAL_MACHINE, "Host", KEY_WOW64_32KEY);
  ClearValue(HKEY_LOCAL_MACHINE, "Host", KEY_WOW64_64KEY);
}

// The registry view of HKLM\Software the INF's machine value went to: the
// view of the setup library's host, so it names that program's width.
std::string HostView() {
  if (!QueryValue(HKEY_LOCAL_MACHINE, "Host", KEY_WOW64_32KEY).empty()) return "32-bit view";
  if (!QueryValue(HKEY_LOCAL_MACHINE, "Host", KEY_WOW64_64KEY).empty()) return "64-bit view";
  return "";
}

// The machine field of a program's PE header, as this program opens the file
// (a 32-bit program through the redirection of the system folder).
std::string ImageMachine(const std::string& path) {
  std::string head = ReadFileText(path);
  if (head.size() < 0x40) return "unreadable";
  DWORD pe = *reinterpret_cast<const DWORD*>(head.data() + 0x3C);
  if (pe + 6 > head.size()) return "unreadable";
  WORD machine = *reinterpret_cast<const WORD*>(head.data() + pe + 4);
  return machine == IMAGE_FILE_MACHINE_I386 ? "i386" : machine == IMAGE_FILE_MACHINE_AMD64 ? "amd64" : "other";
}

// Waits up to two minutes for a started program to leave its trace (the
// first start of the setup library in a fresh prefix is slow, and slower on
// a busy machine); a trace ends the wait at once.
template <typename Probe>
std::string WaitFor(Probe probe) {
  std::string seen;
  for (DWORD start = GetTickCount(); (seen = probe()).empty() && GetTickCount() - start < 120000;) Sleep(100);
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
            "[DefaultInstall]\r\nAddReg=Plain,Machine\r\n\r\n"
            "[DefaultInstall.ntx86]\r\nAddReg=Suffixed,Machine\r\n\r\n"
            "[DefaultInstall.ntx86.ntx86]\r\nAddReg=Twice,Machine\r\n\r\n"
            "[Plain]\r\nHKCU,Software\\SfxActionsCheck,Installed,,\"plain\"\r\n\r\n"
            "[Suffixed]\r\nHKCU,Software\\SfxActionsCheck,Installed,,\"ntx86\"\r\n\r\n"
            "[Twice]\r\nHKCU,Software\\SfxActionsCheck,Installed,,\"ntx86.ntx86\"\r\n\r\n"
            "[Machine]\r\nHKLM,Software\\SfxActionsCheck,Host,,\"installed\"\r\n");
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
  // Wine's setup library installs the section it is named decorated for its
  // own platform where the INF has one: the 32-bit host takes NAME.ntx86 for
  // NAME, the 64-bit host would take NAME.ntamd64, which this INF lacks. So
  // the section the stub named shows as one step of decoration more under
  // the 32-bit host; the INF holds one for each name the stub can give.
  const char* const plain = Wide32 ? "ntx86" : "plain";
  const char* const suffixed = Wide32 ? "ntx86.ntx86" : "ntx86";
  ClearInstalled();
  Give("><setup file.inf", dest);
  LaunchCommand(1);
  CheckEqual(label + "DefaultInstall installed", WaitFor(QueryInstalled), plain);
  CheckEqual(label + "the host is of this program's width: the INF's HKLM value is in that view", WaitFor(HostView),
             Wide32 ? "32-bit view" : "64-bit view");
  ClearInstalled();
  Give("><setup file.inf|.ntx86", dest);
  LaunchCommand(1);
  CheckEqual(label + "DefaultInstall.ntx86 installed", WaitFor(QueryInstalled), suffixed);
  ClearInstalled();
  HANDLE host = nullptr;
  bool hostStarted = InstallInf((std::string(dest) + "\\setup file.inf").c_str(), ".NTX86", &host);
  Check(hostStarted && host, label + "InstallInf reports the start and its process",
        hostStarted ? "started" : "not started", "started");
  if (host) CloseHandle(host);
  CheckEqual(label + "upper-case hint: no suffix", WaitFor(QueryInstalled), plain);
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
  // run.sh wrote C:\view32 into the 32-bit view and C:\view64 into the 64-bit one.
  CheckEqual("HKLM value read from this program's registry view", Resolve("HKLM\\Software\\SfxActionsCheck\\View"),
             OwnView);
  CheckEqual("marker", Resolve("><"), temp);
  Check(!temp.empty() && temp.back() == '\\', "temporary folder ends in a backslash", temp, "...\\");
  CheckEqual("value, key and remainder outside the code page",
             Resolve("HKCU\\Software\\SfxActionsCheck\\Ключ 鍵\\Папка|Sub 子"), std::string(UnicodeDest) + "\\Sub 子");

  // The temporary folder of another name (TMP, as the platform reads it).
  std::string unicodeTemp = std::string(UnicodeDest) + "\\";
  SetEnvironmentVariableW(L"TMP", Wide(unicodeTemp).c_str());
  CheckEqual("temporary folder outside the code page", Resolve("><"), unicodeTemp);
  SetEnvironmentVariableW(L"TMP", Wide(temp).c_str());

  // The INF host's folder: Windows names the system folder to a program of
  // either width; a 32-bit program that opens a file there is led to syswow64,
  // so the host the INF line names is the one of the program's own width.
  char system[MAX_PATH * 3] = "";
  SfxGetSystemDirectory(system);
  CheckEqual("system folder (GetSystemDirectoryW), the same for both widths", system, "C:\\windows\\system32");
  CheckEqual("its rundll32.exe, as this program opens it, is of this program's width",
             ImageMachine(std::string(system) + "\\rundll32.exe"), Wide32 ? "i386" : "amd64");

  CheckCommands(Dest, "");
  CheckCommands(UnicodeDest, "unicode: ");

  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
