// Stand-in: faults that tests switch on (short, failing and sparse writes,
// failing closes and moves).
#include "platform/faults.h"

#include "platform/standin_internal.h"

namespace {
// Every WriteFile is clamped to this many bytes. The default is the largest DWORD, so no request
// is shortened.
DWORD writeLimit = 0xFFFFFFFFu;
// UINT64_MAX means no byte budget is in force. Otherwise it is one budget counted down by writes
// on every handle together.
uint64_t writeRoom = UINT64_MAX;
DWORD writeError = 0;
bool closeFails = false;
bool sparseZeros = false;
DWORD moveError = 0;
}  // namespace

void StandinLimitWrites(DWORD bytesPerWrite) { writeLimit = bytesPerWrite; }
void StandinFailWritesAfter(uint64_t bytes, DWORD error) {
  writeRoom = bytes;
  writeError = error;
}
void StandinFailCloses(bool fail) { closeFails = fail; }
void StandinFailMoves(DWORD error) { moveError = error; }
void StandinSparseZeroWrites(bool sparse) { sparseZeros = sparse; }
void StandinClearFaults() {
  writeLimit = 0xFFFFFFFFu;
  writeRoom = UINT64_MAX;
  writeError = 0;
  closeFails = false;
  sparseZeros = false;
  moveError = 0;
}

DWORD StandinWriteLimit(StandinHandle*) { return writeLimit; }
// A write larger than the room left takes none of it and fails, so a smaller later write can still
// fit. With 100 bytes of room, a 150-byte write fails, then a 60-byte write passes and leaves 40.
DWORD StandinTakeWriteRoom(DWORD bytes) {
  if (writeRoom == UINT64_MAX) return 0;
  if (bytes > writeRoom) return writeError;
  writeRoom -= bytes;
  return 0;
}
bool StandinSparseZeros() { return sparseZeros; }
bool StandinCloseFails() { return closeFails; }
DWORD StandinMoveError() { return moveError; }
