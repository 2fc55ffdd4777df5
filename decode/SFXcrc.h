// CRC-32 of ZIP (reflected polynomial 0xEDB88320). No preset, no inversion:
// the owner of the running value does both.
#pragma once

#include "common/SFXwin.h"

void BuildCrcTable();
DWORD UpdateCrc(BYTE byte, DWORD crc);
void UpdateCrcBuffer(const BYTE* buffer, LONG length, DWORD& crc);
