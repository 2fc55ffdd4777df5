// INF installation through the rundll host of the platform's setup library:
// the DefaultInstall section, reboot mode 132 (the INF's folder is the source,
// the user is asked before a needed restart).
#include "actions/SFXcmd.h"

#include "common/SFXcrt.h"
#include "common/SFXstrings.h"
#include "common/SFXtext.h"

namespace {
constexpr DWORD VersionInfoSize = 148;
constexpr char RebootMode[] = " 132 ";
}  // namespace

UINT InstallInf(const char* infPath, const char* sectionHint) {
  const char* suffix = strcmp(sectionHint, SFX_INF_NT_SUFFIX) ? "" : SFX_INF_NT_SUFFIX;

  OSVERSIONINFOA version;
  version.dwOSVersionInfoSize = VersionInfoSize;
  if (!GetVersionExA(&version)) return 0;

  char* line = static_cast<char*>(
      SfxAlloc(static_cast<DWORD>(strlen(infPath) + sizeof SFX_INF_LINE_WIN95 + sizeof SFX_INF_NT_SUFFIX +
                                   sizeof RebootMode)));
  line[0] = 0;
  if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    strcpy(line, SFX_INF_LINE_WIN95);
  } else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    strcpy(line, SFX_INF_LINE_NT);
    strcat(line, suffix);
    strcat(line, RebootMode);
  }
  strcat(line, infPath);
  UINT result = SfxWinExec(line, SW_SHOW);
  SfxFree(line);
  return result;
}
