// The index against std::multimap: the input is read as a sequence of
// operations (add, bulk add, delete, bulk delete, find, locate and step,
// find exact and step back, full walks both ways with the consistency
// check, close and reopen) on keys of 1 to 119 bytes, with or without
// duplicates, and with all the idle frames the index wants, none or a few. Every answer, every returned record pointer and every walk
// must agree with the model. Equal keys are ordered newest first, as the
// index places a new entry before the entries with its key.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "btree/btree.h"
#include "btree/btree_int.h"
#include "fuzz/fuzz_support.h"

namespace {

using Model = std::multimap<std::string, int32_t>;

// One input must stay far below the fuzzer's one-second limit even under
// load and the sanitizers (an index call costs some 30 us there): a call
// counts ten units of work, a walked entry one; an input's operations end
// when its units are spent, then the model's entries (at most ENTRIES_MAX)
// are deleted one by one. About 0.15 s at worst.
constexpr size_t ENTRIES_MAX = 2000;
constexpr int OPS_MAX = 400;
constexpr long CALL_WORK = 10;
constexpr long WORK_MAX = 30000;

struct Session {
  fuzz::ByteReader& in;
  Model m;
  index_descriptor ix;
  int fDup = 1;
  std::string sPath;
  long cWork = 0;

  index_entry Entry(const std::string& sKey, int32_t lRecPtr) {
    index_entry e;
    memset(&e, 0, sizeof e);
    e.lChild = 77;  // any value: the index must not trust it
    e.lRecPtr = lRecPtr;
    memcpy(e.szKey, sKey.data(), sKey.size());
    return e;
  }

  // A short key from the input's bytes, or a long one (100-119 bytes) that
  // fills blocks fast; never empty, never holding a NUL.
  std::string NewKey() {
    uint8_t bLen = in.Byte();
    size_t cb = (bLen & 0x80) ? 100 + bLen % 20 : 1 + bLen % 8;
    std::string sGot = in.Bytes(bLen & 0x80 ? 4 : cb);
    std::string s(cb, 'a');
    for (size_t i = 0; i < cb; ++i) {
      char c = sGot.empty() ? static_cast<char>('a' + i % 3) : sGot[i % sGot.size()];
      s[i] = c == '\0' ? '\x01' : c;
    }
    return s;
  }

  // An entry that exists, when there is one and the input asks for it.
  Model::iterator Pick() {
    if (m.empty()) return m.end();
    size_t i = (static_cast<size_t>(in.Byte()) << 8 | in.Byte()) % m.size();
    return std::next(m.begin(), static_cast<long>(i));
  }

  Model::iterator FindExact(const std::string& sKey, int32_t lRecPtr) {
    auto [it, end] = m.equal_range(sKey);
    if (!fDup) return it == end ? m.end() : it;
    for (; it != end; ++it)
      if (it->second == lRecPtr) return it;
    return m.end();
  }

  void Add(const std::string& sKey, int32_t lRecPtr) {
    if (m.size() >= ENTRIES_MAX) return;
    cWork += CALL_WORK;
    bool fPresent = m.count(sKey) != 0;
    index_entry e = Entry(sKey, lRecPtr);
    int r = add_key(&e, &ix);
    if (fDup || !fPresent) {
      FUZZ_CHECK(r == 1);
      m.emplace_hint(m.lower_bound(sKey), sKey, lRecPtr);
    } else {
      FUZZ_CHECK(r == 0);
    }
  }

  void Delete(const std::string& sKey, int32_t lRecPtr) {
    cWork += CALL_WORK;
    auto it = FindExact(sKey, lRecPtr);
    index_entry e = Entry(sKey, lRecPtr);
    int r = delete_key(&e, &ix);
    FUZZ_CHECK(r == (it == m.end() ? 0 : 1));
    if (it != m.end()) {
      FUZZ_CHECK(e.lRecPtr == it->second);
      m.erase(it);
    }
  }

  void Walks() {
    cWork += 3 * static_cast<long>(m.size());  // the check and two walks
    std::string sReport;
    if (check_index(&ix, &sReport) != 0) {
      printf("%s", sReport.c_str());
      FUZZ_CHECK(!"index consistent");
    }
    if (const char* psz = btree::held_problem()) {
      printf("%s\n", psz);
      FUZZ_CHECK(!"slots and frames consistent");
    }
    index_entry e = Entry("", 0);
    auto it = m.begin();
    for (int r = first_key(&e, &ix); r == 1; r = next_key(&e, &ix), ++it) {
      FUZZ_CHECK(it != m.end());
      FUZZ_CHECK(it->first == e.szKey && it->second == e.lRecPtr);
    }
    FUZZ_CHECK(it == m.end());
    auto rt = m.rbegin();
    for (int r = last_key(&e, &ix); r == 1; r = prev_key(&e, &ix), ++rt) {
      FUZZ_CHECK(rt != m.rend());
      FUZZ_CHECK(rt->first == e.szKey && rt->second == e.lRecPtr);
    }
    FUZZ_CHECK(rt == m.rend());
  }

  void Step() {
    cWork += CALL_WORK;
    switch (in.Byte() % 10) {
      case 0:
      case 1: {
        std::string sKey = NewKey();
        Add(sKey, in.Byte() % 4);
        break;
      }
      case 2: {  // many keys of one length that share prefixes
        int c = 1 + in.Byte();
        size_t cb = 1 + in.Byte() % KEY_MAX;
        int iSeed = in.Byte();
        for (int i = 0; i < c; ++i) {
          char ach[16];
          snprintf(ach, sizeof ach, "%05d", (iSeed * 7 + i * 13) % 1000);
          std::string s(ach);
          s.resize(cb, 'x');
          Add(s, i % 3);
        }
        break;
      }
      case 3: {
        if (in.Byte() & 1) {
          auto it = Pick();
          if (it != m.end()) {
            Delete(it->first, it->second);
            break;
          }
        }
        std::string sKey = NewKey();
        Delete(sKey, in.Byte() % 4);
        break;
      }
      case 4: {  // many deletes of existing entries
        int c = 1 + in.Byte();
        for (int i = 0; i < c && !m.empty(); ++i) {
          auto it = Pick();
          std::string sKey = it->first;
          Delete(sKey, it->second);
        }
        break;
      }
      case 5: {
        auto it = Pick();
        std::string sKey = (it != m.end() && (in.Byte() & 1)) ? it->first : NewKey();
        index_entry e = Entry(sKey, 99);
        auto lt = m.lower_bound(sKey);
        bool fHit = lt != m.end() && lt->first == sKey;
        FUZZ_CHECK(find_key(&e, &ix) == (fHit ? 1 : 0));
        if (fHit) FUZZ_CHECK(e.lRecPtr == lt->second);
        break;
      }
      case 6: {
        std::string sKey = NewKey();
        index_entry e = Entry(sKey, 99);
        auto it = m.lower_bound(sKey);
        int r = locate_key(&e, &ix);
        if (it == m.end()) {
          FUZZ_CHECK(r == BT_END);
          break;
        }
        FUZZ_CHECK(r == (it->first == sKey ? 1 : 0));
        FUZZ_CHECK(it->first == e.szKey && it->second == e.lRecPtr);
        // A few steps on from there, then back.
        int cSteps = in.Byte() % 8;
        auto jt = it;
        int i = 0;
        for (; i < cSteps; ++i) {
          auto kt = std::next(jt);
          int rn = next_key(&e, &ix);
          if (kt == m.end()) {
            FUZZ_CHECK(rn == BT_END);
            break;
          }
          FUZZ_CHECK(rn == 1 && kt->first == e.szKey && kt->second == e.lRecPtr);
          jt = kt;
        }
        if (i == cSteps && jt != m.begin()) {
          auto kt = std::prev(jt);
          FUZZ_CHECK(prev_key(&e, &ix) == 1);
          FUZZ_CHECK(kt->first == e.szKey && kt->second == e.lRecPtr);
        }
        break;
      }
      case 7: {
        auto it = Pick();
        std::string sKey = it != m.end() ? it->first : NewKey();
        int32_t lRecPtr = it != m.end() && (in.Byte() & 1) ? it->second : in.Byte() % 4;
        index_entry e = Entry(sKey, lRecPtr);
        auto xt = FindExact(sKey, lRecPtr);
        FUZZ_CHECK(find_exact(&e, &ix) == (xt == m.end() ? 0 : 1));
        if (xt != m.end()) {
          FUZZ_CHECK(e.lRecPtr == xt->second);
          int r = prev_key(&e, &ix);
          if (xt == m.begin()) {
            FUZZ_CHECK(r == BT_END);
          } else {
            auto kt = std::prev(xt);
            FUZZ_CHECK(r == 1 && kt->first == e.szKey && kt->second == e.lRecPtr);
          }
        }
        break;
      }
      case 8:
        Walks();
        break;
      default:
        FUZZ_CHECK(close_index(&ix) == 1);
        FUZZ_CHECK(open_index(sPath.c_str(), &ix, fDup) == 1);
        break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb) {
  fuzz::Init();
  fuzz::ResetAll();
  fuzz::ByteReader in(pb, cb);
  Session s{in, {}, {}, 1, fuzz::ScratchPath("ops.idx")};
  // The first byte also chooses how many idle frames the index keeps: all
  // it wants, none (every block to the file when its slot is taken), or so
  // few that blocks spill to the file and come back.
  uint8_t bFirst = in.Byte();
  s.fDup = bFirst & 1;
  const long acFrames[] = {btree::HELD_FRAMES_MAX, 0, 2, 40};
  btree::gBtree.held.cFrameCap = acFrames[(bFirst >> 1) & 3];
  try {
    FUZZ_CHECK(make_index(s.sPath.c_str(), &s.ix, s.fDup) == 1);
    for (int i = 0; i < OPS_MAX && s.cWork < WORK_MAX && !in.Empty(); ++i) s.Step();
    s.Walks();
    // Emptied completely, the root must end as an empty leaf.
    while (!s.m.empty()) {
      auto it = s.m.begin();
      std::string sKey = it->first;
      s.Delete(sKey, it->second);
    }
    s.Walks();
    FUZZ_CHECK(close_index(&s.ix) == 1);
  } catch (const fuzz::Stopped& st) {
    printf("the index stopped with code %d\n", st.iCode);
    FUZZ_CHECK(!"a sound index never takes its fatal path");
  }
  fuzz::ResetAll();
  return 0;
}
