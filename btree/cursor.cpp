// The cursor walks: first, last, next and previous entry. An inner entry is
// returned when the walk comes back up to it, so a full walk meets every
// entry once. Stepping reuses the path and loads only the blocks on the way.
#include <algorithm>

#include "btree/btree_int.h"

using namespace btree;

namespace {

// The entry before iOfs in the block pb at the cursor's level l (-1: none),
// as prev_offset finds it. In a leaf, where the backward walk takes most of
// its steps, the leaf's offsets are found once and then looked up; an inner
// block is walked, as the walk steps back in it once per child.
int step_back(index_descriptor* pix, int l, const uint8_t* pb, int iOfs) {
  if (left_child(pb) != NO_BLOCK) return prev_offset(pb, iOfs);
  leaf_offsets& lo = pix->ofsLeaf;
  int32_t lPos = pix->aPath[l].lPos;
  if (lo.pbBlock != pb || lo.lPos != lPos || lo.iGeneration != gBtree.iGeneration) {
    int c = 0;
    for (int o = 0, cbUsed = used(pb); o < cbUsed; o += entry_size_at(pb, o))
      lo.aOfs[c++] = static_cast<int16_t>(o);
    lo.cEntries = c;
    lo.pbBlock = pb;
    lo.lPos = lPos;
    lo.iGeneration = gBtree.iGeneration;
  }
  const int16_t* pBegin = lo.aOfs;
  const int16_t* p = std::lower_bound(pBegin, pBegin + lo.cEntries, iOfs);
  return p == pBegin ? -1 : p[-1];
}

}  // namespace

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
  int32_t lDown = o < 0 ? left_child(pb) : o >= used(pb) ? NO_BLOCK : child_at(pb, o);
  while (lDown != NO_BLOCK) {
    pb = load_level_block(pix, ++l, lDown);
    pix->aPath[l].iOfs = -1;
    lDown = left_child(pb);
  }
  pix->aPath[l].iOfs = next_offset(pb, pix->aPath[l].iOfs);
  while (pix->aPath[l].iOfs >= used(pb)) {
    if (l == 0) {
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
  int o = step_back(pix, l, pb, pix->aPath[l].iOfs);
  pix->aPath[l].iOfs = o;
  int32_t lDown = o < 0 ? left_child(pb) : child_at(pb, o);
  while (lDown != NO_BLOCK) {
    pb = load_level_block(pix, ++l, lDown);
    o = step_back(pix, l, pb, used(pb));
    pix->aPath[l].iOfs = o;
    lDown = o < 0 ? left_child(pb) : child_at(pb, o);
  }
  int lStart = l;
  while (pix->aPath[l].iOfs == -1) {
    if (l == 0) {
      pix->iLevel = 0;
      return BT_END;
    }
    --l;
  }
  if (l != lStart) pb = load_level_block(pix, l, pix->aPath[l].lPos);
  pix->iLevel = l;
  get_entry(pb, pix->aPath[l].iOfs, pe);
  return 1;
}
