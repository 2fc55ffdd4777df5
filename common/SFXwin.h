// The one door to the platform. On Windows it is the real API; everywhere
// else it is our own stand-in (platform/win32.h), which declares exactly the
// calls, types and constants this program uses.
#pragma once

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#else
#include "platform/win32.h"
#endif
