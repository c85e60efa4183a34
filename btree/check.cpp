// Consistency check of an open index. Blocks are taken from the cache when a
// slot of this file holds them, else from the held blocks (both may be newer
// than the file), else read with pread; nothing is loaded into the cache and
// no failure is fatal.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "btree/btree_int.h"

namespace btree {
namespace {

struct Checker {
  index_descriptor* pix = nullptr;
  std::string* psReport = nullptr;
  int iFirstFailed = 0;
  int cFailures = 0;
  int cLevels = 0;
  long cBlocks = 0;                // blocks after the header
  std::vector<uint8_t> aSeen;      // per block: 0 not reached, 1 tree, 2 free list

  void fail(int iCheck, long lPos, const std::string& sWhat) {
    if (iFirstFailed == 0) iFirstFailed = iCheck;
    if (psReport && ++cFailures <= 20) {
      char ach[64];
      std::snprintf(ach, sizeof ach, "check %d failed at %ld: ", iCheck, lPos);
      *psReport += ach + sWhat + "\n";
    }
  }

  bool in_file(int32_t lPos) const {
    return is_block_pos(lPos) && (lPos - HEADER_SIZE) / BLOCK_SIZE < cBlocks;
  }

  // The newest image of a block: a slot of this file or the file itself.
  bool peek(int32_t lPos, uint8_t* pb, int cb) const {
    if (gBtree.aSlots) {
      for (int i = 0; i < CACHE_SLOTS; ++i) {
        const cache_slot& slot = gBtree.aSlots[i];
        if (slot.iOwner == pix->iHandle && own_pos(slot.pbBlock) == lPos) {
          std::memcpy(pb, slot.pbBlock, cb);
          return true;
        }
      }
    }
    if (held_read(pix->iHandle, lPos, pb, cb)) return true;
    return ::pread(pix->iHandle, pb, cb, lPos) == cb;
  }

  // Marks a block reached; false when it was reached before or lies outside.
  bool reach(int32_t lPos, uint8_t iHow, int iCheck, long lFrom) {
    if (!in_file(lPos)) {
      fail(iCheck, lFrom, "link to " + std::to_string(lPos) + " is not a block of the file");
      return false;
    }
    uint8_t& seen = aSeen[(lPos - HEADER_SIZE) / BLOCK_SIZE];
    if (seen != 0) {
      fail(5, lPos, seen == 1 ? "block reached twice" : "block both in the tree and free");
      return false;
    }
    seen = iHow;
    return true;
  }

  // lo/hi bound the keys of the subtree (inclusive with duplicates).
  void walk(const uint8_t* pb, int32_t lPos, int l, const std::string* psLo,
            const std::string* psHi) {
    if (const char* pszWhy = block_problem(pb, lPos, l == 0)) {
      fail(2, lPos, pszWhy);
      return;
    }
    if (l > 0 && used(pb) == 0) fail(2, lPos, "block below the root holds no entry");
    bool fLeaf = left_child(pb) == NO_BLOCK;
    if (fLeaf != (l == cLevels - 1))
      fail(4, lPos, "block at level " + std::to_string(l) + " of " + std::to_string(cLevels) +
                        (fLeaf ? " is a leaf" : " is not a leaf"));
    bool fDup = pix->fDupAllowed != 0;
    std::vector<std::string> aKeys;
    std::vector<int32_t> aChildren{left_child(pb)};
    for (int o = 0; o < used(pb); o += entry_size_at(pb, o)) {
      aKeys.emplace_back(key_at(pb, o));
      aChildren.push_back(child_at(pb, o));
    }
    // With duplicates equal neighbours are allowed; without, keys strictly rise.
    auto out_of_order = [fDup](const std::string& sA, const std::string& sB) {
      int r = sA.compare(sB);  // char_traits<char> compares as unsigned char
      return fDup ? r > 0 : r >= 0;
    };
    for (size_t i = 0; i < aKeys.size(); ++i) {
      if ((i > 0 && out_of_order(aKeys[i - 1], aKeys[i])) || (psLo && out_of_order(*psLo, aKeys[i])) ||
          (psHi && out_of_order(aKeys[i], *psHi))) {
        fail(3, lPos, "entry " + std::to_string(i) + " out of key order");
        break;
      }
    }
    if (fLeaf || l >= cLevels - 1) return;
    for (size_t i = 0; i < aChildren.size(); ++i) {
      int32_t lChild = aChildren[i];
      if (!reach(lChild, 1, 5, lPos)) continue;
      uint8_t abChild[BLOCK_SIZE];
      if (!peek(lChild, abChild, BLOCK_SIZE)) {
        fail(5, lChild, "block cannot be read");
        continue;
      }
      walk(abChild, lChild, l + 1, i == 0 ? psLo : &aKeys[i - 1],
           i < aKeys.size() ? &aKeys[i] : psHi);
    }
  }

  void walk_free_list(int32_t lHead) {
    for (int32_t lPos = lHead; lPos != NO_BLOCK;) {
      if (!reach(lPos, 2, 6, lPos)) return;
      uint8_t ab[BLK_ENTRIES];
      if (!peek(lPos, ab, BLK_ENTRIES)) {
        fail(6, lPos, "free block cannot be read");
        return;
      }
      if (left_child(ab) != FREE_MARK) fail(6, lPos, "free block not marked -2");
      lPos = own_pos(ab);
    }
  }
};

}  // namespace
}  // namespace btree

using namespace btree;

int check_index(index_descriptor* pix, std::string* psReport) {
  Checker ck;
  ck.pix = pix;
  ck.psReport = psReport;
  struct stat st;
  if (pix->iHandle < 0 || ::fstat(pix->iHandle, &st) != 0) {
    ck.fail(1, 0, "index is not open");
    return ck.iFirstFailed;
  }
  // Held blocks may lie past the end of the file on disk.
  int64_t cbFile = std::max<int64_t>(st.st_size, held_length(pix->iHandle));
  if (cbFile < HEADER_SIZE || (cbFile - HEADER_SIZE) % BLOCK_SIZE != 0)
    ck.fail(1, 0, "file length " + std::to_string(cbFile) + " is not 1032 + 1024 * k");
  ck.cBlocks = cbFile < HEADER_SIZE ? 0 : static_cast<long>((cbFile - HEADER_SIZE) / BLOCK_SIZE);
  ck.aSeen.assign(ck.cBlocks, 0);
  ck.cLevels = levels(pix);
  if (ck.cLevels < 1 || ck.cLevels > MAX_LEVELS) {
    ck.fail(1, 0, "number of levels " + std::to_string(ck.cLevels) + " out of range");
    return ck.iFirstFailed;
  }
  int32_t lFree = free_head(pix);
  if (lFree != NO_BLOCK && !ck.in_file(lFree))
    ck.fail(1, 0, "free-list head " + std::to_string(lFree) + " is not a block of the file");
  else
    ck.walk_free_list(lFree);
  ck.walk(root_image(pix), 0, 0, nullptr, nullptr);
  for (long i = 0; i < ck.cBlocks; ++i)
    if (ck.aSeen[i] == 0)
      ck.fail(5, HEADER_SIZE + i * BLOCK_SIZE, "block neither in the tree nor free");
  return ck.iFirstFailed;
}
