// Stand-in: MS-DOS times, the local zone and file times. FILETIME counts
// 100-nanosecond ticks since 1 January 1601 (UTC, or local for a "local file
// time"); the zone offset comes from the C library's TZ rules.
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/standin.h"
#include "platform/standin_internal.h"

namespace {
constexpr int64_t TicksPerSecond = 10000000;
constexpr int64_t SecondsFrom1601To1970 = 11644473600LL;
constexpr DWORD ErrorInvalidParameter = 87;

time_t fixedNow = 0;
StandinFileTimesGiven lastGiven = {};

int64_t TicksOf(const FILETIME* t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t->dwHighDateTime) << 32) | t->dwLowDateTime);
}

void StoreTicks(int64_t ticks, LPFILETIME out) {
  uint64_t value = static_cast<uint64_t>(ticks);
  out->dwLowDateTime = static_cast<DWORD>(value);
  out->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct timespec TimespecOf(const FILETIME* t) {
  int64_t ticks = TicksOf(t) - SecondsFrom1601To1970 * TicksPerSecond;
  int64_t seconds = ticks / TicksPerSecond;
  int64_t rest = ticks % TicksPerSecond;
  if (rest < 0) {
    rest += TicksPerSecond;
    --seconds;
  }
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}
}  // namespace

void StandinSetNow(time_t now) { fixedNow = now; }
StandinFileTimesGiven StandinLastSetFileTime() { return lastGiven; }

namespace {
constexpr DWORD DefaultTickStep = 10;
DWORD ticks = 0;
DWORD tickStep = DefaultTickStep;
}  // namespace

void StandinSetTickStep(DWORD milliseconds) { tickStep = milliseconds; }

void StandinResetTime() {
  fixedNow = 0;
  lastGiven = {};
  ticks = 0;
  tickStep = DefaultTickStep;
}

// A clock that moves by the same step at every look, so that what happens
// between two looks does not depend on the machine's speed.
DWORD WINAPI GetTickCount(void) { return ticks += tickStep; }

// Nothing waits here: the clock moves on by the time asked for.
void WINAPI Sleep(DWORD milliseconds) { ticks += milliseconds; }

// Fails, as Windows does, on a value that is no calendar date and time
// (month 0 or 13, day 0 or past the month's end, hour 24, minute 60, 60 seconds).
BOOL WINAPI DosDateTimeToFileTime(WORD dosDate, WORD dosTime, LPFILETIME fileTime) {
  int year = 1980 + (dosDate >> 9);
  int month = (dosDate >> 5) & 0x0F;
  int day = dosDate & 0x1F;
  int hour = dosTime >> 11;
  int minute = (dosTime >> 5) & 0x3F;
  int second = (dosTime & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    StandinSetLastError(ErrorInvalidParameter);
    return FALSE;
  }
  int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  StoreTicks((seconds + SecondsFrom1601To1970) * TicksPerSecond, fileTime);
  return TRUE;
}

// Windows subtracts the bias in force now (with the current daylight-saving
// state), not the one that applied at the converted moment.
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* localTime, LPFILETIME utcTime) {
  time_t now = fixedNow ? fixedNow : time(nullptr);
  tzset();
  struct tm parts;
  if (!localtime_r(&now, &parts)) return FALSE;
  StoreTicks(TicksOf(localTime) - static_cast<int64_t>(parts.tm_gmtoff) * TicksPerSecond, utcTime);
  return TRUE;
}

// POSIX keeps no settable creation time: a given one is ignored. Times not
// given stay as they are.
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                        const FILETIME* lastWrite) {
  ++lastGiven.calls;
  lastGiven.creation = creation != nullptr;
  lastGiven.lastAccess = lastAccess != nullptr;
  lastGiven.lastWrite = lastWrite != nullptr;
  StandinHandle* handle = StandinFileHandle(file);
  if (!handle) {
    StandinSetLastError(6);  // invalid handle
    return FALSE;
  }
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = 0;
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  if (lastAccess) times[0] = TimespecOf(lastAccess);
  if (lastWrite) times[1] = TimespecOf(lastWrite);
  if (futimens(handle->fd, times) != 0) {
    StandinSetLastError(errno == EPERM || errno == EACCES ? 5 : ErrorInvalidParameter);
    return FALSE;
  }
  return TRUE;
}
