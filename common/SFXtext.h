// Where text meets the platform. Inside the stub every name and path is a
// NUL-terminated string of UTF-8 bytes: archive names marked UTF-8 as they
// stand, and whatever arrives in the ANSI code page (entry names without the
// mark, option texts without it) turned into UTF-8 once, where it enters
// (AnsiToUtf8). The platform's text calls take UTF-16: the functions below
// are the only way a text reaches them or comes back, each converting on a
// buffer of its own stack. No other file knows the wide form.
//
// Windows gives its limits on names and paths in UTF-16 units (a name of
// 255, a path of 260); one unit takes at most three bytes of UTF-8, so a
// buffer for N units holds 3 N bytes. A text that does not fit the buffers
// here is handed over empty, never cut: a shortened path could name another
// file. Calls that take only the program's own ASCII names (class, resource
// and template names, the "New..." label) and the password keep their ANSI
// forms. The windows are Unicode windows; messages without text go to them
// as they are.
#pragma once

#include <stddef.h>

#include "common/SFXwin.h"

constexpr int Utf8PerUnit = 3;
// The longest text handed over in one piece, its NUL included: a command
// part (2,048 bytes) with the INF line around it (a quoted system folder of
// up to 260 units and the host's command).
constexpr int LongestText = 2048 + 512;

// The text's length as Windows counts it (UTF-16 units). Pure.
size_t TextUnits(const char* text);
// Bytes of the longest start of text that holds at most `units` units and
// ends where a character ends. Pure.
size_t TextPrefix(const char* text, size_t units);

// ANSI code page -> UTF-8 in place, in a buffer of `size` bytes; empty when
// the result does not fit.
void AnsiToUtf8(char* text, int size);
// UTF-8 -> the ANSI code page, into `out` of `size` bytes; empty when it does
// not fit. Characters the code page lacks become its default character.
void Utf8ToAnsi(const char* text, char* out, int size);
// The length in units of a valid UTF-8 text; -1 when it is not valid UTF-8
// (overlong forms, encoded surrogates, cut sequences included).
int Utf8Units(const char* text);

// The platform's calls with UTF-8 texts. Paths answered by the platform are
// written into buffers of TextBufferSize bytes; they are empty when the
// platform failed or the text would not fit MAX_PATH units.
HANDLE SfxCreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes);
DWORD SfxGetFileAttributes(const char* path);
// `from` takes the place of `to` in one step, replacing it (MoveFileExW);
// without `to`, `from` is deleted.
BOOL SfxMoveFile(const char* from, const char* to);
bool SfxFindFirstFile(const char* pattern);  // FindFirstFileW found something (the handle is closed)
// A folder's listing: the first (FindFirstFileW) and each next name found,
// into `name` (NamePartSize bytes), with its attributes. The first answers
// the handle for the next ones and for FindClose.
HANDLE SfxFindFirst(const char* pattern, char* name, DWORD* attributes);
bool SfxFindNext(HANDLE find, char* name, DWORD* attributes);
BOOL SfxRemoveDirectory(const char* path);
BOOL SfxDeleteFile(const char* path);
// The system's text for an error code (FormatMessageW), one line, into
// `out` of `size` bytes; empty when the system has none.
void SfxSystemReason(DWORD error, char* out, int size);
// The program's command line in UTF-8, in a block of SfxAlloc that the caller releases.
char* SfxGetCommandLine();
BOOL SfxCreateDirectory(const char* path);
BOOL SfxSetCurrentDirectory(const char* path);
void SfxGetCurrentDirectory(char* path);
void SfxGetTempPath(char* path);
void SfxGetModuleFileName(char* path);
void SfxGetSystemDirectory(char* path);
void SfxGetWindowsDirectory(char* path);
// Replaces the path by its short form when that is shorter (in units, and
// not longer in bytes); otherwise the path stays.
void SfxShortenPath(char* path);

LSTATUS SfxRegOpenKeyEx(HKEY root, const char* subKey, REGSAM access, HKEY* key);
// A registry value's text: *text gets it in UTF-8, up to its first NUL or
// the end of the data, in a block of SfxAlloc that the caller releases; null
// when the value cannot be read. Answers the value's size in units as the
// registry reports it (0 when it cannot be read).
DWORD SfxRegQueryText(HKEY key, const char* valueName, char** text);

INT_PTR SfxDialogBox(const char* templateName, HWND owner, DLGPROC proc);
HWND SfxCreateDialog(const char* templateName, DLGPROC proc);  // modeless, no owner
int SfxMessageBox(HWND owner, const char* text, const char* caption, UINT type);
// A message whose lParam is a text: WM_SETTEXT, LB_ADDSTRING, LB_FINDSTRINGEXACT.
LRESULT SfxSendText(HWND window, UINT message, WPARAM wParam, const char* text);
// The window's text, at most units - 1 units of it, into `out` (3 * units bytes).
void SfxGetText(HWND window, char* out, int units);
// The text of a list box item that the walk added (a name of at most
// NameBufferSize - 1 bytes) into `out` (NameBufferSize bytes); false when
// there is no such item.
bool SfxGetItemText(HWND list, DWORD item, char* out);
// Cuts `text` (in a buffer of `size` bytes) to what fits `width` pixels in
// the window's font, ending in "...", as DrawText shortens a line.
void SfxFitText(HWND window, char* text, int size, int width);

LPITEMIDLIST SfxBrowseForFolder(HWND owner, const char* title, UINT flags, BFFCALLBACK callback);
// The item's file-system path into `path` (TextBufferSize bytes); FALSE (and
// an empty path) when it has none.
BOOL SfxPathFromIDList(LPCITEMIDLIST item, char* path);
// Opens the file through the shell (ShellExecuteExW, without the shell's
// error boxes); *process gets the started process, or null when the shell
// started none of its own. False when it could not be opened.
bool SfxShellExecute(const char* verb, const char* file, const char* parameters, const char* directory, int show,
                     HANDLE* process);
// Starts the command line as WinExec would (the program found by its first
// word), through CreateProcessW; *process gets the process. False when it
// did not start.
bool SfxWinExec(const char* commandLine, UINT show, HANDLE* process);
