// Searching and inserting: the descent from the root, the insertion with
// block splits and growth of the root, and the three lookups.
#include <cstring>

#include "btree/btree_int.h"

namespace btree {
namespace {

struct BlockSearch {
  int iResult;  // 0 equal, <0 the stored key is greater, >0 every stored key is smaller
  int iOfs;     // the match, or iPrev
  int iPrev;    // last entry smaller than the key, -1 if none
};

inline int key_length(const index_entry* pe) {
  return static_cast<int>(strnlen(pe->szKey, KEY_MAX + 1));
}

// Walks a block for the first stored key not smaller than the key.
BlockSearch search_block(const uint8_t* pb, const char* pszKey, int cbKey) {
  int cbUsed = used(pb);
  BlockSearch bs{1, -1, -1};
  for (int o = 0; o < cbUsed; o += entry_size_at(pb, o)) {
    int r = compare_key(pszKey, cbKey, pb, o);
    if (r <= 0) {
      bs.iResult = r;
      if (r == 0) bs.iOfs = o;
      break;
    }
    bs.iPrev = o;
    bs.iOfs = o;
  }
  return bs;
}

// Promoting from a full block: the last entry that starts before half the
// bytes used (plus 4), or the new entry itself when it would go just there.
int split_point(const uint8_t* pb) { return prev_offset(pb, used(pb) / 2 + 4); }

// The cursor's block pb at iLevel is too full for w; splits it and returns
// the entry to promote, whose child is the new right block (written at once).
index_entry split_block(index_descriptor* pix, int iLevel, uint8_t* pb, const index_entry& w) {
  int o = pix->aPath[iLevel].iOfs;
  int m = split_point(pb);
  index_entry p;
  if (m == o) {
    p = w;
  } else {
    get_entry(pb, m, &p);
    remove_at(pb, m);
  }
  int cbP = entry_size(p);
  uint8_t* pbSpare = take_spare(pix->iHandle);
  int cbMove = used(pb) - m;
  std::memcpy(area(pbSpare), area(pb) + m, cbMove);
  set_used(pbSpare, cbMove);
  set_used(pb, m);
  set_own_pos(pbSpare, alloc_block(pix));
  set_left_child(pbSpare, p.lChild);
  p.lChild = own_pos(pbSpare);
  if (o < m)
    insert_at(pb, o, w);
  else if (o > m)
    insert_at(pbSpare, o - m - cbP, w);
  write_at(pix->iHandle, own_pos(pbSpare), pbSpare, BLOCK_SIZE);
  return p;
}

// The root was split: its left half moves to a new block and the root keeps
// only the promoted entry.
void grow_root(index_descriptor* pix, const index_entry& w) {
  std::memmove(&pix->aPath[1], &pix->aPath[0], (MAX_LEVELS - 1) * sizeof(index_path));
  uint8_t* pbRoot = root_image(pix);
  uint8_t* pbSpare = renew_spare();
  int32_t lRootOwn = own_pos(pbRoot);
  std::memcpy(pbSpare, pbRoot, BLOCK_SIZE);
  int32_t lLeft = alloc_block(pix);
  set_own_pos(pbSpare, lLeft);
  write_at(pix->iHandle, lLeft, pbSpare, BLOCK_SIZE);
  pix->aPath[1].lPos = lLeft;
  set_own_pos(pbRoot, lRootOwn);
  set_left_child(pbRoot, lLeft);
  set_used(pbRoot, 0);
  insert_at(pbRoot, 0, w);
  pix->aPath[0].iOfs = 0;
  pix->iLevel = 0;
  set_levels(pix, levels(pix) + 1);
  pix->fHeaderModified = 1;
}

// Whether inserting an entry of cbEntry bytes at the cursor's leaf would
// split every block up to the root and so need a new level. Reads only the
// blocks on the path and loads the leaf again last, into *ppbLeaf.
bool would_grow_root(index_descriptor* pix, int cbEntry, uint8_t** ppbLeaf) {
  int iLeaf = pix->iLevel;
  bool fGrow = true;
  for (int l = iLeaf; l >= 0 && fGrow; --l) {
    const uint8_t* pb = load_level_block(pix, l, pix->aPath[l].lPos);
    if (used(pb) + cbEntry <= AREA_SIZE) {
      fGrow = false;
      break;
    }
    int o = pix->aPath[l].iOfs < 0 ? 0 : next_offset(pb, pix->aPath[l].iOfs);
    int m = split_point(pb);
    if (m != o) cbEntry = entry_size_at(pb, m);
  }
  *ppbLeaf = load_level_block(pix, iLeaf, pix->aPath[iLeaf].lPos);
  return fGrow;
}

}  // namespace

int search_tree(const index_entry* pe, index_descriptor* pix, int iMode, uint8_t** ppbBlock) {
  int cbKey = key_length(pe);
  int fFound = 0;
  int iLevel = 0;
  int32_t lPos = 0;
  int iMatchLevel = -1;
  int32_t lMatchPos = 0;
  int iMatchOfs = -1;
  bool fLeafMatch = false;
  for (;;) {
    pix->iLevel = iLevel;
    uint8_t* pb = load_level_block(pix, iLevel, lPos);
    *ppbBlock = pb;
    BlockSearch bs = search_block(pb, pe->szKey, cbKey);
    int o = bs.iPrev;
    fLeafMatch = false;
    if (bs.iResult == 0) {
      fFound = 1;
      int iMatch = bs.iOfs;
      if (iMode == SEARCH_FIND && !pix->fDupAllowed) {
        pix->aPath[iLevel].iOfs = iMatch;
        return 1;
      }
      if (pix->fDupAllowed) {
        // Equal keys may lie on both sides: go left of the match.
        iMatchLevel = iLevel;
        lMatchPos = pix->aPath[iLevel].lPos;
        iMatchOfs = iMatch;
        fLeafMatch = true;
      } else {
        o = iMatch;
      }
    }
    pix->aPath[iLevel].iOfs = o;
    int32_t lNext = o == -1 ? left_child(pb) : child_at(pb, o);
    if (lNext == NO_BLOCK) break;
    ++iLevel;
    lPos = lNext;
  }
  if (iMode == SEARCH_FIND && pix->fDupAllowed && fFound) {
    if (!fLeafMatch) {
      pix->iLevel = iMatchLevel;
      *ppbBlock = load_level_block(pix, iMatchLevel, lMatchPos);
    }
    pix->aPath[iMatchLevel].iOfs = iMatchOfs;
  }
  return fFound;
}

int insert_entry(const index_entry* pe, index_descriptor* pix, uint8_t* pb, bool* pfSplit) {
  index_entry w = *pe;
  bool fSplit = false;
  for (;;) {
    index_path& path = pix->aPath[pix->iLevel];
    int o = path.iOfs < 0 ? 0 : next_offset(pb, path.iOfs);
    path.iOfs = o;
    mark_modified(pix, pb);
    if (used(pb) + entry_size(w) <= AREA_SIZE) {
      insert_at(pb, o, w);
      break;
    }
    fSplit = true;
    w = split_block(pix, pix->iLevel, pb, w);
    --pix->iLevel;
    if (pix->iLevel < 0) {
      grow_root(pix, w);
      break;
    }
    pb = load_level_block(pix, pix->iLevel, pix->aPath[pix->iLevel].lPos);
  }
  if (fSplit) search_tree(pe, pix, SEARCH_INSERT, &pb);
  if (pfSplit) *pfSplit = fSplit;
  return 1;
}

}  // namespace btree

using namespace btree;

int add_key(index_entry* pe, index_descriptor* pix) {
  int cbKey = key_length(pe);
  if (cbKey > KEY_MAX) return 0;
  uint8_t* pb;
  int fFound = search_tree(pe, pix, SEARCH_INSERT, &pb);
  if (fFound && !pix->fDupAllowed) return 0;
  if (levels(pix) >= gBtree.iLevelLimit && would_grow_root(pix, cbKey + ENT_OVERHEAD, &pb))
    return 0;
  pe->lChild = NO_BLOCK;
  insert_entry(pe, pix, pb);
  return 1;
}

int find_key(index_entry* pe, index_descriptor* pix) {
  uint8_t* pb;
  int r = search_tree(pe, pix, SEARCH_FIND, &pb);
  if (r == 1) get_entry(pb, pix->aPath[pix->iLevel].iOfs, pe);
  return r;
}

int locate_key(index_entry* pe, index_descriptor* pix) {
  if (find_key(pe, pix) == 1) return 1;
  return next_key(pe, pix) == BT_END ? BT_END : 0;
}

int find_exact(index_entry* pe, index_descriptor* pix) {
  index_entry w;
  w.lChild = pe->lChild;
  w.lRecPtr = pe->lRecPtr;
  int cbKey = key_length(pe);
  if (cbKey > KEY_MAX) return 0;  // no stored key is that long
  std::memcpy(w.szKey, pe->szKey, cbKey + 1);
  int r = find_key(&w, pix);
  if (r == 1 && pix->fDupAllowed) {
    while (w.lRecPtr != pe->lRecPtr) {
      if (next_key(&w, pix) == BT_END) return 0;
      if (std::strcmp(w.szKey, pe->szKey) != 0) return 0;
    }
  }
  if (r == 1) {
    pe->lChild = w.lChild;
    pe->lRecPtr = w.lRecPtr;
    std::memcpy(pe->szKey, w.szKey, std::strlen(w.szKey) + 1);
  }
  return r;
}
