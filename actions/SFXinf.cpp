// INF installation through the rundll host of the platform's setup library:
// the DefaultInstall section, reboot mode 132 (the INF's folder is the source,
// the user is asked before a needed restart).
#include "actions/SFXcmd.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "common/SFXtext.h"

namespace {
constexpr DWORD VersionInfoSize = 148;
constexpr char RebootMode[] = " 132 ";
}  // namespace

bool InstallInf(const char* infPath, const char* sectionHint, HANDLE* process) {
  const char* suffix = strcmp(sectionHint, SFX_INF_NT_SUFFIX) ? "" : SFX_INF_NT_SUFFIX;

  OSVERSIONINFOA version;
  version.dwOSVersionInfoSize = VersionInfoSize;
  *process = nullptr;
  if (!GetVersionExA(&version)) return false;

  // A quote, the folder, then the longest line of a family.
  char* line = static_cast<char*>(SfxAlloc(static_cast<DWORD>(1 + TextBufferSize + sizeof SFX_INF_LINE_WIN95 +
                                                               sizeof SFX_INF_NT_SUFFIX + sizeof RebootMode +
                                                               strlen(infPath))));
  line[0] = 0;
  bool windowsFamily = version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  if (windowsFamily || version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    // The host by its full path: by its bare name it would be looked for in
    // this program's own folder first, where a download may have left a
    // program of that name. Quoted, as a folder such as "C:\My Windows" would
    // otherwise start C:\My.exe. Without the folder nothing is started.
    line[0] = '"';
    if (windowsFamily)
      SfxGetWindowsDirectory(line + 1);
    else
      SfxGetSystemDirectory(line + 1);
    if (!line[1]) {
      SfxFree(line);
      return false;
    }
    if (windowsFamily) {
      strcat(line, SFX_INF_LINE_WIN95);
    } else {
      strcat(line, SFX_INF_LINE_NT);
      strcat(line, suffix);
      strcat(line, RebootMode);
    }
  }
  strcat(line, infPath);
  bool started = SfxWinExec(line, SW_SHOW, process);
  SfxFree(line);
  return started;
}
