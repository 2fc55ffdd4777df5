// Traditional PKWARE decryption and the password check of the 12-byte header.
#pragma once

#include "common/SFXwin.h"

void InitKeys(const char* password);
void UpdateKeys(BYTE plain);
BYTE DecryptByte();
void DecryptBlock(BYTE* bytes, DWORD count);

// work: 24 bytes, the raw encryption header in bytes 12..23; the decrypted
// header goes to bytes 0..11. True when the check byte fits.
bool CheckEncryptionHeader(BYTE* work, WORD flags, DWORD crc, DWORD timeDate, const char* password);
