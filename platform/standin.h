// Controls of the stand-in for tests and the native host. The stub's own code
// never includes this file.
#pragma once

#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

// ---- process ----------------------------------------------------------------
// Runs `body` as the program would run; ExitProcess inside it returns here.
// The answer is the exit code, or -1 when body returned without ending the process.
int StandinRunProgram(const std::function<void()>& body);
// The file GetModuleFileNameW answers (a Windows path in UTF-8, e.g. "Z:\tmp\a.exe").
void StandinSetModuleFile(const std::string& windowsPath);
// Puts every part of the stand-in back to its start state.
void StandinReset();

// ---- text -------------------------------------------------------------------
// UTF-8 <-> UTF-16 (invalid sequences read as U+FFFD), and the ANSI code page
// (Windows-1252) <-> UTF-8, as the stand-in's conversions do them.
std::u16string StandinWide(const std::string& utf8);
std::string StandinUtf8(const char16_t* wide);
std::string StandinUtf8(const std::u16string& wide);
std::string StandinAnsiToUtf8(const char* ansi);
std::string StandinUtf8ToAnsi(const std::string& utf8);
std::u16string StandinAnsiToWide(const char* ansi);

// ---- the DLL search ---------------------------------------------------------
// Which search-path calls the stand-in's kernel32 has (GetProcAddress finds
// them): both by default, as on Windows 8 and later; and whether
// SetDefaultDllDirectories succeeds.
void StandinSetDllSearchCalls(bool setDefaultDllDirectories, bool setDllDirectory, bool defaultSucceeds = true);
// The program's calls about modules and the DLL search, in order, as text:
// "GetModuleHandleA(kernel32)", "GetProcAddress(SetDefaultDllDirectories)",
// "SetDefaultDllDirectories(00000800)", "SetDllDirectoryA()", "GetModuleFileNameW".
const std::vector<std::string>& StandinLoaderCalls();

// ---- paths ------------------------------------------------------------------
// The POSIX path of a Windows path in UTF-8 ("Z:\a\b" and "\a\b" -> "/a/b", "a\b" -> "a/b").
// Empty when the path names another drive, which does not exist here.
std::string StandinPosixPath(const char* windowsPath);
// The Windows form of an absolute POSIX path ("/a/b" -> "Z:\a\b").
std::string StandinWindowsPath(const std::string& posixPath);
// The folder GetTempPathW answers (POSIX, UTF-8); empty: $TMPDIR or /tmp.
void StandinSetTempFolder(const std::string& posixFolder);

// ---- message boxes and the scripted user --------------------------------
struct StandinMessageBox {
  std::string text;  // UTF-8, as the caption
  std::string caption;
  UINT type;
  HWND owner;
  int answer;
};
// Every message box shown since the last reset, in order.
const std::vector<StandinMessageBox>& StandinMessageBoxes();
// Called as each message box appears (the host prints it).
void StandinOnMessageBox(std::function<void(const StandinMessageBox&)> observer);
// Loads a scenario script (tests/scenarios/README.md gives the language);
// replaces any script loaded before.
void StandinLoadScript(const std::string& script);
// Problems the scripted user met (failed expectations, steps never reached).
const std::vector<std::string>& StandinScriptProblems();
// Appends a problem line (used by the dialog stand-in).
void StandinScriptProblem(const std::string& problem);

// The scripted user's answer for a message box: the button id.
int StandinAnswerMessageBox(const StandinMessageBox& box);

// ---- file-system questions ---------------------------------------------------
// Questions about names asked since the last reset.
struct StandinNameQueryCounts {
  int attributes = 0;  // GetFileAttributesA
  int searches = 0;    // FindFirstFileA for a name
  int listings = 0;    // FindFirstFileA for a listing pattern "folder\*.*"
};
StandinNameQueryCounts StandinNameQueries();

// ---- clock and file times ---------------------------------------------------
// The moment LocalFileTimeToFileTime takes its zone offset from (the offset and
// daylight-saving state in force then, as Windows uses the current ones);
// 0: the real clock.
void StandinSetNow(time_t now);
// Which of its three times the latest SetFileTime call was given.
struct StandinFileTimesGiven {
  int calls;  // SetFileTime calls since the last reset
  bool creation;
  bool lastAccess;
  bool lastWrite;
};
StandinFileTimesGiven StandinLastSetFileTime();
// GetTickCount moves by this many milliseconds at every call (10 by default).
void StandinSetTickStep(DWORD milliseconds);

// ---- windows and dialogs ----------------------------------------------------
// A dialog built from one of the program's templates (name as in the
// resources, any case), with all its controls, and no dialog procedure: for
// tests that need the main dialog's list boxes and status line; shown, as the
// modal loop shows a dialog. Null for an unknown name. DestroyWindow removes it.
HWND StandinCreateDialog(const char* templateName, HWND owner = nullptr);
// The program's dialog templates as the resources hold them (dialog units).
struct StandinTemplateControl {
  std::string text;
  int id;
  std::string className;  // as written in the template ("BUTTON" ...)
  DWORD style;            // without the implied WS_CHILD
  int x, y, cx, cy;
};
struct StandinTemplate {
  std::string name;
  int x, y, cx, cy;
  DWORD style;
  DWORD exStyle;
  std::string caption;
  std::vector<StandinTemplateControl> controls;
};
const std::vector<StandinTemplate>& StandinTemplates();
// Names of the program's dialog templates, in resource order.
std::vector<std::string> StandinTemplateNames();
// Takes the user's turn on every idle dialog before the script does; answer
// true when it acted (pressed, set text ...), false to leave the turn to the
// script and the default answer.
void StandinSetUser(std::function<bool(HWND dialog)> user);
// Notes of the scripted user, e.g. default answers (the host prints them on stderr).
void StandinOnNote(std::function<void(const std::string&)> observer);
// Template name of every dialog shown since the reset, in order
// ("SHBrowseForFolder" for the shell's folder browser).
const std::vector<std::string>& StandinDialogLog();
// The fixed screen size GetSystemMetrics answers (default 1024 x 768).
void StandinSetScreenSize(int width, int height);
HWND StandinFocus();
// A window's text in UTF-8 (through WM_GETTEXT), and a text put in as a user types it.
std::string StandinText(HWND window);
void StandinSetText(HWND window, const std::string& utf8);
// The items of a list box in UTF-8, in list order; only the selected ones on request.
std::vector<std::string> StandinListItems(HWND list, bool selectedOnly = false);
HICON StandinClassIcon(HWND window);  // as set by SetClassLongPtrA(GCLP_HICON)
size_t StandinQueuedMessages();
// Item texts read by list box messages since the last reset: each item that
// a sorted insertion or an exact search compared, and each LB_GETTEXT.
size_t StandinListItemsRead();
// Called when a top-level window turns visible (a dialog after its
// initialisation, or shown by ShowWindow).
void StandinOnShown(std::function<void(HWND)> observer);
HFONT StandinDialogFont();  // the font every control of a template gets
