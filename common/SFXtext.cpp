// The text seam: UTF-8 inside, UTF-16 at the platform (see SFXtext.h).
#include "common/SFXtext.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"

namespace {

// A name in a folder listing: 255 units.
constexpr int FoundNameSize = 255 * Utf8PerUnit + 1;

// UTF-8 (or the ANSI code page) -> UTF-16 in `wide`, a buffer of LongestText
// units; empty when the text does not fit.
const WCHAR* Wide(const char* text, WCHAR* wide, UINT codePage = CP_UTF8) {
  // With a source length of -1 the NUL is converted too. A failure, including a text longer than
  // LongestText units, returns 0 and leaves the buffer empty, so a text is never handed on cut
  // short.
  if (!MultiByteToWideChar(codePage, 0, text, -1, wide, LongestText)) wide[0] = 0;
  return wide;
}

// UTF-16 -> UTF-8 in `out` of `size` bytes; empty when it does not fit.
char* Narrow(const WCHAR* wide, char* out, int size) {
  // A result too long for `out` may leave part of it written, so the first byte is cleared to hand
  // on an empty text instead.
  if (!WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, size, nullptr, nullptr)) out[0] = 0;
  return out;
}

// The platform wrote `length` units into `wide`, a buffer of MAX_PATH units.
void Answer(DWORD length, WCHAR* wide, char* path) {
  // These calls answer the length without the NUL, 0 on failure, or the size they would need when
  // MAX_PATH is too small; a temp path of 300 units answers 301, and any of these cases gives an
  // empty path.
  if (!length || length >= MAX_PATH) wide[0] = 0;
  Narrow(wide, path, TextBufferSize);
}

}  // namespace

// Only lead bytes are counted. A four-byte lead (0xF0 and up) counts twice, so "aé" followed by an
// emoji (61 C3 A9 F0 9F 98 80) counts 1 + 1 + 2 = 4 units.
size_t TextUnits(const char* text) {
  size_t units = 0;
  for (; *text; ++text) {
    BYTE b = static_cast<BYTE>(*text);
    if ((b & 0xC0) != 0x80) ++units;  // a character starts here
    if (b >= 0xF0) ++units;           // past U+FFFF: a surrogate pair
  }
  return units;
}

// The check at each lead byte comes before `cut` moves, so `cut` stays at the end of the last
// character that fit. For that same text with units 2: cuts at 0, 1 and 3, counted reaches 4, and
// at the NUL 4 > 2 gives 3 bytes, "aé".
size_t TextPrefix(const char* text, size_t units) {
  size_t cut = 0, counted = 0;
  for (size_t i = 0;; ++i) {
    BYTE b = static_cast<BYTE>(text[i]);
    if ((b & 0xC0) == 0x80) continue;  // inside a character
    if (counted > units) return cut;   // the character that ends here does not fit
    cut = i;
    if (!b) return cut;
    counted += b >= 0xF0 ? 2 : 1;
  }
}

// The text goes through a wide stack copy and comes back into its own buffer; a text too long for
// either step ends up empty.
void AnsiToUtf8(char* text, int size) {
  WCHAR wide[LongestText];
  Narrow(Wide(text, wide, CP_ACP), text, size);
}

void Utf8ToAnsi(const char* text, char* out, int size) {
  WCHAR wide[LongestText];
  if (!WideCharToMultiByte(CP_ACP, 0, Wide(text, wide), -1, out, size, nullptr, nullptr)) out[0] = 0;
}

// MB_ERR_INVALID_CHARS makes the call answer 0 on invalid input, which becomes -1; otherwise the
// count includes the NUL, so "aé" answers 3 - 1 = 2.
int Utf8Units(const char* text) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0) - 1;
}

HANDLE SfxCreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes) {
  WCHAR wide[LongestText];
  return CreateFileW(Wide(path, wide), access, share, nullptr, disposition, attributes, nullptr);
}

DWORD SfxGetFileAttributes(const char* path) {
  WCHAR wide[LongestText];
  return GetFileAttributesW(Wide(path, wide));
}

// A null `to` turns the move into a deletion of `from`.
BOOL SfxMoveFile(const char* from, const char* to) {
  WCHAR source[LongestText], target[LongestText];
  Wide(from, source);
  return to ? MoveFileExW(source, Wide(to, target), MOVEFILE_REPLACE_EXISTING) : DeleteFileW(source);
}

// The handle is closed at once; only whether the pattern matched is answered.
bool SfxFindFirstFile(const char* pattern) {
  WCHAR wide[LongestText];
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(Wide(pattern, wide), &found);
  FindClose(find);
  return find != INVALID_HANDLE_VALUE;
}

HANDLE SfxFindFirst(const char* pattern, char* name, DWORD* attributes) {
  WCHAR wide[LongestText];
  WIN32_FIND_DATAW found;
  // Cleared first so that a failed search hands back an empty name and zero attributes instead of
  // whatever the stack held.
  found.cFileName[0] = 0;
  found.dwFileAttributes = 0;
  HANDLE find = FindFirstFileW(Wide(pattern, wide), &found);
  Narrow(found.cFileName, name, FoundNameSize);
  *attributes = found.dwFileAttributes;
  return find;
}

// False at the end of the listing or on an error; `name` and `attributes` are then left as they
// were.
bool SfxFindNext(HANDLE find, char* name, DWORD* attributes) {
  WIN32_FIND_DATAW found;
  if (!FindNextFileW(find, &found)) return false;
  Narrow(found.cFileName, name, FoundNameSize);
  *attributes = found.dwFileAttributes;
  return true;
}

BOOL SfxRemoveDirectory(const char* path) {
  WCHAR wide[LongestText];
  return RemoveDirectoryW(Wide(path, wide));
}

BOOL SfxDeleteFile(const char* path) {
  WCHAR wide[LongestText];
  return DeleteFileW(Wide(path, wide));
}

void SfxSystemReason(DWORD error, char* out, int size) {
  WCHAR wide[LongestText];
  // FormatMessageW answers 0 when the system has no text for the code, which leaves `wide` empty
  // after the trim below.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, wide,
                                LongestText, nullptr);
  while (length && wide[length - 1] <= ' ') --length;  // the line break the system ends it with
  wide[length] = 0;
  Narrow(wide, out, size);
}

char* SfxGetCommandLine() {
  const WCHAR* line = GetCommandLineW();
  // The first call only measures the UTF-8 form, NUL included; the block gets one byte more than
  // that.
  int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  char* text = static_cast<char*>(SfxAlloc(static_cast<DWORD>(size + 1)));
  return Narrow(line, text, size);
}

BOOL SfxCreateDirectory(const char* path) {
  WCHAR wide[LongestText];
  return CreateDirectoryW(Wide(path, wide), nullptr);
}

BOOL SfxSetCurrentDirectory(const char* path) {
  WCHAR wide[LongestText];
  return SetCurrentDirectoryW(Wide(path, wide));
}

void SfxGetCurrentDirectory(char* path) {
  WCHAR wide[MAX_PATH];
  Answer(GetCurrentDirectoryW(MAX_PATH, wide), wide, path);
}

void SfxGetTempPath(char* path) {
  WCHAR wide[MAX_PATH];
  Answer(GetTempPathW(MAX_PATH, wide), wide, path);
}

void SfxGetModuleFileName(char* path) {
  WCHAR wide[MAX_PATH];
  Answer(GetModuleFileNameW(nullptr, wide, MAX_PATH), wide, path);
}

void SfxGetSystemDirectory(char* path) {
  WCHAR wide[MAX_PATH];
  Answer(GetSystemDirectoryW(wide, MAX_PATH), wide, path);
}

void SfxGetWindowsDirectory(char* path) {
  WCHAR wide[MAX_PATH];
  Answer(GetWindowsDirectoryW(wide, MAX_PATH), wide, path);
}

void SfxShortenPath(char* path) {
  WCHAR wide[LongestText], shortForm[LongestText];
  // Room for as many units as the path has: only a shorter form fits.
  DWORD units = static_cast<DWORD>(TextUnits(path));
  // The buffer is said to hold only as many units as the path has, so a long form of equal or
  // greater length answers its needed size (>= units) and is refused. A 40-unit path with a
  // 20-unit short form is taken.
  DWORD got = GetShortPathNameW(Wide(path, wide), shortForm, units);
  if (!got || got >= units) return;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, shortForm, -1, nullptr, 0, nullptr, nullptr);
  // The short form is written over the path only if its UTF-8 bytes fit where the old path stood.
  if (bytes > 0 && static_cast<size_t>(bytes) <= strlen(path) + 1) Narrow(shortForm, path, bytes);
}

LSTATUS SfxRegOpenKeyEx(HKEY root, const char* subKey, REGSAM access, HKEY* key) {
  WCHAR wide[LongestText];
  return RegOpenKeyExW(root, Wide(subKey, wide), 0, access, key);
}

DWORD SfxRegQueryText(HKEY key, const char* valueName, char** text) {
  WCHAR name[LongestText];
  Wide(valueName, name);
  *text = nullptr;
  DWORD bytes = 0;
  // The first query only sizes the value in bytes.
  if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return 0;
  // An odd byte count is rounded up: 7 bytes give 4 units, and the block holds 5 so that a NUL
  // always fits after the data.
  DWORD units = (bytes + 1) / sizeof(WCHAR);
  WCHAR* data = static_cast<WCHAR*>(SfxAlloc((units + 1) * sizeof(WCHAR)));
  DWORD got = units * sizeof(WCHAR);
  // A failure now means the value changed under us: no text, not an empty one.
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &got) == ERROR_SUCCESS) {
    got /= sizeof(WCHAR);
    // Terminated here because a registry value need not end in a NUL; the index never passes
    // `units`.
    data[got < units ? got : units] = 0;
    // Three bytes per unit plus the NUL: room for any UTF-16 text of `units` units.
    DWORD size = units * Utf8PerUnit + 1;
    *text = Narrow(data, static_cast<char*>(SfxAlloc(size)), static_cast<int>(size));
  }
  SfxFree(data);
  return *text ? units : 0;
}

namespace {
// DialogBoxParamW, or CreateDialogParamW, whose window takes the same place.
typedef INT_PTR(WINAPI* DialogMaker)(HINSTANCE, LPCWSTR, HWND, DLGPROC, LPARAM);

// GetModuleHandleA(nullptr) is the program's own module, so templates are looked up in the stub's
// own resources.
INT_PTR MakeDialog(DialogMaker make, const char* templateName, HWND owner, DLGPROC proc) {
  WCHAR name[LongestText];
  return make(GetModuleHandleA(nullptr), Wide(templateName, name), owner, proc, 0);
}
}  // namespace

INT_PTR SfxDialogBox(const char* templateName, HWND owner, DLGPROC proc) {
  return MakeDialog(DialogBoxParamW, templateName, owner, proc);
}

HWND SfxCreateDialog(const char* templateName, DLGPROC proc) {
  // CreateDialogParamW answers an HWND rather than an INT_PTR; its pointer is cast through a plain
  // function type so that it can share MakeDialog, and the window comes back through the INT_PTR.
  DialogMaker make = reinterpret_cast<DialogMaker>(reinterpret_cast<void (*)()>(CreateDialogParamW));
  return reinterpret_cast<HWND>(MakeDialog(make, templateName, nullptr, proc));
}

int SfxMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  WCHAR wideText[LongestText], wideCaption[LongestText];
  return MessageBoxW(owner, Wide(text, wideText), Wide(caption, wideCaption), type);
}

LRESULT SfxSendText(HWND window, UINT message, WPARAM wParam, const char* text) {
  WCHAR wide[LongestText];
  return SendMessageW(window, message, wParam, reinterpret_cast<LPARAM>(Wide(text, wide)));
}

void SfxGetText(HWND window, char* out, int units) {
  WCHAR wide[LongestText];
  wide[0] = 0;  // a window that is not there answers nothing
  // WM_GETTEXT copies at most units - 1 units and a NUL; 3 bytes per unit then holds the UTF-8
  // form.
  SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(units), reinterpret_cast<LPARAM>(wide));
  Narrow(wide, out, units * Utf8PerUnit);
}

bool SfxGetItemText(HWND list, DWORD item, char* out) {
  WCHAR wide[NameBufferSize];  // an item is a name: never more units than the name's UTF-8 bytes
  wide[0] = 0;                 // no such item: nothing
  // For an item that does not exist LB_GETTEXT writes nothing, so the cleared buffer turns into
  // false.
  SendMessageW(list, LB_GETTEXT, item, reinterpret_cast<LPARAM>(wide));
  return Narrow(wide, out, NameBufferSize)[0] != 0;
}

void SfxFitText(HWND window, char* text, int size, int width) {
  WCHAR wide[LongestText + 4];  // DT_MODIFYSTRING may write up to four units more
  Wide(text, wide);
  RECT room = {0, 0, width, 0};
  HDC dc = GetDC(window);
  HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  // DT_CALCRECT measures without drawing, and DT_MODIFYSTRING rewrites `wide` with its end
  // replaced by "..." when it is too wide. The window's own font is selected first so that the
  // measure matches what the window shows; the old font goes back before the DC is released.
  DrawTextW(dc, wide, -1, &room, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT);
  SelectObject(dc, font);
  ReleaseDC(window, dc);
  Narrow(wide, text, size);
}

LPITEMIDLIST SfxBrowseForFolder(HWND owner, const char* title, UINT flags, BFFCALLBACK callback) {
  WCHAR wideTitle[LongestText], displayName[MAX_PATH];
  BROWSEINFOW info;
  // Zeroed so that every field not set below keeps its default.
  memset(&info, 0, sizeof info);
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = Wide(title, wideTitle);
  info.ulFlags = flags;
  info.lpfn = callback;
  return SHBrowseForFolderW(&info);
}

BOOL SfxPathFromIDList(LPCITEMIDLIST item, char* path) {
  WCHAR wide[MAX_PATH];
  // SHGetPathFromIDListW fails for items with no file-system path, such as virtual folders; they
  // give an empty path.
  BOOL found = SHGetPathFromIDListW(item, wide);
  if (!found) wide[0] = 0;
  Narrow(wide, path, TextBufferSize);
  return found;
}

bool SfxShellExecute(const char* verb, const char* file, const char* parameters, const char* directory, int show,
                     HANDLE* process) {
  WCHAR wideVerb[LongestText], wideFile[LongestText], wideParameters[LongestText], wideDirectory[LongestText];
  SHELLEXECUTEINFOW info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS makes hProcess available, FLAG_NO_UI keeps the shell from showing its own error
  // boxes, and NOASYNC has the call finish its work before it returns.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = Wide(verb, wideVerb);
  info.lpFile = Wide(file, wideFile);
  info.lpParameters = Wide(parameters, wideParameters);
  info.lpDirectory = Wide(directory, wideDirectory);
  info.nShow = show;
  bool opened = ShellExecuteExW(&info);
  *process = opened ? info.hProcess : nullptr;
  return opened;
}

bool SfxWinExec(const char* commandLine, UINT show, HANDLE* started) {
  // CreateProcessW needs a writable command line, hence this stack copy rather than a constant
  // text.
  WCHAR line[LongestText];  // CreateProcessW may write into it
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION process;
  Wide(commandLine, line);
  *started = nullptr;
  // With no application name, the program is found from the first word of the line.
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // The thread handle is not needed and is closed at once; the process handle goes to the caller,
  // who then owns it.
  CloseHandle(process.hThread);
  *started = process.hProcess;
  return true;
}
