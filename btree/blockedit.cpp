// Editing steps on one block image: walking offsets, inserting and removing
// entries, copying them out, comparing keys, and the layout check applied to
// every block that comes from disk.
#include <cstring>

#include "btree/btree_int.h"

namespace btree {

int next_offset(const uint8_t* pb, int iOfs) {
  if (iOfs < 0) return 0;
  if (iOfs >= used(pb)) return iOfs;
  return iOfs + entry_size_at(pb, iOfs);
}

int prev_offset(const uint8_t* pb, int iOfs) {
  int iPrev = -1;
  for (int o = 0; o < iOfs && o < used(pb); o += entry_size_at(pb, o)) iPrev = o;
  return iPrev;
}

int last_offset(const uint8_t* pb) { return prev_offset(pb, used(pb)); }

void insert_at(uint8_t* pb, int iOfs, const index_entry& e) {
  int cb = entry_size(e);
  int cbUsed = used(pb);
  uint8_t* p = area(pb) + iOfs;
  std::memmove(p + cb, p, cbUsed - iOfs);
  put32(p + ENT_CHILD, e.lChild);
  put32(p + ENT_RECPTR, e.lRecPtr);
  std::memcpy(p + ENT_KEY, e.szKey, cb - ENT_KEY - 1);
  p[cb - 1] = 0;
  set_used(pb, cbUsed + cb);
}

void remove_at(uint8_t* pb, int iOfs) {
  int cb = entry_size_at(pb, iOfs);
  int cbUsed = used(pb);
  uint8_t* p = area(pb) + iOfs;
  std::memmove(p, p + cb, cbUsed - iOfs - cb);
  set_used(pb, cbUsed - cb);
}

// Copies key length + 9 bytes; the rest of the caller's key buffer stays.
void get_entry(const uint8_t* pb, int iOfs, index_entry* pe) {
  const uint8_t* p = area(pb) + iOfs;
  pe->lChild = get32(p + ENT_CHILD);
  pe->lRecPtr = get32(p + ENT_RECPTR);
  std::memcpy(pe->szKey, p + ENT_KEY, key_len_at(pb, iOfs) + 1);
}

int compare_key(const char* pszKey, int cbKey, const uint8_t* pb, int iOfs) {
  const char* pszStored = key_at(pb, iOfs);
  if (cbKey <= KEY_MAX) {
    // Both keys end in a zero byte and hold none before it, and the stored
    // one ends before the bytes used do: comparing through the key's zero
    // byte orders them as the bytes do, a proper prefix first, without
    // measuring the stored key.
    int cbRoom = used(pb) - iOfs - ENT_KEY;
    return std::memcmp(pszKey, pszStored, cbKey + 1 < cbRoom ? cbKey + 1 : cbRoom);
  }
  int cbStored = static_cast<int>(std::strlen(pszStored));
  int r = std::memcmp(pszKey, pszStored, cbKey < cbStored ? cbKey : cbStored);
  return r != 0 ? r : cbKey - cbStored;
}

const char* block_problem(const uint8_t* pb, int32_t lPos, bool fRoot) {
  int cbUsed = used(pb);
  if (cbUsed < 0 || cbUsed > AREA_SIZE) return "bytes used out of range";
  if (!fRoot && own_pos(pb) != lPos) return "own position differs from the block's position";
  int32_t lLeft = left_child(pb);
  if (lLeft != NO_BLOCK && !is_block_pos(lLeft)) return "leftmost child is not a block position";
  const uint8_t* pArea = area(pb);
  int o = 0;
  while (o < cbUsed) {
    if (cbUsed - o < ENT_OVERHEAD) return "entry runs past the bytes used";
    int cbRoom = cbUsed - o - ENT_KEY;
    if (cbRoom > KEY_MAX + 1) cbRoom = KEY_MAX + 1;
    const void* pZero = std::memchr(pArea + o + ENT_KEY, 0, cbRoom);
    if (!pZero) return "key longer than 119 bytes or past the bytes used";
    int32_t lChild = get32(pArea + o + ENT_CHILD);
    if (lLeft == NO_BLOCK ? lChild != NO_BLOCK : !is_block_pos(lChild))
      return "entry child does not match the block kind";
    o = static_cast<int>(static_cast<const uint8_t*>(pZero) - pArea) + 1;
  }
  return nullptr;
}

const char* header_problem(const uint8_t* pbHeader) {
  int cLevels = get32(pbHeader + HDR_LEVELS);
  if (cLevels < 1 || cLevels > MAX_LEVELS) return "number of levels out of range";
  int32_t lFree = get32(pbHeader + HDR_FREE);
  if (lFree != NO_BLOCK && !is_block_pos(lFree)) return "free-list head is not a block position";
  if ((left_child(pbHeader) == NO_BLOCK) != (cLevels == 1))
    return "root kind does not match the number of levels";
  return block_problem(pbHeader, 0, true);
}

}  // namespace btree
