// The driver's test fixture: a combined file opened as the program's own
// file, the main dialog's lists from the stand-in, and looks at the disk.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "common/SFXstrings.h"
#include "decode/SFXcrc.h"
#include "extract/SFXwalk.h"
#include "platform/standin.h"
#include "tests/support/combined.h"
#include "ui/resource.h"

namespace walktest {

namespace fs = std::filesystem;

inline const std::string AllExtracted = "[Finished.] All files have been extracted";
inline const std::string SomeFailed = "[Error..] Some file(s) could not be extracted";

inline ZipEntrySpec Stored(const std::string& name, const std::string& data) {
  ZipEntrySpec spec;
  spec.name = name;
  spec.data = data;
  return spec;
}

inline ZipEntrySpec Encrypted(const std::string& name, const std::string& data, const std::string& password) {
  ZipEntrySpec spec = Stored(name, data);
  spec.password = password;
  return spec;
}

// Writes `v` little-endian over four bytes at `at`: 0x12345678 becomes 78 56 34 12, as ZIP header
// fields are laid out.
inline void Patch32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Local header offsets: 14 CRC-32, 18 compressed size.
inline std::string WithCrc(const ZipEntrySpec& spec, uint32_t crc) {
  std::string entry = BuildLocalEntry(spec);
  Patch32(entry, 14, crc);
  return entry;
}
inline std::string WithCompressedSize(const ZipEntrySpec& spec, uint32_t size) {
  std::string entry = BuildLocalEntry(spec);
  Patch32(entry, 18, size);
  return entry;
}

// The entry's MS-DOS time read as UTC (the tests run with TZ=UTC).
inline time_t DosTime(uint16_t date, uint16_t time) {
  // Splits the packed MS-DOS fields: for example, date 0x5865 gives year 80 + 44 (2024), month 3
  // and day 5, and time 0x30E4 gives 06:07 and 4 * 2 = 8 seconds; zeroing `t` leaves the other
  // fields at zero.
  struct tm t = {};
  t.tm_year = 80 + (date >> 9);
  t.tm_mon = ((date >> 5) & 0x0F) - 1;
  t.tm_mday = date & 0x1F;
  t.tm_hour = time >> 11;
  t.tm_min = (time >> 5) & 0x3F;
  t.tm_sec = (time & 0x1F) * 2;
  return timegm(&t);
}

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
    // TZ is fixed to UTC before any test reads times, matching DosTime's UTC reading.
    setenv("TZ", "UTC", 1);
    tzset();
    CrcTable = static_cast<DWORD*>(SfxAlloc(1028));
    BuildCrcTable();
    folder = MakeTempDir();
    out = folder + "/out";
    fs::create_directory(out);
    // Mode 0 overwrites without asking; the finished box is switched on so a clean walk ends with
    // AllExtracted.
    ShowFinishedMessage = true;
    OverwriteMode = 0;
    dialog = StandinCreateDialog("MainDialog");
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    SfxResetGlobals();
    StandinReset();
  }
  // Gives table-driven tests a fresh fixture per row, including a new temporary folder and main
  // dialog.
  void Restart() {
    TearDown();
    SetUp();
  }

  // Stub image, option header, then `archive`, opened as the program's own file.
  void OpenArchive(const std::string& archive) {
    std::string head = BuildSfxHeader(SfxHeaderSpec{});
    WriteBytes(folder + "/sfx.exe", StubImage() + head + archive);
    // The combined file lands in the shared ArchiveHandle; ArchiveStart is the offset just past
    // the stub and option header, where the first ZIP entry begins.
    ArchiveHandle = CreateFileA(StandinWindowsPath(folder + "/sfx.exe").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(ArchiveHandle, INVALID_HANDLE_VALUE);
    ArchiveStart = StubSize + static_cast<DWORD>(head.size());
  }
  void Open(const std::vector<ZipEntrySpec>& entries) { OpenArchive(BuildZip(entries)); }

  HWND Pending() { return GetDlgItem(dialog, IDC_PENDING_LIST); }

  // As the main dialog starts: list mode, then every item selected.
  void ListAndSelectAll() {
    // The list pass fills the pending list and is expected to return false; index -1 in LB_SETSEL
    // then selects every item.
    EXPECT_FALSE(WalkArchive(dialog, IDC_PENDING_LIST, true));
    SendMessageA(Pending(), LB_SETSEL, TRUE, -1);
  }
  bool Extract(const std::string& destination = "") {
    std::string dest = destination.empty() ? StandinWindowsPath(out) : destination;
    strcpy(ExtractDir, dest.c_str());
    return WalkArchive(dialog, IDC_PENDING_LIST, false);
  }
  bool ListAndExtract() {
    ListAndSelectAll();
    return Extract();
  }

  // The list's items in UTF-8.
  std::vector<std::string> Items(bool selectedOnly = false) { return StandinListItems(Pending(), selectedOnly); }
  std::vector<std::string> Selected() { return Items(true); }

  static std::vector<std::string> Boxes() {
    std::vector<std::string> lines;
    // Each box becomes "[caption] text", the form AllExtracted and SomeFailed are written in.
    for (const StandinMessageBox& box : StandinMessageBoxes()) lines.push_back("[" + box.caption + "] " + box.text);
    return lines;
  }

  // Everything below `root`, relative and sorted; folders end in a slash.
  static std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      std::string name = fs::relative(item.path(), root).string();
      // The trailing slash tells folders from files, so "d/" sorts before "d/x.h"; an empty root
      // gives an empty list.
      if (item.is_directory()) name += "/";
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Status() { return StandinText(GetDlgItem(dialog, IDC_STATUS)); }

  time_t MTime(const std::string& path) {
    struct stat st = {};
    // A failed stat is reported and yields 0 from the zeroed struct.
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
  }

  std::string folder, out;
  HWND dialog = nullptr;
};

}  // namespace walktest
