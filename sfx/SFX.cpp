// The program entry, start-up and shutdown, and the one read handle on the
// program's own file.
#include "sfx/SFX.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "actions/SFXcmd.h"
#include "decode/SFXcrc.h"
#include "files/SFXmisc.h"
#include "ui/Dialog.h"

DWORD SeekArchive(DWORD position, DWORD method) {
  // The high half carries positions of 2 GiB and more, and backward distances.
  LONG high = method == FILE_BEGIN ? 0 : static_cast<LONG>(position) >> 31;
  LastSeekPos = SetFilePointer(ArchiveHandle, static_cast<LONG>(position), &high, method);
  return LastSeekPos;
}

// Users start the program from a folder that holds whatever else they
// downloaded. Its own imports are KnownDLLs, always taken from the system, but
// the DLLs the system loads later on its behalf (themes, common controls,
// shell extensions) are looked for in the program's folder first. So before
// anything can load a DLL, the search is narrowed. Both calls are looked up
// at run time: older systems lack them.
static void NarrowDllSearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesCall)(DWORD);
  typedef BOOL(WINAPI * SetDllDirectoryCall)(LPCSTR);
  HMODULE kernel = GetModuleHandleA("kernel32");
  // The system folder only: neither the program's folder nor the current
  // directory is searched (Windows 8 on; Vista and 7 with an update).
  auto systemOnly = reinterpret_cast<SetDefaultDllDirectoriesCall>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (systemOnly && systemOnly(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Where that is missing, at least the current directory leaves the search
  // (XP SP1 on); the program's folder stays, as nothing older can remove it.
  auto noCurrent = reinterpret_cast<SetDllDirectoryCall>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (noCurrent) noCurrent("");
}

static void AllocateStartupBuffers() {
  CrcTable = static_cast<DWORD*>(SfxAlloc(1028));
  DefaultDirText = static_cast<char*>(SfxAlloc(TextBufferSize));
  CommandText = static_cast<char*>(SfxAlloc(TextBufferSize));
  CaptionText = static_cast<char*>(SfxAlloc(TextBufferSize));
  StartMessageText = static_cast<char*>(SfxAlloc(TextBufferSize));
  memset(CaptionText, 0, TextBufferSize);
  memcpy(CaptionText, SFX_DEFAULT_CAPTION, sizeof SFX_DEFAULT_CAPTION - 1);
}

void Shutdown() {
  SfxFree(DefaultDirText);
  SfxFree(CommandText);
  SfxFree(CaptionText);
  SfxFree(StartMessageText);
  DefaultDirText = CommandText = CaptionText = StartMessageText = nullptr;
  if (ArchiveHandle != INVALID_HANDLE_VALUE) {
    if (!CloseHandle(ArchiveHandle))
      TellUser(nullptr, SFX_MSG_CLOSE_FAILED, SFX_CAPTION_ERROR, MB_ICONERROR);
    ArchiveHandle = INVALID_HANDLE_VALUE;
  }
  SfxFree(CrcTable);
  CrcTable = nullptr;
  // SavedPassword and ExistingFileName are fixed buffers: nothing to release.
  CloseLog(false);
  ExitProcess(ExitCode);
}

extern "C" void SFX() {
  NarrowDllSearch();
  ExitCode = ExitUserEnded;  // until a run says otherwise
  AllocateStartupBuffers();
  ReadCommandLine();

  char ownPath[TextBufferSize];
  SfxGetModuleFileName(ownPath);
  ArchiveHandle = SfxCreateFile(ownPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (ArchiveHandle == INVALID_HANDLE_VALUE) {
    ExitCode = ExitArchiveUnreadable;
    TellUser(nullptr, ownPath, SFX_MSG_READ_ERROR, MB_ICONERROR);
    Shutdown();
  }

  BuildCrcTable();
  ParseOptionHeader();
  // A folder of its own under %TEMP%, made for this run and removed after
  // it, whatever the command did (unless a destination was given).
  char temporary[TextBufferSize];
  temporary[0] = 0;
  if (TemporaryRun && !DestinationSwitch[0]) {
    if (!MakeTemporaryFolder(temporary)) {
      ExitCode = ExitSomeFailed;
      SfxGetTempPath(temporary);
      TellUser(nullptr, temporary, SFX_MSG_DIR_ERROR, MB_ICONERROR);
      Shutdown();
    }
    strcpy(DefaultDirText, temporary);
    HasDefaultDir = true;
  }
  if (AutoExtract)
    RunUnattended();
  else
    SfxDialogBox("MainDialog", nullptr, MainDialogProc);
  WaitForLaunched();
  if (temporary[0]) {
    // A folder that is a process's current directory cannot be removed, and
    // the shell may have left ours there when it started the command.
    char parent[TextBufferSize];
    ParentPart(temporary, parent);
    SfxSetCurrentDirectory(parent);
    RemoveTree(temporary);
  }
  Shutdown();
}
