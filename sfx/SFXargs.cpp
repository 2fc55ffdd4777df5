// The command line, read once at start-up into settings beside the option
// header's, for deployment tools that run the program with no one at the
// screen. Switches start with '/' or '-', in any case:
//   /S  -y               silent: no window, no question, no box
//   /D=folder  -ofolder  the destination, taken as it stands
//   /O:overwrite  /O:skip  /O:ask   what to do with existing files
//   /NORUN               extract only: the command is not started
//   -psecret             the password of encrypted entries
//   /LOG=file            a log of the run (ui/SFXtell.cpp)
//   /?                   a box listing the switches
// Words are split at blanks outside double quotes, and the quotes are dropped
// wherever they stand ("/D=C:\My Apps", /D="C:\My Apps", -o"C:\Tools"); a
// backslash is a backslash, as in paths. The first word is the program.
// A header that forbids switches has them all forgotten (ApplySwitches).
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "sfx/SFX.h"
#include "ui/Dialog.h"
#include "ui/resource.h"

namespace {

bool SwitchBad;         // a word the stub does not know, or a value it cannot take
bool UsageAsked;        // /?
int OverwriteSwitch;    // 0, or the radio button of /O:

// The next word of the line into `word` (as long as the line), quotes
// dropped; answers where the line goes on, or null when no word is left.
const char* NextWord(const char* line, char* word) {
  while (*line == ' ' || *line == '\t') ++line;
  if (!*line) return nullptr;
  for (bool quoted = false; *line && (quoted || (*line != ' ' && *line != '\t')); ++line) {
    if (*line == '"')
      quoted = !quoted;
    else
      *word++ = *line;
  }
  *word = 0;
  return line;
}

// True when `word` starts with `name` (lower case) in any case; `value` is
// the rest of the word.
bool Named(const char* word, const char* name, const char** value) {
  for (; *name; ++word, ++name)
    if ((*word | 0x20) != *name) return false;
  *value = word;
  return true;
}

// Copies a switch's text when it fits `units` units and its buffer.
bool TakeText(char* to, const char* text, size_t units) {
  if (!*text || TextUnits(text) > units) return false;
  strcpy(to, text);
  return true;
}

}  // namespace

bool ParseSwitches(const char* line) {
  SwitchBad = UsageAsked = false;
  OverwriteSwitch = 0;
  char* word = static_cast<char*>(SfxAlloc(static_cast<DWORD>(strlen(line) + 1)));
  line = NextWord(line, word);  // the program
  while (line && (line = NextWord(line, word))) {
    const char* value;
    const char* name = word + 1;
    bool known = word[0] == '/' || word[0] == '-';
    if (!known) {
    } else if ((Named(name, "s", &value) || Named(name, "y", &value)) && !*value) {
      Silent = true;
    } else if (Named(name, "norun", &value) && !*value) {
      NoRun = true;
    } else if (Named(name, "?", &value) && !*value) {
      UsageAsked = true;
    } else if (Named(name, "o:", &value)) {
      OverwriteSwitch = 0;
      if (Named(value, "overwrite", &name) && !*name) OverwriteSwitch = IDC_OVERWRITE;
      if (Named(value, "skip", &name) && !*name) OverwriteSwitch = IDC_SKIP;
      if (Named(value, "ask", &name) && !*name) OverwriteSwitch = IDC_ASK;
      known = OverwriteSwitch != 0;
    } else if (Named(name, "log=", &value)) {
      known = TakeText(LogPath, value, MAX_PATH - 1);
    } else if (Named(name, "d=", &value) || Named(name, "o", &value)) {
      // The destination as the edit would hold it: 259 units.
      known = TakeText(DestinationSwitch, value, MAX_PATH - 1);
    } else if (Named(name, "p", &value)) {
      known = TakeText(SavedPassword, value, PasswordSize / Utf8PerUnit - 1);
    } else {
      known = false;
    }
    if (!known) SwitchBad = true;
  }
  SfxFree(word);
  return !SwitchBad;
}

void ReadCommandLine() {
  char* line = SfxGetCommandLine();
  ParseSwitches(line);
  SfxFree(line);
  if (LogPath[0] && !OpenLog()) SwitchBad = true;  // asked for and not to be had
}

void ApplySwitches() {
  if (IgnoreSwitches) {
    Silent = NoRun = false;
    DestinationSwitch[0] = SavedPassword[0] = 0;
    CloseLog(true);
    return;
  }
  if (SwitchBad || UsageAsked) {
    ExitCode = SwitchBad ? ExitBadCommandLine : ExitExtracted;
    TellUser(nullptr, SFX_USAGE, CaptionText, SwitchBad ? MB_ICONERROR : MB_ICONINFORMATION);
    Shutdown();
  }
  if (OverwriteSwitch) DefaultOverwriteId = OverwriteSwitch;
  if (DestinationSwitch[0]) {
    strcpy(DefaultDirText, DestinationSwitch);
    HasDefaultDir = true;
  }
  if (Silent) {
    // No one to press Extract or to answer: as -y means yes to all.
    AutoExtract = true;
    if (DefaultOverwriteId == IDC_ASK) DefaultOverwriteId = IDC_OVERWRITE;
  }
}
