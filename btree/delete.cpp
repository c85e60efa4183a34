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
bool seek_leaf(index_descriptor* pix, int l, int32_t lPos, const char* pszKey, int cbKey,
               int32_t lTarget, int iLeaf) {
  const uint8_t* pb = load_level_block(pix, l, lPos);
  lPos = pix->aPath[l].lPos;
  if (l == iLeaf) return lPos == lTarget;
  for (int o = -1;;) {
    if (o >= 0 && compare_key(pszKey, cbKey, pb, o) < 0) return false;
    int iNext = next_offset(pb, o);
    bool fInRange = iNext >= used(pb) || compare_key(pszKey, cbKey, pb, iNext) <= 0;
    if (fInRange) {
      int32_t lChild = o < 0 ? left_child(pb) : child_at(pb, o);
      if (seek_leaf(pix, l + 1, lChild, pszKey, cbKey, lTarget, iLeaf)) {
        pix->aPath[l].iOfs = o;
        return true;
      }
      pb = load_level_block(pix, l, lPos);
    }
    if (iNext >= used(pb)) return false;
    o = iNext;
  }
}

// Removes the root's only child from the tree: its image becomes the root.
void absorb_child(index_descriptor* pix) {
  int32_t lChild = left_child(root_image(pix));
  uint8_t* pbChild = load_level_block(pix, 1, lChild);
  std::memcpy(root_image(pix), pbChild, BLOCK_SIZE);
  set_levels(pix, levels(pix) - 1);
  release_block(pix, lChild, pbChild);
  drop_slot(gBtree.iSlot);
  pix->fHeaderModified = 1;
}

}  // namespace

// The cursor is on the entry to replace at the current level. Returns whether
// putting the new entry in split a block.
bool substitute_entry(index_descriptor* pix, index_entry* pe) {
  int l = pix->iLevel;
  uint8_t* pb = load_level_block(pix, l, pix->aPath[l].lPos);
  int o = pix->aPath[l].iOfs;
  pe->lChild = child_at(pb, o);
  remove_at(pb, o);
  pix->aPath[l].iOfs = prev_offset(pb, o);
  bool fSplit = false;
  insert_entry(pe, pix, pb, &fSplit);
  return fSplit;
}

int rebalance_block(index_descriptor* pix, int32_t lPos, int cbUsed) {
  const int iLev = pix->iLevel;
  const int cbX = cbUsed;
  pix->iLevel = iLev - 1;
  index_path& parent = pix->aPath[iLev - 1];
  int iOfsX = parent.iOfs;
  const uint8_t* pbParent = load_level_block(pix, iLev - 1, parent.lPos);
  int iOfsRight = next_offset(pbParent, iOfsX);
  parent.iOfs = iOfsRight;
  index_entry sep;
  if (iOfsRight < used(pbParent)) {
    // Right sibling R, separated from X by the parent's entry at iOfsRight.
    get_entry(pbParent, iOfsRight, &sep);
    int32_t lRight = sep.lChild;
    // Two entries of a damaged parent may lead to one block: merging it
    // with itself would copy a block image onto itself.
    if (lRight == lPos) corrupt_fatal("two children of a block are one block", lPos);
    pix->iLevel = iLev;
    uint8_t* pbR = load_level_block(pix, iLev, lRight);
    int iSlotR = gBtree.iSlot;
    uint8_t* pbX = load_level_block(pix, iLev, lPos);
    int cbSib = used(pbR);
    int cbSep = entry_size(sep);
    if (cbSib + cbX + cbSep >= AREA_SIZE && cbX + cbSep >= cbSib) return 0;
    sep.lChild = left_child(pbR);
    insert_at(pbX, cbX, sep);
    mark_modified(pix, pbX);
    if (cbSib + cbX + cbSep < AREA_SIZE) {
      std::memcpy(area(pbX) + cbX + cbSep, area(pbR), cbSib);
      set_used(pbX, cbX + cbSep + cbSib);
      release_block(pix, lRight, pbR);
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
    substitute_entry(pix, &moved);
    return 0;
  }
  // X is the parent's last child: left sibling P, separated by the entry at iOfsX.
  if (iOfsX < 0) return 0;  // a parent without entries; the caller absorbs it
  get_entry(pbParent, iOfsX, &sep);
  int iPrev = prev_offset(pbParent, iOfsX);
  parent.iOfs = iPrev;
  int32_t lLeft = iPrev < 0 ? left_child(pbParent) : child_at(pbParent, iPrev);
  if (lLeft == lPos) corrupt_fatal("two children of a block are one block", lPos);
  pix->iLevel = iLev;
  uint8_t* pbP = load_level_block(pix, iLev, lLeft);
  int iSlotP = gBtree.iSlot;
  int iOfsLast = last_offset(pbP);
  uint8_t* pbX = load_level_block(pix, iLev, lPos);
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
    release_block(pix, lPos, pbX);
    drop_slot(gBtree.iSlot);
    pix->iLevel = iLev - 1;
    parent.iOfs = iOfsX;
    return 1;
  }
  index_entry moved;
  get_entry(pbP, iOfsLast, &moved);
  set_left_child(pbX, moved.lChild);
  set_used(pbP, iOfsLast);
  mark_modified(pix, pbX);
  pix->iLevel = iLev - 1;
  parent.iOfs = iOfsX;
  substitute_entry(pix, &moved);
  return 0;
}

}  // namespace btree

using namespace btree;

int delete_key(index_entry* pe, index_descriptor* pix) {
  if (find_exact(pe, pix) == 0) return 0;
  if (pe->lChild != NO_BLOCK) {
    // An inner entry: its successor, the first entry of the leftmost leaf of
    // its right subtree, takes its place and is then removed from that leaf.
    int iInner = pix->iLevel;
    int l = iInner + 1;
    const uint8_t* pb = load_level_block(pix, l, pe->lChild);
    pix->aPath[l].iOfs = -1;
    for (int32_t lDown = left_child(pb); lDown != NO_BLOCK; lDown = left_child(pb)) {
      pb = load_level_block(pix, ++l, lDown);
      pix->aPath[l].iOfs = -1;
    }
    // Only a damaged file has an empty block below the root; its stale bytes
    // are no successor.
    if (used(pb) == 0)
      corrupt_fatal("block below the root holds no entry", pix->aPath[l].lPos);
    pix->aPath[l].iOfs = 0;
    index_entry w;
    get_entry(pb, 0, &w);
    int32_t lLeaf = pix->aPath[l].lPos;
    int cLevelsBefore = levels(pix);
    pix->iLevel = iInner;
    if (substitute_entry(pix, &w)) {
      l += levels(pix) - cLevelsBefore;
      int cbKey = static_cast<int>(std::strlen(w.szKey));
      if (!seek_leaf(pix, 0, 0, w.szKey, cbKey, lLeaf, l))
        corrupt_fatal("successor leaf not found again", lLeaf);
      pix->aPath[l].iOfs = 0;
    }
    pix->iLevel = l;
  }
  for (;;) {
    int l = pix->iLevel;
    uint8_t* pb = load_level_block(pix, l, pix->aPath[l].lPos);
    remove_at(pb, pix->aPath[l].iOfs);
    mark_modified(pix, pb);
    if (l == 0) {
      if (used(pb) == 0 && left_child(pb) != NO_BLOCK) absorb_child(pix);
      break;
    }
    int cbUsed = used(pb);
    if (cbUsed >= UNDERFILL || !rebalance_block(pix, pix->aPath[l].lPos, cbUsed)) break;
  }
  uint8_t* pbCursor;
  search_tree(pe, pix, SEARCH_INSERT, &pbCursor);
  return 1;
}
