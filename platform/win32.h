// Our stand-in for the Win32 calls the stub makes, for the native (Linux)
// build. Only what the program uses is declared here; every value is the one
// the program relies on. Implementations live beside this file, one source per
// service (files, registry, windows and dialogs, shell, process).
//
// Conventions of the stand-in:
// - Text: WCHAR is UTF-16 as on Windows; the W calls take and give it. The A
//   calls read and write the ANSI code page, which is Windows-1252 here, and
//   cannot carry other characters (they become '?'), as on Windows. Windows
//   hold their texts as Unicode windows do.
// - Paths are Windows paths. "Z:" is the root of the POSIX disk (as under
//   Wine); both separators are accepted; a path without a drive is relative
//   to the current directory; other drive letters do not exist.
// - Positions and sizes are 64-bit, passed as two 32-bit halves, as on Win32.
// - Windows, dialogs and message boxes are simulated; a scripted user (see
//   platform/standin.h) answers them.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define WINAPIV
#define CALLBACK
#define APIENTRY

// BOOL is a plain int, so any nonzero value counts as true; results such as SendMessageA's, cast
// to BOOL, should be tested against FALSE rather than compared with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// DWORD and LONG use fixed-width types so they stay 32 bits on 64-bit Linux, where unsigned long
// is 64 bits; the FILETIME halves and the words packed into WPARAM depend on that width.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef char16_t WCHAR;  // UTF-16, as on Windows (wchar_t is 32-bit here)
// The pointer-sized integers follow intptr_t and uintptr_t, so WPARAM and LPARAM can carry a
// pointer or a handle, as windows.cpp does when it passes text buffers and control handles through
// them.
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
// HANDLE is untyped; INVALID_HANDLE_VALUE, the all-ones pointer, is a different value from a null
// handle.
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef BYTE* LPBYTE;
typedef LONG LSTATUS;
typedef size_t SIZE_T;

// A window handle is the address of a StandinWindow object. windows.cpp dereferences it directly
// and checks liveness through its set of live windows, so the handle of a destroyed window still
// points to an object, which the window system keeps until it is reset.
struct StandinWindow;
typedef StandinWindow* HWND;
typedef struct StandinModule* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct StandinIcon* HICON;
typedef struct StandinFont* HFONT;
typedef struct StandinFont* HGDIOBJ;  // the only GDI objects the program selects are fonts
typedef struct StandinDC* HDC;
typedef struct StandinMenu* HMENU;
// Opened keys are StandinKey pointers, while the predefined roots below are small integer values
// cast to this type.
typedef struct StandinKey* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL 0
#endif
// MAX_PATH counts WCHAR units including the terminating NUL, and it sizes cFileName in
// WIN32_FIND_DATAW.
#define MAX_PATH 260

// ---- process and memory -------------------------------------------------
HANDLE WINAPI GetProcessHeap(void);
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// As a HeapAlloc flag, this asks for a block filled with zeros.
#define HEAP_ZERO_MEMORY 0x00000008
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
DWORD WINAPI GetLastError(void);
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                            DWORD size, va_list* arguments);
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
DWORD WINAPI GetTickCount(void);
// Sleep returns at once after adding the milliseconds to the tick count: Sleep(250) followed by
// GetTickCount with the default step reads 260 more than before.
void WINAPI Sleep(DWORD milliseconds);
// FARPROC is a generic function pointer; the caller casts it to the real signature of the named
// function before calling it.
typedef INT_PTR(WINAPI* FARPROC)(void);
// The stand-in's kernel32 offers SetDefaultDllDirectories and SetDllDirectoryA
// through this call only, as the program never imports them.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
// The flag value for SetDefaultDllDirectories, which is reached only through GetProcAddress.
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size);

// ---- text -------------------------------------------------------------------
#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
// In Win32 these are what GetLastError reports after a failed conversion: a buffer too small for
// the result, or, under MB_ERR_INVALID_CHARS, input that is not valid in the code page.
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int units);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int units, LPSTR text, int bytes,
                               LPCSTR defaultChar, BOOL* usedDefault);

// ---- files ----------------------------------------------------------------
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED* LPOVERLAPPED;

// In Win32, CreateFile and FindFirstFile signal failure with this value, not with null.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
// All three sentinels are 0xFFFFFFFF. For GetFileSize and SetFilePointer this is also a legal low
// half of a 64-bit value, so in Win32 a caller can tell failure apart only by a nonzero
// GetLastError.
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
// These select what SetFilePointer's distance is measured from.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define MOVEFILE_REPLACE_EXISTING 0x00000001

// error codes (GetLastError)
#define NO_ERROR 0L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_WRITE_FAULT 29L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_ALREADY_EXISTS 183L

// A 64-bit count of 100-nanosecond ticks, split into two DWORDs. time.cpp joins them as high << 32
// | low, so one second is 10,000,000 ticks and the Unix epoch lies 11,644,473,600 seconds after
// the count's origin.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;
typedef const FILETIME* LPCFILETIME;

// nFileSizeHigh holds the upper 32 bits of the size, so a 5 GiB file reads high 1 and low 1 GiB.
typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD attributes, HANDLE templateFile);
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD attributes, HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL WINAPI CloseHandle(HANDLE object);
BOOL WINAPI DeleteFileW(LPCWSTR name);
BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
DWORD WINAPI GetFileAttributesW(LPCWSTR name);
HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW found);
BOOL WINAPI RemoveDirectoryW(LPCWSTR name);
BOOL WINAPI SetFileAttributesW(LPCWSTR name, DWORD attributes);
BOOL WINAPI FindClose(HANDLE find);
BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR name);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR name);
DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
DWORD WINAPI GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer);
DWORD WINAPI GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size);
// The date packs years since 1980 in bits 9-15, the month in bits 5-8 and the day in bits 0-4. The
// time packs the hour in bits 11-15, the minute in bits 5-10 and the seconds, halved, in bits 0-4;
// time 0x6C2F is 13:33:30. A seconds field of 30 (60 s) fails with ERROR_INVALID_PARAMETER. No
// zone shift is applied to the result.
BOOL WINAPI DosDateTimeToFileTime(WORD dosDate, WORD dosTime, LPFILETIME fileTime);
// Subtracts the zone's offset from UTC, as localtime_r reports it for the fixed test time or else
// the real time. At an offset of +3600 seconds it takes 36,000,000,000 ticks off. The call fails
// only when localtime_r does.
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* localTime, LPFILETIME utcTime);
// A creation time is only noted as given. A null access or write time leaves that time unchanged
// through UTIME_OMIT. Every call, even one on a bad handle, updates the record that
// StandinLastSetFileTime returns.
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                        const FILETIME* lastWrite);

// ---- registry -------------------------------------------------------------
#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003u)
#define KEY_READ 0x20019
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_MORE_DATA 234L

LSTATUS WINAPI RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD size);
LSTATUS WINAPI RegCloseKey(HKEY key);

// ---- windows, dialogs, controls -------------------------------------------
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

// The number lives in the low word of a pointer. LoadIconA answers null for any name below
// 0x10000, so an integer resource never finds the program icon.
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)(WORD)(i))
// These take bits 0-15 and bits 16-31 of any pointer-sized value.
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
// l goes in the low word and h in the high word: control id 1 with notification 0x0300 gives
// 0x03000001, the WM_COMMAND wParam of an edit control's change notice.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))

// messages
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_KEYDOWN 0x0100
#define WM_SYSKEYDOWN 0x0104
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
// Message numbers from WM_USER upward are free for a program's own use.
#define WM_USER 0x0400
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define EM_SETSEL 0x00B1
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_CLICK 0x00F5
#define LB_ADDSTRING 0x0180
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_GETSEL 0x0187
#define LB_GETCOUNT 0x018B
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETSELCOUNT 0x0190
#define LB_FINDSTRINGEXACT 0x01A2
// List box messages answer LB_ERR in four cases: an index out of range, LB_SETSEL or
// LB_GETSELCOUNT on a single-selection list, and an LB_FINDSTRINGEXACT that finds nothing.
#define LB_ERR (-1)
#define BST_UNCHECKED 0
#define BST_CHECKED 1

// command identifiers and message box answers
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// message box styles
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_YESNO 0x00000004
// The low four bits of a message box type choose its buttons; this mask separates MB_OK,
// MB_OKCANCEL and MB_YESNO from the icon flags.
#define MB_TYPEMASK 0x0000000F
#define MB_ICONERROR 0x00000010
#define MB_ICONQUESTION 0x00000020
#define MB_ICONINFORMATION 0x00000040

// window styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
// WS_CAPTION is two bits. StandinClientOrigin adds the caption height only when both bits are set.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_SYSMENU 0x00080000L
// WS_GROUP has the same value as WS_MINIMIZEBOX. On child controls the bit marks the first control
// of a group, and the radio button code uses it to bound a group.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_EX_DLGMODALFRAME 0x00000001L
#define DS_MODALFRAME 0x80L
#define DS_3DLOOK 0x0004L
#define DS_CENTER 0x0800L
#define DS_SETFONT 0x40L
// Button kinds are values in the low four bits, not flags. ButtonKind masks with 0xF and compares,
// so testing BS_GROUPBOX (7) with & would also match BS_AUTOCHECKBOX (3).
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_GROUPBOX 0x00000007L
#define ES_CENTER 0x0001L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define SS_ICON 0x00000003L
#define SS_SUNKEN 0x00001000L
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L

// ShowWindow treats every value other than SW_HIDE as a request to show.
#define SW_HIDE 0
#define SW_SHOW 5
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
// GetSystemMetrics answers the screen size the tests set (1024 by 768 by default), 13 for
// SM_CXMENUCHECK, and 0 for any other index.
#define SM_CXMENUCHECK 71
// GetWindow answers only GW_OWNER; any other relation gives null.
#define GW_OWNER 4
// DrawTextW measures each UTF-16 unit as 5 pixels, and with DT_CALCRECT it moves the rectangle's
// right edge to that width.
#define DT_SINGLELINE 0x00000020
#define DT_CALCRECT 0x00000400
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define SWP_NOSIZE 0x0001
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
// SetWindowLongPtr accepts only GWLP_WNDPROC with a nonzero value, and SetClassLongPtrA only
// GCLP_HICON.
#define GWLP_WNDPROC (-4)
#define GCLP_HICON (-14)
// Without PM_REMOVE, PeekMessage copies the oldest message and leaves it in the queue.
#define PM_REMOVE 0x0001

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                               LPARAM param);
HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                               LPARAM param);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
LRESULT WINAPI DefDlgProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI DefDlgProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// Calls the window's current procedure directly and returns its result; a null or destroyed window
// gives 0.
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Converts texts only for WM_SETTEXT, WM_GETTEXT, LB_ADDSTRING, LB_FINDSTRINGEXACT and LB_GETTEXT;
// every other message passes to SendMessageW unchanged.
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Both posting calls append to one queue shared by all windows. A null window is accepted, but
// such a message is dropped when it is dispatched.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND WINAPI GetDlgItem(HWND dialog, int id);
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
BOOL WINAPI ShowWindow(HWND window, int show);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND window);
BOOL WINAPI IsWindowVisible(HWND window);
// Visits every descendant, depth first, from a list taken before the first callback: windows
// destroyed during the walk are skipped, and windows created during it are not visited.
BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
int WINAPI GetClassNameA(HWND window, LPSTR buffer, int size);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
int WINAPI GetSystemMetrics(int index);
BOOL WINAPI SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param);
// The previous procedure comes back. The new procedure must pass on the messages it does not
// handle, or the control loses its text, check and list handling.
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
ULONG_PTR WINAPI SetClassLongPtrA(HWND window, int index, LONG_PTR value);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
HWND WINAPI SetFocus(HWND window);
// The window and filter range are ignored: any queued message matches, oldest first.
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg);
HWND WINAPI GetWindow(HWND window, UINT relation);
// Formats with vsnprintf, so the format codes follow the C library's.
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
// ---- text measuring (GDI) ---------------------------------------------------
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
// A negative length means the text runs up to its NUL.
int WINAPI DrawTextW(HDC dc, LPWSTR text, int length, LPRECT rect, UINT format);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);

// ---- shell ------------------------------------------------------------------
typedef struct StandinItemId* LPITEMIDLIST;
typedef const struct StandinItemId* LPCITEMIDLIST;
typedef LPITEMIDLIST PIDLIST_ABSOLUTE;
typedef int(CALLBACK* BFFCALLBACK)(HWND, UINT, LPARAM, LPARAM);
typedef struct _browseinfoW {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPWSTR pszDisplayName;
  LPCWSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;
#define BIF_RETURNONLYFSDIRS 0x0001
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW info);
BOOL WINAPI SHGetPathFromIDListW(LPCITEMIDLIST item, LPWSTR path);
HINSTANCE WINAPI ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               INT show);
// In Win32, cbSize must hold sizeof(SHELLEXECUTEINFOW), and SEE_MASK_NOCLOSEPROCESS asks for
// hProcess to be filled in.
typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_NO_UI 0x00000400
BOOL WINAPI ShellExecuteExW(LPSHELLEXECUTEINFOW info);

// ---- version and process start ----------------------------------------------
typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);

// cb holds the structure's size; wShowWindow counts only when dwFlags includes
// STARTF_USESHOWWINDOW.
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;
#define STARTF_USESHOWWINDOW 0x00000001

LPWSTR WINAPI GetCommandLineW(void);
DWORD WINAPI GetCurrentProcessId(void);
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// As a timeout, INFINITE makes WaitForSingleObject wait until the object is signalled;
// WAIT_OBJECT_0 is its answer when that happens.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0
BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                           LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startup,
                           LPPROCESS_INFORMATION process);
