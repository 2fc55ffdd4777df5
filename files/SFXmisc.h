// Path helpers, folder operations and file time stamping. The path helpers
// are pure text operations; backslash, slash and colon separate.
#pragma once

#include <stddef.h>

#include "common/SFXtext.h"
#include "common/SFXwin.h"

// A name part holds at most 255 units (Windows' limit for a name), so
// NamePartSize bytes in UTF-8 with the NUL.
constexpr int NamePartMax = 255;
constexpr int NamePartSize = NamePartMax * Utf8PerUnit + 1;

// out must hold strlen(text) + 1 bytes.
void ParentPart(const char* text, char* out);
// out must hold NamePartSize bytes.
void NamePart(const char* text, char* out);
char* SlashesToBackslashes(char* buffer);
char* AddTrailingBackslash(char* buffer);  // buffer holds at least TextBufferSize bytes
char* DropTrailingBackslash(char* buffer);
int FindLastChar(const char* buffer, char ch);   // position, or -1 for none
int FindFirstChar(const char* buffer, char ch);  // position, or -1 for none
// Replaces every "><" in text (capacity bytes, NUL included) by replacement.
// False when the result would not fit; text is then left unchanged.
bool ReplaceMarker(char* text, size_t capacity, const char* replacement);

bool EntryExists(char* buffer);
// Creates the folder and every missing parent; answers the system's error
// code of the first creation that failed (0: none failed).
DWORD CreateFolderChain(const char* text);
bool CreateSubfolderAndEnter(const char* base, const char* name);

void StampFileTime(HANDLE file, DWORD timeDate);

// A new folder under %TEMP%, "tsx" and eight hex digits, that did not exist
// before this call; its path into `path` (TextBufferSize bytes). False (and
// an empty path) when none could be made.
bool MakeTemporaryFolder(char* path);
// Removes the folder `path` (TextBufferSize bytes) and everything in it. A
// link to a folder (junction, symbolic link) is removed as a link, never
// entered, so nothing outside the folder goes.
void RemoveTree(char* path);
