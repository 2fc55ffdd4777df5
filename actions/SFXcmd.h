// The after-extraction command: its two parts, the run check box caption, the
// launch, and INF installation.
#pragma once

#include <stddef.h>

#include "common/SFXwin.h"

constexpr size_t CommandPartSize = 2048;

void CommandPart(int which, char* out, size_t size);  // which: 1 program, 2 parameters
bool IsInfFile(const char* text);
void RunCheckBoxText(char* out, size_t size);
// Opens the command, or installs the INF, when the box is checked (and
// /NORUN was not given); a command that cannot be started is told and makes
// the exit code ExitCommandFailed. With WaitForCommand the process is kept
// for WaitForLaunched.
void LaunchCommand(int checkState);
// Starts the INF host on the file; false when it did not start.
bool InstallInf(const char* infPath, const char* sectionHint, HANDLE* process);
// Waits for the command kept by LaunchCommand, if any, and takes its exit
// code as the program's.
void WaitForLaunched();
