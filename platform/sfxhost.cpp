// The native host: runs the stub's program entry with FILE as the program's
// own file, on the stand-in. Prints every message box as "[caption] text" (in
// UTF-8) as it appears; with --script, a scripted user answers the windows. --reg puts a
// text value (UTF-8, stored with its NUL) into the stand-in's registry first; KEY
// starts with its root (HKCU, HKLM, HKU or the long names).
// --args gives the program's command line behind its own quoted path;
// --launch-exit the exit code every started process ends with.
//   sfxhost FILE [--script SCRIPT] [--reg KEY VALUE DATA]... [--args LINE] [--launch-exit N]
// Nothing is started here: every shell opening and command start the program
// asked for is printed on stderr at the end, one line each, fields split by tabs:
//   launch<TAB>ShellExecuteExW<TAB>verb<TAB>file<TAB>parameters<TAB>folder<TAB>show
//   launch<TAB>CreateProcessW<TAB>command line<TAB>show
// then the program's exit code as "exit<TAB>N".
// Exit code: the program's own, or 125 when the script met a problem.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/launch.h"
#include "platform/registry.h"
#include "platform/script.h"
#include "platform/standin.h"
#include "sfx/SFX.h"

static std::string AbsolutePosix(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  return std::string(getcwd(here, sizeof here) ? here : ".") + "/" + path;
}

static bool RootOf(const std::string& key, HKEY* root, std::string* path) {
  static const struct {
    const char* name;
    HKEY root;
  } roots[] = {{"HKCU", HKEY_CURRENT_USER},  {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
               {"HKLM", HKEY_LOCAL_MACHINE}, {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
               {"HKU", HKEY_USERS},          {"HKEY_USERS", HKEY_USERS}};
  size_t slash = key.find('\\');
  if (slash == std::string::npos) return false;
  for (const auto& known : roots) {
    if (key.compare(0, slash, known.name) == 0) {
      *root = known.root;
      *path = key.substr(slash + 1);
      return true;
    }
  }
  return false;
}

static int Usage() {
  fprintf(stderr, "usage: sfxhost FILE [--script SCRIPT] [--reg KEY VALUE DATA]... [--args LINE] [--launch-exit N]\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string arguments;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--script" && i + 1 < argc) {
      std::ifstream in(argv[++i]);
      if (!in) {
        fprintf(stderr, "sfxhost: cannot read %s\n", argv[i]);
        return 2;
      }
      std::stringstream text;
      text << in.rdbuf();
      StandinLoadScript(text.str());
    } else if (option == "--args" && i + 1 < argc) {
      arguments = argv[++i];
    } else if (option == "--launch-exit" && i + 1 < argc) {
      StandinSetLaunchExitCode(static_cast<DWORD>(strtoul(argv[++i], nullptr, 10)));
    } else if (option == "--reg" && i + 3 < argc) {
      HKEY root;
      std::string path;
      if (!RootOf(argv[i + 1], &root, &path)) {
        fprintf(stderr, "sfxhost: no registry root in %s\n", argv[i + 1]);
        return 2;
      }
      StandinRegistrySet(root, path, argv[i + 2], std::string(argv[i + 3]) + '\0');
      i += 3;
    } else {
      return Usage();
    }
  }
  std::string self = StandinWindowsPath(AbsolutePosix(argv[1]));
  StandinSetModuleFile(self);
  StandinSetCommandLine("\"" + self + "\"" + (arguments.empty() ? "" : " " + arguments));
  StandinOnMessageBox([](const StandinMessageBox& box) {
    printf("[%s] %s\n", box.caption.c_str(), box.text.c_str());
    fflush(stdout);
  });
  StandinOnNote([](const std::string& note) { fprintf(stderr, "%s\n", note.c_str()); });
  int code = StandinRunProgram([] { SFX(); });
  for (const StandinShellCall& call : StandinShellCalls())
    fprintf(stderr, "launch\tShellExecuteExW\t%s\t%s\t%s\t%s\t%d\n", call.verb.c_str(), call.file.c_str(),
            call.parameters.c_str(), call.directory.c_str(), call.show);
  for (const StandinProcessCall& call : StandinProcessCalls())
    fprintf(stderr, "launch\tCreateProcessW\t%s\t%u\n", call.commandLine.c_str(), call.show);
  if (code < 0) code = 0;  // the program returned without ending the process
  fprintf(stderr, "exit\t%d\n", code);
  if (StandinStepsLeft() > 0) StandinScriptProblem("the script has steps that were never reached");
  for (const std::string& problem : StandinScriptProblems()) fprintf(stderr, "FAIL: %s\n", problem.c_str());
  if (!StandinScriptProblems().empty()) return 125;
  return code;
}
