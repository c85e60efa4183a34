// The cursor walks: first, last, next and previous entry. An inner entry is
// returned when the walk comes back up to it, so a full walk meets every
// entry once. Stepping reuses the path and loads only the blocks on the way.
#include "btree/btree_int.h"

using namespace btree;

// Parks the cursor before the first entry of the leftmost leaf and lets next_key take the step; an
// empty root gives BT_END there.
int first_key(index_entry* pe, index_descriptor* pix) {
  int l = 0;
  pix->iLevel = 0;
  const uint8_t* pb = load_level_block(pix, 0, 0);
  pix->aPath[0].iOfs = -1;
  for (int32_t lDown = left_child(pb); lDown != NO_BLOCK; lDown = left_child(pb)) {
    pb = load_level_block(pix, ++l, lDown);
    pix->aPath[l].iOfs = -1;
  }
  pix->iLevel = l;
  return next_key(pe, pix);
}

// The mirror of first_key: follows the last child down, parks one past the leaf's last entry, and
// prev_key steps back onto it.
int last_key(index_entry* pe, index_descriptor* pix) {
  int l = 0;
  const uint8_t* pb = load_level_block(pix, 0, 0);
  if (used(pb) > 0) {
    for (;;) {
      int o = last_offset(pb);
      pix->aPath[l].iOfs = o;
      int32_t lDown = o < 0 ? left_child(pb) : child_at(pb, o);
      if (lDown == NO_BLOCK) break;
      pb = load_level_block(pix, ++l, lDown);
    }
  }
  pix->aPath[l].iOfs = used(pb);
  pix->iLevel = l;
  return prev_key(pe, pix);
}

int next_key(index_entry* pe, index_descriptor* pix) {
  int l = pix->iLevel;
  const uint8_t* pb = load_level_block(pix, l, pix->aPath[l].lPos);
  int o = pix->aPath[l].iOfs;
  // Offset -1 stands before the first entry, so the way down is the left child; past the end there
  // is none.
  int32_t lDown = o < 0 ? left_child(pb) : o >= used(pb) ? NO_BLOCK : child_at(pb, o);
  while (lDown != NO_BLOCK) {
    pb = load_level_block(pix, ++l, lDown);
    pix->aPath[l].iOfs = -1;
    lDown = left_child(pb);
  }
  pix->aPath[l].iOfs = next_offset(pb, pix->aPath[l].iOfs);
  // With root [M] over leaves [A] and [Z], stepping from A exhausts the leaf, climbs, and moves
  // the root from -1 to M; the next call descends to Z.
  while (pix->aPath[l].iOfs >= used(pb)) {
    if (l == 0) {
      // The root offset stays past the end, so prev_key can turn back from here.
      pix->iLevel = 0;
      return BT_END;
    }
    --l;
    pb = load_level_block(pix, l, pix->aPath[l].lPos);
    pix->aPath[l].iOfs = next_offset(pb, pix->aPath[l].iOfs);
  }
  pix->iLevel = l;
  get_entry(pb, pix->aPath[l].iOfs, pe);
  return 1;
}

int prev_key(index_entry* pe, index_descriptor* pix) {
  int l = pix->iLevel;
  const uint8_t* pb = load_level_block(pix, l, pix->aPath[l].lPos);
  if (l == 0 && pix->aPath[0].iOfs == -1) return BT_END;
  int o = prev_offset(pb, pix->aPath[l].iOfs);
  pix->aPath[l].iOfs = o;
  // The subtree between the previous entry and the current one holds the predecessor, at its far
  // right.
  int32_t lDown = o < 0 ? left_child(pb) : child_at(pb, o);
  while (lDown != NO_BLOCK) {
    pb = load_level_block(pix, ++l, lDown);
    o = last_offset(pb);
    pix->aPath[l].iOfs = o;
    lDown = o < 0 ? left_child(pb) : child_at(pb, o);
  }
  int lStart = l;
  // An offset of -1 means the walk came through the left child, so nothing smaller remains in that
  // block.
  while (pix->aPath[l].iOfs == -1) {
    if (l == 0) {
      pix->iLevel = 0;
      return BT_END;
    }
    --l;
  }
  // The climb reads only path offsets, so pb still shows the deeper block.
  if (l != lStart) pb = load_level_block(pix, l, pix->aPath[l].lPos);
  pix->iLevel = l;
  get_entry(pb, pix->aPath[l].iOfs, pe);
  return 1;
}
