// The stand-in's registry, filled by tests.
#pragma once

#include <string>

#include "platform/win32.h"

// Stores `data`, the value's text in UTF-8 (include the NUL a REG_SZ carries);
// RegQueryValueExW answers it in UTF-16.
void StandinRegistrySet(HKEY root, const std::string& keyPath, const std::string& valueName,
                        const std::string& data);
void StandinRegistryClear();
// RegQueryValueExW with a data buffer fails (the value changed since its size was asked).
void StandinRegistryFailReads(bool fail);
// Keys opened and not yet closed.
int StandinRegistryOpenKeys();
