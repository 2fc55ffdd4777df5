// The native host: runs the stub's program entry with FILE as the program's
// own file, on the stand-in. Prints every message box as "[caption] text" as
// it appears; with --script, a scripted user answers the windows.
//   sfxhost FILE [--script SCRIPT]
// Exit code: the program's own (0), or 3 when the script met a problem.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/script.h"
#include "platform/standin.h"
#include "sfx/SFX.h"

static std::string AbsolutePosix(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  return std::string(getcwd(here, sizeof here) ? here : ".") + "/" + path;
}

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--script")) {
    fprintf(stderr, "usage: sfxhost FILE [--script SCRIPT]\n");
    return 2;
  }
  if (argc == 4) {
    std::ifstream in(argv[3]);
    if (!in) {
      fprintf(stderr, "sfxhost: cannot read %s\n", argv[3]);
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    StandinLoadScript(text.str());
  }
  StandinSetModuleFile(StandinWindowsPath(AbsolutePosix(argv[1])));
  StandinOnMessageBox([](const StandinMessageBox& box) {
    printf("[%s] %s\n", box.caption.c_str(), box.text.c_str());
    fflush(stdout);
  });
  StandinOnNote([](const std::string& note) { fprintf(stderr, "%s\n", note.c_str()); });
  int code = StandinRunProgram([] { SFX(); });
  if (StandinStepsLeft() > 0) StandinScriptProblem("the script has steps that were never reached");
  for (const std::string& problem : StandinScriptProblems()) fprintf(stderr, "FAIL: %s\n", problem.c_str());
  if (!StandinScriptProblems().empty()) return 3;
  return code < 0 ? 0 : code;
}
