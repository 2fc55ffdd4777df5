// Faults tests can switch on in the stand-in.
#pragma once

#include "platform/win32.h"

void StandinLimitWrites(DWORD bytesPerWrite);  // every WriteFile writes at most this much
void StandinFailCloses(bool fail);             // CloseHandle answers FALSE
void StandinClearFaults();
