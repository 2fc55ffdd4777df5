// The index of the PendingList, for one walk, so that a lookup does not grow
// with the entry count (the list box itself would compare the name with its
// items one by one).
//
// An open-addressing table with one slot per name as the list box compares
// names (whole text, case ignored), and per item the next item of the same
// name, in list order, the last one pointing back at the first. A slot holds
// the item of its name found last, so a lookup meets the item after it: the
// k-th entry of a name meets the k-th item of that name, whatever came
// between them. Items keep their texts in the list box, which the index reads
// to compare (at most half the slots are taken, so a lookup reads one or two).
// Memory: 12 to 20 bytes per item, one block from IndexPendingList to
// ReleasePendingIndex.
#include "common/SFXcrt.h"
#include "common/SFXgbls.h"
#include "extract/SFXwalk.h"

namespace {

DWORD* IndexSlots;  // per slot: the item of its name found last, plus one; 0 when free
DWORD* IndexRing;   // per item: the next item of the same name
DWORD SlotMask;     // slot count minus one; the count is a power of two

// The list box compares whole texts and ignores case; for letters of ASCII
// that is the folding of A-Z (a name's other letters, in UTF-8, stay as they
// are: names that differ in their case are then two names here, which the
// lookups keep apart all the better). The index compares and hashes folded
// texts, folded here and nowhere else.
void FoldName(char* text) {
  for (; *text; ++text)
    if (static_cast<BYTE>(*text - 'A') < 26) *text += 'a' - 'A';
}

// The item's folded text, when it fits a name buffer as every name of the walk does.
bool ItemKey(HWND list, DWORD item, char* text) {
  if (!SfxGetItemText(list, item, text)) return false;
  FoldName(text);
  return true;
}

// The slot of the folded name `key`: the one holding items of that name, or
// the free slot where the name goes; the search starts at the key's FNV-1a
// hash. `text` is room for the items' texts.
DWORD* SlotOf(HWND list, const char* key, char* text) {
  DWORD at = 2166136261u;
  for (const char* c = key; *c; ++c) at = (at ^ static_cast<BYTE>(*c)) * 16777619u;
  for (;; ++at) {
    DWORD* slot = &IndexSlots[at & SlotMask];
    if (!*slot || (ItemKey(list, *slot - 1, text) && strcmp(text, key) == 0)) return slot;
  }
}

}  // namespace

void IndexPendingList(HWND list) {
  DWORD count = static_cast<DWORD>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  DWORD slots = 2;
  while (slots < 2 * count) slots *= 2;
  IndexSlots = static_cast<DWORD*>(SfxAlloc((slots + count) * sizeof(DWORD)));
  memset(IndexSlots, 0, slots * sizeof(DWORD));
  IndexRing = IndexSlots + slots;
  SlotMask = slots - 1;
  char text[NameBufferSize], other[NameBufferSize];
  for (DWORD item = 0; item < count; ++item) {
    if (!ItemKey(list, item, text)) continue;  // no entry can meet it
    DWORD* slot = SlotOf(list, text, other);
    IndexRing[item] = item;
    if (*slot) {  // behind the name's last item, before its first
      DWORD last = *slot - 1;
      IndexRing[item] = IndexRing[last];
      IndexRing[last] = item;
    }
    *slot = item + 1;
  }
}

void ReleasePendingIndex() {
  SfxFree(IndexSlots);
  IndexSlots = nullptr;
}

bool FindPendingEntry(HWND list, const char* name) {
  if (!list) return true;  // no dialog: every entry meets its own item, pending
  char key[NameBufferSize], text[NameBufferSize];
  strcpy(key, name);
  FoldName(key);
  DWORD* slot = SlotOf(list, key, text);
  DWORD found = *slot ? IndexRing[*slot - 1] : static_cast<DWORD>(LB_ERR);
  *slot = found + 1;  // a free slot stays free
  LastListIndex = static_cast<int>(found);
  return SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(LastListIndex), 0) > 0;
}
