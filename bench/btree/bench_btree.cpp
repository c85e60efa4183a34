// Benchmark of the index against SQLite and std::multimap: insertion of
// 1,000,000 keys shaped like the search program's (8-digit date, file number,
// size, then text; about 100 bytes) in ascending, random and all-equal order,
// then a full forward and a full backward walk. Built and run by ./run.
//
//   bench_btree times DIR N        prints the timing table
//   bench_btree rss IMPL N DIR     inserts N random-order keys and walks them,
//                                  then prints the peak resident set in KiB
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "btree/btree.h"

namespace {

// Runs the same insertions and full walks on an index file, a SQLite database and a multimap, and
// prints how long each took. MakeKey computes a key from its order and number alone, so the three
// run functions feed identical sequences without a shared list. Each returns a Figures, which
// PrintRow checks and sets against SQLite's. Rss instead runs a single structure per process,
// because the peak resident set covers the whole life of the process and cannot be split between
// structures.
enum class Order { kAscending, kRandom, kEqual };
// Indexed by the value of Order, so the two lists must keep the same sequence.
const char* const kOrderName[] = {"ascending", "random", "all-equal"};

uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The i-th key of an order, written into ach (at most 119 bytes); returns its
// length. Generated on the fly so the benchmark itself holds no key list.
int MakeKey(Order order, uint32_t i, char* ach) {
  static const char* const kWords[] = {"Re:", "news", "reader", "offline", "Yarn", "OS/2",
                                       "message", "base", "search", "index", "mail", "group",
                                       "SOUP", "packet", "article", "question"};
  uint64_t h = order == Order::kEqual ? Mix(42) : Mix(i);
  // The date keeps eight digits, so comparing text gives the order of the numbers: ascending runs
  // from 10000000 up and holds for i up to 89,999,999, and random ends at 10000000 + 89999998 =
  // 99999998.
  unsigned uDate = order == Order::kAscending ? 10000000u + i
                   : order == Order::kRandom  ? 10000000u + static_cast<unsigned>(h % 89999999u)
                                              : 19980301u;
  int cb = std::snprintf(ach, 120, "%08u>%u>%u>user%u@example.org", uDate,
                         static_cast<unsigned>(h >> 40) % 7, static_cast<unsigned>(h >> 20) % 60000,
                         static_cast<unsigned>(h >> 8) % 5000);
  uint64_t w = Mix(h);
  // The last pass starts at 95 bytes or less and adds at most a blank and eight letters, so cb
  // stays at 104 or below. Nothing is cut by the limit of 120, and cb remains the true length.
  while (cb < 96) {
    cb += std::snprintf(ach + cb, 120 - cb, " %s", kWords[w & 15]);
    w >>= 4;
    // Once the four-bit picks have used up w, a new one is mixed; a w left at zero would append
    // the first word over and over.
    if (w == 0) w = Mix(h + cb);
  }
  if (cb > 100) cb = 100;
  ach[cb] = 0;
  return cb;
}

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// PrintRow compares both counts with n, so a walk that ended early cannot pass for a fast one.
struct Figures {
  double dInsert = 0, dForward = 0, dBackward = 0;
  long cForward = 0, cBackward = 0;
};

void Die(const char* psz) {
  std::fprintf(stderr, "bench_btree: %s\n", psz);
  std::exit(2);
}

Figures RunBtree(const std::string& sDir, Order order, uint32_t n) {
  Figures f;
  std::string sPath = sDir + "/bench.idx";
  index_descriptor ix;
  double t0 = Now();
  if (make_index(sPath.c_str(), &ix, 1) != 1) Die("make_index failed");
  index_entry e;
  for (uint32_t i = 0; i < n; ++i) {
    MakeKey(order, i, e.szKey);
    e.lRecPtr = static_cast<int32_t>(i);
    if (add_key(&e, &ix) != 1) Die("add_key refused a key");
  }
  // Closing belongs to the insert time, as COMMIT does in RunSqlite; the reopening below falls
  // between the timings.
  close_index(&ix);
  f.dInsert = Now() - t0;
  if (open_index_readonly(sPath.c_str(), &ix, 1) != 1) Die("open failed");
  t0 = Now();
  long cBytes = 0;
  // Any result but 1 ends the walk, the end of the keys and a failure alike. Adding up first bytes
  // makes the loop use each key; as keys start with a digit, the sum is zero only when nothing was
  // read.
  for (int r = first_key(&e, &ix); r == 1; r = next_key(&e, &ix)) {
    ++f.cForward;
    cBytes += e.szKey[0];
  }
  f.dForward = Now() - t0;
  t0 = Now();
  for (int r = last_key(&e, &ix); r == 1; r = prev_key(&e, &ix)) {
    ++f.cBackward;
    cBytes += e.szKey[0];
  }
  f.dBackward = Now() - t0;
  close_index(&ix);
  if (cBytes == 0) Die("empty walk");
  std::remove(sPath.c_str());
  return f;
}

void Exec(sqlite3* db, const char* pszSql) {
  char* pszErr = nullptr;
  if (sqlite3_exec(db, pszSql, nullptr, nullptr, &pszErr) != SQLITE_OK) Die(pszErr);
}

long Scan(sqlite3* db, const char* pszSql) {
  sqlite3_stmt* st;
  if (sqlite3_prepare_v2(db, pszSql, -1, &st, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  long c = 0;
  long cBytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++c;
    cBytes += sqlite3_column_text(st, 0)[0] + sqlite3_column_int(st, 1);
  }
  sqlite3_finalize(st);
  if (cBytes == 0) Die("empty scan");
  return c;
}

// A file database with default settings; one transaction for all inserts
// into a table whose text column has an index. The walks read the index
// alone (key and rowid), the counterpart of key and record pointer.
Figures RunSqlite(const std::string& sDir, Order order, uint32_t n) {
  Figures f;
  std::string sPath = sDir + "/bench.sqlite";
  // A database left by a run that stopped in Die would make CREATE TABLE fail.
  std::remove(sPath.c_str());
  sqlite3* db;
  double t0 = Now();
  if (sqlite3_open(sPath.c_str(), &db) != SQLITE_OK) Die("sqlite3_open failed");
  // BEGIN stays open until the COMMIT after the loop; without it each INSERT would be a
  // transaction of its own.
  Exec(db, "CREATE TABLE sel(k TEXT, p INTEGER); CREATE INDEX sel_k ON sel(k); BEGIN");
  sqlite3_stmt* st;
  if (sqlite3_prepare_v2(db, "INSERT INTO sel VALUES(?, ?)", -1, &st, nullptr) != SQLITE_OK)
    Die(sqlite3_errmsg(db));
  char achKey[128];
  for (uint32_t i = 0; i < n; ++i) {
    int cb = MakeKey(order, i, achKey);
    // SQLITE_STATIC makes SQLite use achKey in place, so the buffer may change only after the step
    // and reset below.
    sqlite3_bind_text(st, 1, achKey, cb, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, static_cast<int>(i));
    if (sqlite3_step(st) != SQLITE_DONE) Die(sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Exec(db, "COMMIT");
  f.dInsert = Now() - t0;
  t0 = Now();
  f.cForward = Scan(db, "SELECT k, rowid FROM sel ORDER BY k");
  f.dForward = Now() - t0;
  t0 = Now();
  f.cBackward = Scan(db, "SELECT k, rowid FROM sel ORDER BY k DESC");
  f.dBackward = Now() - t0;
  sqlite3_close(db);
  std::remove(sPath.c_str());
  return f;
}

// New entries go before equal keys, as in the index.
Figures RunMultimap(Order order, uint32_t n) {
  Figures f;
  char achKey[128];
  double t0 = Now();
  std::multimap<std::string, int32_t> m;
  for (uint32_t i = 0; i < n; ++i) {
    int cb = MakeKey(order, i, achKey);
    std::string sKey(achKey, cb);
    // With lower_bound as the hint the entry lands in front of its equals. std::move is only a
    // cast, so lower_bound still sees the full key whichever argument is evaluated first.
    m.emplace_hint(m.lower_bound(sKey), std::move(sKey), static_cast<int32_t>(i));
  }
  f.dInsert = Now() - t0;
  long cBytes = 0;
  t0 = Now();
  for (const auto& [sKey, l] : m) {
    ++f.cForward;
    cBytes += sKey[0];
  }
  f.dForward = Now() - t0;
  t0 = Now();
  for (auto it = m.rbegin(); it != m.rend(); ++it) {
    ++f.cBackward;
    cBytes += it->first[0];
  }
  f.dBackward = Now() - t0;
  if (cBytes == 0) Die("empty walk");
  return f;
}

void PrintRow(const char* pszImpl, Order order, uint32_t n, const Figures& f, const Figures& sql) {
  if (f.cForward != n || f.cBackward != n) Die("a walk missed entries");
  // Insert ratios divide SQLite's time by this one, so 3 s against 2 s prints 1.50 and higher is
  // better; walk ratios are the other way round, and 0.1 s against SQLite's 0.4 s prints 0.25.
  std::printf("| %-9s | %-9s | %7.3f | %9.0f | %5.2f | %7.3f | %5.2f | %7.3f | %5.2f |\n", pszImpl,
              kOrderName[static_cast<int>(order)], f.dInsert, n / f.dInsert,
              sql.dInsert / f.dInsert, f.dForward, f.dForward / sql.dForward, f.dBackward,
              f.dBackward / sql.dBackward);
  std::fflush(stdout);
}

int Times(const std::string& sDir, uint32_t n) {
  char achSample[128];
  int cbSample = MakeKey(Order::kRandom, 1, achSample);
  std::printf("%u keys per order, for instance (%d bytes): %s\n\n", n, cbSample, achSample);
  std::printf(
      "| structure | order | insert s | keys/s | insert speed vs SQLite | forward s | "
      "forward / SQLite | backward s | backward / SQLite |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (Order order : {Order::kAscending, Order::kRandom, Order::kEqual}) {
    Figures sql = RunSqlite(sDir, order, n);
    Figures bt = RunBtree(sDir, order, n);
    Figures mm = RunMultimap(order, n);
    PrintRow("index", order, n, bt, sql);
    PrintRow("SQLite", order, n, sql, sql);
    PrintRow("multimap", order, n, mm, sql);
  }
  return 0;
}

int Rss(const std::string& sImpl, uint32_t n, const std::string& sDir) {
  // With none nothing is run, which yields the peak of the bare process.
  if (sImpl == "index")
    RunBtree(sDir, Order::kRandom, n);
  else if (sImpl == "sqlite")
    RunSqlite(sDir, Order::kRandom, n);
  else if (sImpl == "multimap")
    RunMultimap(Order::kRandom, n);
  else if (sImpl != "none")
    Die("unknown structure");
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld\n", ru.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "times") == 0)
    return Times(argv[2], static_cast<uint32_t>(std::atol(argv[3])));
  if (argc == 5 && std::strcmp(argv[1], "rss") == 0)
    return Rss(argv[2], static_cast<uint32_t>(std::atol(argv[3])), argv[4]);
  std::fprintf(stderr, "usage: bench_btree times DIR N | rss IMPL N DIR\n");
  return 2;
}
