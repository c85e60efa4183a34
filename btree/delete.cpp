// Deletion: an inner entry is replaced by its in-order successor, a block
// left below half full merges with a sibling or borrows one entry through the
// parent, and a root left empty absorbs its only child. Every merge keeps the
// left block and frees the right one.
#include <cstring>
#include <string>

#include "btree/btree_int.h"

namespace btree {
namespace {

// Finds the path from the root to the leaf at lTarget whose range admits the
// key (bounds inclusive: equal keys may sit on both sides of an entry).
// Needed after substituting an inner entry split blocks above that leaf.
bool seek_leaf(int l, int32_t lPos, const char* pszKey, int cbKey, int32_t lTarget, int iLeaf) {
  index_descriptor* pix = gBtree.pCur;
  load_level_block(l, lPos);
  lPos = pix->aPath[l].lPos;
  if (l == iLeaf) return lPos == lTarget;
  for (int o = -1;;) {
    const uint8_t* pb = gBtree.pbBlock;
    if (o >= 0 && compare_key(pszKey, cbKey, pb, o) < 0) return false;
    int iNext = next_offset(pb, o);
    bool fInRange = iNext >= used(pb) || compare_key(pszKey, cbKey, pb, iNext) <= 0;
    if (fInRange) {
      int32_t lChild = o < 0 ? left_child(pb) : child_at(pb, o);
      if (seek_leaf(l + 1, lChild, pszKey, cbKey, lTarget, iLeaf)) {
        pix->aPath[l].iOfs = o;
        return true;
      }
      load_level_block(l, lPos);
    }
    if (iNext >= used(gBtree.pbBlock)) return false;
    o = iNext;
  }
}

// Removes the root's only child from the tree: its image becomes the root.
void absorb_child() {
  index_descriptor* pix = gBtree.pCur;
  int32_t lChild = left_child(root_image(pix));
  load_level_block(1, lChild);
  std::memcpy(root_image(pix), gBtree.pbBlock, BLOCK_SIZE);
  set_levels(pix, levels(pix) - 1);
  release_block(lChild, gBtree.pbBlock);
  drop_slot(gBtree.iSlot);
  pix->fHeaderModified = 1;
  gBtree.pbBlock = root_image(pix);
}

}  // namespace

// The cursor is on the entry to replace at the current level. Returns whether
// putting the new entry in split a block.
bool substitute_entry(index_entry* pe) {
  index_descriptor* pix = gBtree.pCur;
  int l = pix->iLevel;
  load_level_block(l, pix->aPath[l].lPos);
  uint8_t* pb = gBtree.pbBlock;
  int o = pix->aPath[l].iOfs;
  pe->lChild = child_at(pb, o);
  remove_at(pb, o);
  pix->aPath[l].iOfs = prev_offset(pb, o);
  bool fSplit = false;
  insert_entry(pe, pix, &fSplit);
  return fSplit;
}

int rebalance_block(int32_t lPos, int cbUsed) {
  index_descriptor* pix = gBtree.pCur;
  const int iLev = pix->iLevel;
  const int cbX = cbUsed;
  pix->iLevel = iLev - 1;
  index_path& parent = pix->aPath[iLev - 1];
  int iOfsX = parent.iOfs;
  load_level_block(iLev - 1, parent.lPos);
  int iOfsRight = next_offset(gBtree.pbBlock, iOfsX);
  parent.iOfs = iOfsRight;
  index_entry sep;
  if (iOfsRight < used(gBtree.pbBlock)) {
    // Right sibling R, separated from X by the parent's entry at iOfsRight.
    get_entry(gBtree.pbBlock, iOfsRight, &sep);
    int32_t lRight = sep.lChild;
    // Two entries of a damaged parent may lead to one block: merging it
    // with itself would copy a block image onto itself.
    if (lRight == lPos) corrupt_fatal("two children of a block are one block", lPos);
    pix->iLevel = iLev;
    load_level_block(iLev, lRight);
    uint8_t* pbR = gBtree.pbBlock;
    int iSlotR = gBtree.iSlot;
    load_level_block(iLev, lPos);
    uint8_t* pbX = gBtree.pbBlock;
    int cbSib = used(pbR);
    int cbSep = entry_size(sep);
    if (cbSib + cbX + cbSep >= AREA_SIZE && cbX + cbSep >= cbSib) return 0;
    sep.lChild = left_child(pbR);
    insert_at(pbX, cbX, sep);
    mark_modified();
    if (cbSib + cbX + cbSep < AREA_SIZE) {
      std::memcpy(area(pbX) + cbX + cbSep, area(pbR), cbSib);
      set_used(pbX, cbX + cbSep + cbSib);
      release_block(lRight, pbR);
      drop_slot(iSlotR);
      pix->iLevel = iLev - 1;
      return 1;
    }
    index_entry moved;
    get_entry(pbR, 0, &moved);
    remove_at(pbR, 0);
    set_left_child(pbR, moved.lChild);
    gBtree.aSlots[iSlotR].fModified = 1;
    pix->iLevel = iLev - 1;
    substitute_entry(&moved);
    return 0;
  }
  // X is the parent's last child: left sibling P, separated by the entry at iOfsX.
  if (iOfsX < 0) return 0;  // a parent without entries; the caller absorbs it
  get_entry(gBtree.pbBlock, iOfsX, &sep);
  int iPrev = prev_offset(gBtree.pbBlock, iOfsX);
  parent.iOfs = iPrev;
  int32_t lLeft = iPrev < 0 ? left_child(gBtree.pbBlock) : child_at(gBtree.pbBlock, iPrev);
  if (lLeft == lPos) corrupt_fatal("two children of a block are one block", lPos);
  pix->iLevel = iLev;
  load_level_block(iLev, lLeft);
  uint8_t* pbP = gBtree.pbBlock;
  int iSlotP = gBtree.iSlot;
  int iOfsLast = last_offset(pbP);
  load_level_block(iLev, lPos);
  uint8_t* pbX = gBtree.pbBlock;
  int cbSib = used(pbP);
  int cbSep = entry_size(sep);
  if (cbSib + cbX + cbSep >= AREA_SIZE && cbX + cbSep >= cbSib) return 0;
  gBtree.aSlots[iSlotP].fModified = 1;
  pix->aPath[iLev].iOfs = 0;
  sep.lChild = left_child(pbX);
  insert_at(pbX, 0, sep);
  if (cbSib + cbX + cbSep < AREA_SIZE) {
    std::memcpy(area(pbP) + cbSib, area(pbX), cbSep + cbX);
    set_used(pbP, cbSib + cbSep + cbX);
    release_block(lPos, pbX);
    drop_slot(gBtree.iSlot);
    pix->iLevel = iLev - 1;
    parent.iOfs = iOfsX;
    return 1;
  }
  index_entry moved;
  get_entry(pbP, iOfsLast, &moved);
  set_left_child(pbX, moved.lChild);
  set_used(pbP, iOfsLast);
  mark_modified();
  pix->iLevel = iLev - 1;
  parent.iOfs = iOfsX;
  substitute_entry(&moved);
  return 0;
}

}  // namespace btree

using namespace btree;

int delete_key(index_entry* pe, index_descriptor* pix) {
  gBtree.pCur = pix;
  if (find_exact(pe, pix) == 0) return 0;
  if (pe->lChild != NO_BLOCK) {
    // An inner entry: its successor, the first entry of the leftmost leaf of
    // its right subtree, takes its place and is then removed from that leaf.
    int iInner = pix->iLevel;
    int l = iInner + 1;
    load_level_block(l, pe->lChild);
    pix->aPath[l].iOfs = -1;
    for (int32_t lDown = left_child(gBtree.pbBlock); lDown != NO_BLOCK;
         lDown = left_child(gBtree.pbBlock)) {
      load_level_block(++l, lDown);
      pix->aPath[l].iOfs = -1;
    }
    // Only a damaged file has an empty block below the root; its stale bytes
    // are no successor.
    if (used(gBtree.pbBlock) == 0)
      corrupt_fatal("block below the root holds no entry", pix->aPath[l].lPos);
    pix->aPath[l].iOfs = 0;
    index_entry w;
    get_entry(gBtree.pbBlock, 0, &w);
    int32_t lLeaf = pix->aPath[l].lPos;
    int cLevelsBefore = levels(pix);
    pix->iLevel = iInner;
    if (substitute_entry(&w)) {
      l += levels(pix) - cLevelsBefore;
      int cbKey = static_cast<int>(std::strlen(w.szKey));
      if (!seek_leaf(0, 0, w.szKey, cbKey, lLeaf, l))
        corrupt_fatal("successor leaf not found again", lLeaf);
      pix->aPath[l].iOfs = 0;
    }
    pix->iLevel = l;
  }
  for (;;) {
    int l = pix->iLevel;
    load_level_block(l, pix->aPath[l].lPos);
    remove_at(gBtree.pbBlock, pix->aPath[l].iOfs);
    mark_modified();
    if (l == 0) {
      if (used(gBtree.pbBlock) == 0 && left_child(gBtree.pbBlock) != NO_BLOCK) absorb_child();
      break;
    }
    int cbUsed = used(gBtree.pbBlock);
    if (cbUsed >= UNDERFILL || !rebalance_block(pix->aPath[l].lPos, cbUsed)) break;
  }
  search_tree(pe, pix, SEARCH_INSERT);
  return 1;
}
