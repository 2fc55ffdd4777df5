// The stand-in's registry, filled by tests.
#pragma once

#include <string>

#include "platform/win32.h"

// Stores `data` as the value's raw bytes (include the NUL a REG_SZ carries).
void StandinRegistrySet(HKEY root, const std::string& keyPath, const std::string& valueName,
                        const std::string& data);
void StandinRegistryClear();
// RegQueryValueExA with a data buffer fails (the value changed since its size was asked).
void StandinRegistryFailReads(bool fail);
// Keys opened and not yet closed.
int StandinRegistryOpenKeys();
