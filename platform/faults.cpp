// Stand-in: faults that tests switch on (short writes, failing closes).
#include "platform/faults.h"

#include "platform/standin_internal.h"

namespace {
DWORD writeLimit = 0xFFFFFFFFu;
bool closeFails = false;
}  // namespace

void StandinLimitWrites(DWORD bytesPerWrite) { writeLimit = bytesPerWrite; }
void StandinFailCloses(bool fail) { closeFails = fail; }
void StandinClearFaults() {
  writeLimit = 0xFFFFFFFFu;
  closeFails = false;
}

DWORD StandinWriteLimit(StandinHandle*) { return writeLimit; }
bool StandinCloseFails() { return closeFails; }
