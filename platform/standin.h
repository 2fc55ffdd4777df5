// Controls of the stand-in for tests and the native host. The stub's own code
// never includes this file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

// ---- process ----------------------------------------------------------------
// Runs `body` as the program would run; ExitProcess inside it returns here.
// The answer is the exit code, or -1 when body returned without ending the process.
int StandinRunProgram(const std::function<void()>& body);
// The file GetModuleFileNameA answers (a Windows path, e.g. "Z:\tmp\a.exe").
void StandinSetModuleFile(const std::string& windowsPath);
// Puts every part of the stand-in back to its start state.
void StandinReset();

// ---- paths ------------------------------------------------------------------
// The POSIX path of a Windows path ("Z:\a\b" and "\a\b" -> "/a/b", "a\b" -> "a/b").
// Empty when the path names another drive, which does not exist here.
std::string StandinPosixPath(const char* windowsPath);
// The Windows form of an absolute POSIX path ("/a/b" -> "Z:\a\b").
std::string StandinWindowsPath(const std::string& posixPath);
// The folder GetTempPathA answers (POSIX); empty: $TMPDIR or /tmp.
void StandinSetTempFolder(const std::string& posixFolder);

// ---- message boxes and the scripted user --------------------------------
struct StandinMessageBox {
  std::string text;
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
