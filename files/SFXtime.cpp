// File time stamping: an entry's MS-DOS time (local, no zone) becomes the
// written file's last-write time, converted with the zone offset in force now.
#include "files/SFXmisc.h"

void StampFileTime(HANDLE file, DWORD timeDate) {
  FILETIME local, utc;
  // An invalid DOS value (month 0 from archivers that store no time) cannot be
  // converted: the file then keeps the time it was created with.
  if (!DosDateTimeToFileTime(HIWORD(timeDate), LOWORD(timeDate), &local)) return;
  if (!LocalFileTimeToFileTime(&local, &utc)) return;
  SetFileTime(file, nullptr, nullptr, &utc);
}
