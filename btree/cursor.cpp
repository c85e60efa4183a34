// The cursor walks: first, last, next and previous entry. An inner entry is
// returned when the walk comes back up to it, so a full walk meets every
// entry once. Stepping reuses the path and loads only the blocks on the way.
#include "btree/btree_int.h"

using namespace btree;

int first_key(index_entry* pe, index_descriptor* pix) {
  gBtree.pCur = pix;
  int l = 0;
  pix->iLevel = 0;
  load_level_block(0, 0);
  pix->aPath[0].iOfs = -1;
  for (int32_t lDown = left_child(gBtree.pbBlock); lDown != NO_BLOCK;
       lDown = left_child(gBtree.pbBlock)) {
    load_level_block(++l, lDown);
    pix->aPath[l].iOfs = -1;
  }
  pix->iLevel = l;
  return next_key(pe, pix);
}

int last_key(index_entry* pe, index_descriptor* pix) {
  gBtree.pCur = pix;
  int l = 0;
  load_level_block(0, 0);
  if (used(gBtree.pbBlock) > 0) {
    for (;;) {
      int o = last_offset(gBtree.pbBlock);
      pix->aPath[l].iOfs = o;
      int32_t lDown = o < 0 ? left_child(gBtree.pbBlock) : child_at(gBtree.pbBlock, o);
      if (lDown == NO_BLOCK) break;
      load_level_block(++l, lDown);
    }
  }
  pix->aPath[l].iOfs = used(gBtree.pbBlock);
  pix->iLevel = l;
  return prev_key(pe, pix);
}

int next_key(index_entry* pe, index_descriptor* pix) {
  gBtree.pCur = pix;
  int l = pix->iLevel;
  load_level_block(l, pix->aPath[l].lPos);
  const uint8_t* pb = gBtree.pbBlock;
  int o = pix->aPath[l].iOfs;
  int32_t lDown = o < 0 ? left_child(pb) : o >= used(pb) ? NO_BLOCK : child_at(pb, o);
  while (lDown != NO_BLOCK) {
    load_level_block(++l, lDown);
    pix->aPath[l].iOfs = -1;
    lDown = left_child(gBtree.pbBlock);
  }
  pix->aPath[l].iOfs = next_offset(gBtree.pbBlock, pix->aPath[l].iOfs);
  while (pix->aPath[l].iOfs >= used(gBtree.pbBlock)) {
    if (l == 0) {
      pix->iLevel = 0;
      return BT_END;
    }
    --l;
    load_level_block(l, pix->aPath[l].lPos);
    pix->aPath[l].iOfs = next_offset(gBtree.pbBlock, pix->aPath[l].iOfs);
  }
  pix->iLevel = l;
  get_entry(gBtree.pbBlock, pix->aPath[l].iOfs, pe);
  return 1;
}

int prev_key(index_entry* pe, index_descriptor* pix) {
  gBtree.pCur = pix;
  int l = pix->iLevel;
  load_level_block(l, pix->aPath[l].lPos);
  if (l == 0 && pix->aPath[0].iOfs == -1) return BT_END;
  int o = prev_offset(gBtree.pbBlock, pix->aPath[l].iOfs);
  pix->aPath[l].iOfs = o;
  int32_t lDown = o < 0 ? left_child(gBtree.pbBlock) : child_at(gBtree.pbBlock, o);
  while (lDown != NO_BLOCK) {
    load_level_block(++l, lDown);
    o = last_offset(gBtree.pbBlock);
    pix->aPath[l].iOfs = o;
    lDown = o < 0 ? left_child(gBtree.pbBlock) : child_at(gBtree.pbBlock, o);
  }
  int lStart = l;
  while (pix->aPath[l].iOfs == -1) {
    if (l == 0) {
      pix->iLevel = 0;
      return BT_END;
    }
    --l;
  }
  if (l != lStart) load_level_block(l, pix->aPath[l].lPos);
  pix->iLevel = l;
  get_entry(gBtree.pbBlock, pix->aPath[l].iOfs, pe);
  return 1;
}
