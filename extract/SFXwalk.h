// The local entry reader and the extraction driver.
#pragma once

#include "common/SFXgbls.h"
#include "common/SFXwin.h"

// 50 4B 07 08: a data descriptor (signature, CRC, compressed and uncompressed size).
constexpr DWORD DataDescriptorSignature = 0x08074B50;

// Reads the 30-byte local header at the current position into EntryHeader;
// true when it is one. Steps over data descriptors (50 4B 07 08).
bool ReadLocalHeader();

// The walk's name buffer: the name, and behind it the start of the extra field.
constexpr DWORD ExtraWindow = 2048;
constexpr int NameWorkSize = NameBufferSize + ExtraWindow;

// Makes UTF-8 of the current entry's name, read into `name` (`got` bytes and
// a NUL; NameWorkSize bytes), the file right behind the header's name: by flag
// bit 11, the Unicode Path extra field, or else from the ANSI code page. False
// when the name cannot be taken: longer than the buffer, not valid UTF-8 where
// it says so, empty, or longer than NameUnitsMax units.
bool DecodeEntryName(char* name, DWORD got);

// Copies exactly `length` bytes and terminates the copy; the text ends at the
// first NUL. `out` must hold length + 1 bytes and may be `bytes` itself.
void TextFromBuffer(const BYTE* bytes, WORD length, char* out);

// The index of the PendingList for one walk (SFXindex.cpp): built from the
// list box's items, released at the end of the walk.
void IndexPendingList(HWND list);
void ReleasePendingIndex();
// Finds the item of `name` after the one found last for that name in this walk
// (the first one at first, again after the last); true when it is selected.
// LastListIndex is that item, or -1 when no item has the name.
bool FindPendingEntry(HWND list, const char* name);

// List mode fills list box `listId` with every entry name; extract mode extracts
// the entries still selected in it. True only after a complete success.
bool WalkArchive(HWND dialog, int listId, bool listMode);
