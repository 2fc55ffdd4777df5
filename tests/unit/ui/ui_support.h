// Shared by the dialog tests: runs the whole program on a combined file in a
// fresh folder, with a test hand on the main dialog.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "platform/launch.h"
#include "platform/standin.h"
#include "sfx/SFX.h"
#include "tests/support/combined.h"
#include "ui/resource.h"

// Option bits of the header.
constexpr uint8_t OptShowRun = 0x01, OptKeepPending = 0x02, OptHideOverwrite = 0x04, OptOverwrite = 0x08,
                  OptSkip = 0x10, OptNoSizeCheck = 0x20, OptAuto = 0x40, OptNoFinished = 0x80;

inline LRESULT Send(HWND w, UINT m, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageW(w, m, wp, lp); }
inline std::string TextOf(HWND w) { return StandinText(w); }  // UTF-8
inline std::string ItemText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }
inline int CheckOf(HWND dialog, int id) { return static_cast<int>(Send(GetDlgItem(dialog, id), BM_GETCHECK)); }
inline void Click(HWND dialog, int id) { Send(GetDlgItem(dialog, id), BM_CLICK); }
inline void SetItem(HWND dialog, int id, const std::string& text) { StandinSetText(GetDlgItem(dialog, id), text); }
inline bool IsMain(HWND dialog) { return GetDlgItem(dialog, IDC_PENDING_LIST) != nullptr; }

class ProgramRun {
 public:
  ProgramRun() : folder(MakeTempDir()), dest(folder + "/dest") {
    mkdir(dest.c_str(), 0755);
  }
  // Empties the destination folder, for the next row of a table.
  void FreshDest() {
    std::filesystem::remove_all(dest);
    mkdir(dest.c_str(), 0755);
  }
  // The destination folder's Windows form.
  std::string DestWin() const { return StandinWindowsPath(dest); }
  std::string Win(const std::string& posix) const { return StandinWindowsPath(posix); }

  // Runs the program; `mainTurns` are the test's hand on the main dialog, one
  // per idle turn (after them, or for other dialogs, the script answers).
  int Run(SfxHeaderSpec header, const std::vector<ZipEntrySpec>& entries, const std::string& script = "") {
    std::string exe = folder + "/setup.exe";
    WriteBytes(exe, BuildCombined(header, entries));
    StandinSetModuleFile(StandinWindowsPath(exe));
    if (!script.empty()) StandinLoadScript(script);
    turn = 0;
    StandinSetUser([this](HWND dialog) {
      if (!IsMain(dialog) || turn >= mainTurns.size()) return other ? other(dialog) : false;
      mainTurns[turn++](dialog);
      return true;
    });
    return StandinRunProgram([] { SFX(); });
  }

  std::string folder, dest;
  std::vector<std::function<void(HWND)>> mainTurns;
  std::function<bool(HWND)> other;  // the hand on every other dialog
  size_t turn = 0;
};

// A fixture for tests that run the whole program: fresh globals and stand-in
// around every test.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
  }
  void TearDown() override {
    StandinReset();
    SfxResetGlobals();
  }
  ProgramRun run;
};

inline std::vector<std::string> BoxTexts() {
  std::vector<std::string> out;
  for (const StandinMessageBox& box : StandinMessageBoxes()) out.push_back("[" + box.caption + "] " + box.text);
  return out;
}
