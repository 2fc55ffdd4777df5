// Reads a program's resources back through the system, as Explorer's Details
// tab and its icon views do, and prints them in UTF-8, one fact a line:
//   version: FILE-VERSION PRODUCT-VERSION os=HEX type=N   (VS_FIXEDFILEINFO)
//   KEY=TEXT                          for each text asked for, or KEY missing
//   icon N: RRGGBB                     the centre pixel of the icon at N pixels
// Usage: resinfo.exe FILE KEY...
#include <windows.h>

#include <stdio.h>

namespace {

void PrintUtf8(const wchar_t* text) {
  char out[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
  fputs(n > 0 ? out : "?", stdout);
}

// The centre pixel of the icon the system picks for `size` pixels.
void PrintIcon(HMODULE module, int size) {
  HICON icon = static_cast<HICON>(LoadImageW(module, L"MNICON", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  if (!icon) {
    printf("icon %d: missing\n", size);
    return;
  }
  // A 32-bit bitmap of our own: no screen needed.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all = {0, 0, size, size};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  GdiFlush();
  DWORD c = static_cast<DWORD*>(bits)[(size / 2) * size + size / 2];
  printf("icon %d: %06lX\n", size, c & 0xFFFFFF);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  DestroyIcon(icon);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fputs("usage: resinfo.exe FILE KEY...\n", stderr);
    return 2;
  }
  DWORD ignored = 0, size = GetFileVersionInfoSizeW(argv[1], &ignored);
  static BYTE block[65536];
  if (size == 0 || size > sizeof block || !GetFileVersionInfoW(argv[1], 0, size, block)) {
    printf("version: none\n");
  } else {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
        fixed->dwSignature == 0xFEEF04BD)
      printf("version: %lu.%lu.%lu.%lu %lu.%lu.%lu.%lu os=%lX type=%lu\n", fixed->dwFileVersionMS >> 16,
             fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
             fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
             fixed->dwProductVersionLS & 0xFFFF, fixed->dwFileOS, fixed->dwFileType);
    else
      printf("version: no fixed part\n");
    // The texts of the first translation the block lists, as Explorer takes them.
    WORD* translation = nullptr;
    if (!VerQueryValueW(block, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < 4)
      printf("translation: none\n");
    for (int i = 2; i < argc && translation && length >= 4; ++i) {
      wchar_t path[256];
      swprintf(path, 256, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], argv[i]);
      wchar_t* text = nullptr;
      UINT chars = 0;
      PrintUtf8(argv[i]);
      if (VerQueryValueW(block, path, reinterpret_cast<void**>(&text), &chars) && text) {
        fputs("=", stdout);
        PrintUtf8(text);
        fputs("\n", stdout);
      } else {
        fputs(" missing\n", stdout);
      }
    }
  }
  HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    printf("icons: cannot load the file (error %lu)\n", GetLastError());
    return 1;
  }
  static const int sizes[] = {16, 32, 48, 256};
  for (int size : sizes) PrintIcon(module, size);
  FreeLibrary(module);
  return 0;
}
