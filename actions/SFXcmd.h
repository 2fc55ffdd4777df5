// The after-extraction command: its two parts, the run check box caption, the
// launch, and INF installation.
#pragma once

#include <stddef.h>

#include "common/SFXwin.h"

constexpr size_t CommandPartSize = 2048;

void CommandPart(int which, char* out, size_t size);  // which: 1 program, 2 parameters
bool IsInfFile(const char* text);
void RunCheckBoxText(char* out, size_t size);
void LaunchCommand(int checkState);
UINT InstallInf(const char* infPath, const char* sectionHint);
