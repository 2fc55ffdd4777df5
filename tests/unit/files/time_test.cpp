// File time stamping: MS-DOS local time, converted with the zone offset in
// force at extraction (Europe/Berlin here), set as the last-write time only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "common/SFXgbls.h"
#include "files/SFXmisc.h"
#include "platform/standin.h"
#include "tests/support/combined.h"

namespace {

// A FILETIME counts 100-nanosecond ticks, so one second is ten million of them; the tick counts
// read through Ticks are compared against UTC seconds scaled by this.
constexpr int64_t TicksPerSecond = 10000000;
// Seconds from the FILETIME epoch, 1 January 1601, to the Unix epoch; added to a time_t before
// scaling, it gives the tick count a correct conversion must produce.
constexpr int64_t SecondsFrom1601To1970 = 11644473600LL;

// timegm reads the fields as UTC, so expected values stay the same whatever TZ SetUp puts in
// force; year and month are shifted to the origins struct tm uses.
time_t Utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

// Packs a date the MS-DOS way: years since 1980 in bits 9 to 15, month in 5 to 8, day in 0 to 4.
// Nothing is range-checked, so month 0 or 13 can be built for the refused rows. DosDate(2025, 1,
// 1) is 45 << 9 | 1 << 5 | 1 = 0x5A21, the raw value one table row uses.
WORD DosDate(int y, int mo, int d) { return static_cast<WORD>(((y - 1980) << 9) | (mo << 5) | d); }
// Hours in bits 11 to 15, minutes in 5 to 10 and seconds halved in 0 to 4, so an odd second is
// rounded down: DosTime(12, 0, 0) is 12 << 11 = 0x6000, and 59 seconds packs as 58.
WORD DosTime(int h, int mi, int s) { return static_cast<WORD>((h << 11) | (mi << 5) | (s / 2)); }
// The date goes in the high word and the time in the low one, the single value StampFileTime
// takes.
DWORD TimeDate(WORD date, WORD time) { return (static_cast<DWORD>(date) << 16) | time; }

// Joins the two 32-bit halves back into one signed tick count.
int64_t Ticks(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// Two extraction moments on either side of Berlin's summer time: in January the zone is UTC+1, in
// July UTC+2.
const time_t Winter = Utc(2026, 1, 15, 12, 0, 0);
const time_t Summer = Utc(2026, 7, 15, 12, 0, 0);

class TimeTest : public ::testing::Test {
 protected:
  // The caller's TZ is saved so TearDown can restore it; tzset is needed after setenv because the
  // C library only re-reads TZ then.
  void SetUp() override {
    SfxResetGlobals();
    StandinReset();
    const char* tz = getenv("TZ");
    hadTz = tz != nullptr;
    if (tz) savedTz = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    root = MakeTempDir();
    path = root + "/out.bin";
  }
  // TZ is restored, or removed when there was none, and re-read; the file goes before the folder
  // because rmdir fails on a folder that is not empty.
  void TearDown() override {
    if (hadTz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    unlink(path.c_str());
    rmdir(root.c_str());
  }

  // Creates the output file as the driver does and stamps it.
  struct stat Stamp(DWORD timeDate, const struct timespec* presetTimes = nullptr) {
    // Writing the file anew resets its times, so each Stamp call in a loop starts from the same
    // state; the preset times (access, then modification) let a test see what stamping left alone.
    WriteBytes(path, "data");
    if (presetTimes) EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), presetTimes, 0), 0);
    HANDLE file = CreateFileA(StandinWindowsPath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    StampFileTime(file, timeDate);
    EXPECT_TRUE(CloseHandle(file));
    // The times are read after CloseHandle, so they are the ones the file keeps once closed.
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st;
  }

  bool hadTz = false;
  std::string savedTz, root, path;
};

TEST_F(TimeTest, DosDateTimeToFileTime) {
  struct Case {
    WORD date, time;
    bool valid;
    time_t expected;  // as UTC seconds, when valid
  } cases[] = {
      {DosDate(1980, 1, 1), DosTime(0, 0, 0), true, Utc(1980, 1, 1, 0, 0, 0)},
      {DosDate(2025, 12, 31), DosTime(23, 59, 58), true, Utc(2025, 12, 31, 23, 59, 58)},
      {DosDate(1980, 2, 29), DosTime(12, 0, 0), true, Utc(1980, 2, 29, 12, 0, 0)},  // leap year
      {DosDate(2000, 2, 29), DosTime(1, 2, 4), true, Utc(2000, 2, 29, 1, 2, 4)},
      {DosDate(2107, 12, 31), DosTime(23, 59, 58), true, Utc(2107, 12, 31, 23, 59, 58)},
      {0x5A21, 0x6000, true, Utc(2025, 1, 1, 12, 0, 0)},
      {0x0000, 0x0000, false, 0},                          // no time stored: month 0, day 0
      {DosDate(2020, 0, 1), DosTime(0, 0, 0), false, 0},   // month 0
      {DosDate(2020, 13, 1), DosTime(0, 0, 0), false, 0},
      {DosDate(2020, 4, 0), DosTime(0, 0, 0), false, 0},   // day 0
      {DosDate(2020, 4, 31), DosTime(0, 0, 0), false, 0},
      {DosDate(1981, 2, 29), DosTime(0, 0, 0), false, 0},  // not a leap year
      {DosDate(2100, 2, 29), DosTime(0, 0, 0), false, 0},
      {DosDate(2020, 1, 1), DosTime(24, 0, 0), false, 0},
      {DosDate(2020, 1, 1), DosTime(0, 60, 0), false, 0},
      {DosDate(2020, 1, 1), static_cast<WORD>(DosTime(0, 0, 0) | 30), false, 0},  // 60 seconds
  };
  for (const Case& c : cases) {
    // Filled with a nonzero pattern so that a valid conversion which left either half unwritten
    // fails the tick comparison.
    FILETIME ft = {0x12345678, 0x9ABCDEF0};
    BOOL ok = DosDateTimeToFileTime(c.date, c.time, &ft);
    // Success may be any nonzero BOOL, hence the test against zero. The raw row 0x5A21, 0x6000
    // unpacks as year 1980 + 45, month 1, day 1, 12:00:00.
    EXPECT_EQ(ok != 0, c.valid) << std::hex << c.date << " " << c.time;
    // The expected ticks carry no zone offset even with TZ set to Berlin: this conversion takes
    // the DOS fields as they stand.
    if (c.valid)
      EXPECT_EQ(Ticks(ft), (static_cast<int64_t>(c.expected) + SecondsFrom1601To1970) * TicksPerSecond)
          << std::hex << c.date << " " << c.time;
  }
}

// The offset is the one in force at extraction, not at the stamped date.
TEST_F(TimeTest, StampUsesTheCurrentOffset) {
  struct Case {
    const char* what;
    time_t now;
    DWORD stamp;
    time_t expected;
  } cases[] = {
      {"1980 at UTC+1", Winter, TimeDate(DosDate(1980, 1, 1), DosTime(0, 0, 0)), Utc(1979, 12, 31, 23, 0, 0)},
      {"1980 in summer", Summer, TimeDate(DosDate(1980, 1, 1), DosTime(0, 0, 0)), Utc(1979, 12, 31, 22, 0, 0)},
      {"summer date in winter", Winter, TimeDate(DosDate(2025, 7, 1), DosTime(12, 0, 2)),
       Utc(2025, 7, 1, 11, 0, 2)},
      {"summer date in summer", Summer, TimeDate(DosDate(2025, 7, 1), DosTime(12, 0, 58)),
       Utc(2025, 7, 1, 10, 0, 58)},
      {"odd second field 29", Winter, TimeDate(DosDate(2024, 3, 9), static_cast<WORD>((8 << 11) | (7 << 5) | 29)),
       Utc(2024, 3, 9, 7, 7, 58)},
  };
  // Each case sets the standin clock first, since the offset comes from that moment. For "1980 in
  // summer", midnight on 1 January 1980 less the July offset of two hours gives 22:00 on 31
  // December 1979 UTC, although that date itself lay in winter.
  for (const Case& c : cases) {
    StandinSetNow(c.now);
    struct stat st = Stamp(c.stamp);
    EXPECT_EQ(st.st_mtim.tv_sec, c.expected) << c.what;
    EXPECT_EQ(st.st_mtim.tv_nsec, 0) << c.what;
    // DOS times have two-second steps, so the result is whole and even; the odd-second row packs
    // field 29, meaning 58 seconds, so 08:07:58 local less one winter hour is 07:07:58 UTC.
    EXPECT_EQ(st.st_mtim.tv_sec % 2, 0) << c.what;
  }
}

// One stamp converted under both clocks: the summer offset takes off two hours and the winter one
// a single hour, so the winter result lies 3600 seconds later.
TEST_F(TimeTest, SummerAndWinterAreOneHourApart) {
  DWORD stamp = TimeDate(DosDate(2023, 11, 5), DosTime(9, 30, 0));
  StandinSetNow(Summer);
  time_t summer = Stamp(stamp).st_mtim.tv_sec;
  StandinSetNow(Winter);
  time_t winter = Stamp(stamp).st_mtim.tv_sec;
  EXPECT_EQ(winter - summer, 3600);
}

// Access is preset to 2001 and modification to 2002; 10:00 local on 1 June 2010, stamped in
// winter, becomes 09:00 UTC, and the standin's record of the last SetFileTime call shows which of
// the three times were passed.
TEST_F(TimeTest, OnlyTheLastWriteTimeIsSet) {
  StandinSetNow(Winter);
  struct timespec preset[2] = {{Utc(2001, 2, 3, 4, 5, 6), 0}, {Utc(2002, 2, 3, 4, 5, 6), 0}};
  struct stat st = Stamp(TimeDate(DosDate(2010, 6, 1), DosTime(10, 0, 0)), preset);
  EXPECT_EQ(st.st_atim.tv_sec, preset[0].tv_sec);  // access time untouched
  EXPECT_EQ(st.st_mtim.tv_sec, Utc(2010, 6, 1, 9, 0, 0));
  StandinFileTimesGiven given = StandinLastSetFileTime();
  EXPECT_EQ(given.calls, 1);
  EXPECT_FALSE(given.creation);
  EXPECT_FALSE(given.lastAccess);
  EXPECT_TRUE(given.lastWrite);
}

// A value that is no calendar time leaves the file its own time.
TEST_F(TimeTest, InvalidValueKeepsTheFileTime) {
  // The all-zero value, month 0, month 13, 29 February of a common year, hour 25 and minute 61.
  const DWORD stamps[] = {
      0x00000000,
      TimeDate(DosDate(2020, 0, 10), DosTime(10, 0, 0)),
      TimeDate(DosDate(2020, 13, 10), DosTime(10, 0, 0)),
      TimeDate(DosDate(2021, 2, 29), DosTime(10, 0, 0)),
      TimeDate(DosDate(2020, 5, 5), DosTime(25, 0, 0)),
      TimeDate(DosDate(2020, 5, 5), DosTime(10, 61, 0)),
  };
  const struct timespec preset[2] = {{Utc(2019, 1, 1, 0, 0, 0), 0}, {Utc(2020, 5, 5, 5, 5, 5), 0}};
  StandinSetNow(Winter);
  for (DWORD stamp : stamps) {
    struct stat st = Stamp(stamp, preset);
    EXPECT_EQ(st.st_mtim.tv_sec, preset[1].tv_sec) << std::hex << stamp;
    EXPECT_EQ(st.st_atim.tv_sec, preset[0].tv_sec) << std::hex << stamp;
  }
  // No SetFileTime call at all, so the preset times stay rather than being written again.
  EXPECT_EQ(StandinLastSetFileTime().calls, 0);
}

}  // namespace
