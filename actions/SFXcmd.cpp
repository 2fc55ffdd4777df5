// The after-extraction command: "first part[|second part]", where "><" stands
// for the destination folder with its trailing backslash. Builds the two
// parts, the run check box caption, and opens the program or installs the INF.
#include "actions/SFXcmd.h"

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "files/SFXmisc.h"
#include "ui/Dialog.h"

namespace {
constexpr char OpenVerb[] = "open";
HANDLE Launched;  // the command's process, kept to be waited for
constexpr size_t ShortestLaunchable = 5;  // program texts of 4 characters or fewer never run

// Appends as much of text as fits in out (size bytes, NUL included).
void AppendBounded(char* out, size_t size, const char* text) {
  size_t length = strlen(out);
  while (*text && length + 1 < size) out[length++] = *text++;
  out[length] = 0;
}
}  // namespace

void CommandPart(int which, char* out, size_t size) {
  AddTrailingBackslash(ExtractDir);
  out[0] = 0;
  // Split before filling in the folder, so a bar in the folder cannot split.
  int bar = FindFirstChar(CommandText, '|');
  if (which == 1) {
    AppendBounded(out, size, CommandText);
    if (bar >= 0 && static_cast<size_t>(bar) < size) out[bar] = 0;
  } else if (bar >= 0) {
    AppendBounded(out, size, CommandText + bar + 1);
  }
  // Too many markers for the buffer: the part keeps its markers. "><" cannot
  // stand in a file name, so such a part never opens anything else.
  ReplaceMarker(out, size, ExtractDir);
  // Only a shorter short form is written over the text; otherwise it stays.
  SfxShortenPath(out);
}

bool IsInfFile(const char* text) {
  size_t length = strlen(text);
  if (length < 4) return false;
  const char* tail = text + length - 4;
  if (tail[0] != '.') return false;
  const char inf[] = "INF";
  for (int i = 0; i < 3; ++i) {
    char c = tail[i + 1];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != inf[i]) return false;
  }
  return true;
}

void RunCheckBoxText(char* out, size_t size) {
  char* caption = static_cast<char*>(SfxAlloc(CommandPartSize));
  char firstName[NamePartSize];
  char secondName[NamePartSize];
  CommandPart(1, caption, CommandPartSize);
  NamePart(caption, firstName);
  CommandPart(2, caption, CommandPartSize);
  NamePart(caption, secondName);

  // Built whole before it is cut to the caller's buffer: 23 + 255 + 1 + 255
  // units, even in UTF-8 and with every marker made "install", fit the block.
  caption[0] = 0;
  AppendBounded(caption, CommandPartSize, SFX_RUN_CAPTION);
  AppendBounded(caption, CommandPartSize, firstName);
  AppendBounded(caption, CommandPartSize, " ");
  AppendBounded(caption, CommandPartSize, secondName);
  ReplaceMarker(caption, CommandPartSize, IsInfFile(firstName) ? SFX_VERB_INSTALL : SFX_VERB_RUN);
  out[0] = 0;
  AppendBounded(out, size, caption);
  SfxFree(caption);
}

void LaunchCommand(int checkState) {
  if (checkState != 1 || !HasCommand || NoRun) return;
  char* program = static_cast<char*>(SfxAlloc(2 * CommandPartSize));
  char* parameters = program + CommandPartSize;
  CommandPart(1, program, CommandPartSize);
  CommandPart(2, parameters, CommandPartSize);
  if (strlen(program) >= ShortestLaunchable) {
    HANDLE process;
    bool started = IsInfFile(program) ? InstallInf(program, parameters, &process)
                                      : SfxShellExecute(OpenVerb, program, parameters, ExtractDir, SW_SHOW, &process);
    if (!started) {
      ExitCode = ExitCommandFailed;
      TellUser(nullptr, program, SFX_CAPTION_RUN_FAILED, MB_ICONERROR);
    } else if (WaitForCommand) {
      Launched = process;
    } else if (process) {
      CloseHandle(process);
    }
  }
  SfxFree(program);
}

void WaitForLaunched() {
  if (!Launched) return;
  WaitForSingleObject(Launched, INFINITE);
  GetExitCodeProcess(Launched, &ExitCode);
  CloseHandle(Launched);
  Launched = nullptr;
}
