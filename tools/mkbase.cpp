// mkbase: writes a Yarn message-base file from an mbox, from a directory of
// one-message files (walked in sorted order, like a news spool), from a
// Maildir (cur/ and new/), or from N synthetic messages made
// deterministically from a seed.
//
// The layout is in search/baseformat.h; a deleted record (--deleted) has
// usage 0 and keeps its text. --list prints "<offset> <size>" for
// every record, offset being where its text starts (" deleted" appended for
// a deleted record). At the end one line on standard error tells how many
// messages and bytes were written, so standard output stays the list.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "search/scan/baseformat.h"

namespace {

// Goes to standard output with exit 0 when help is asked for, and to standard error with exit 2
// when ParseArgs rejects the arguments.
constexpr const char szUsage[] =
    "usage: mkbase [--version 8|9] (--mbox FILE | --dir DIR | --maildir DIR |\n"
    "              --synth N [--seed S]) [--deleted K]... [--slack N] [--list] -o OUT\n"
    "Writes a Yarn message base (OUT, e.g. mail.9x) that zelk searches.\n"
    "  --version  layout of the base (default 9)\n"
    "  --mbox     read an mbox (mboxrd): a 'From ' line starts each message\n"
    "  --dir      read every regular file below DIR as one message, in name order\n"
    "             (a news spool, an MH folder)\n"
    "  --maildir  read the messages of a Maildir (DIR/cur and DIR/new)\n"
    "  --synth    write N synthetic news and mail messages made from seed S\n"
    "  --deleted  write the K-th message (from 1) as a deleted record (version 9)\n"
    "  --slack    give every version-9 wrapper N spare bytes after the message\n"
    "  --list     print the offset and size of every record on standard output\n"
    "  --help     print this text\n"
    "Then, e.g.: zelk -Oh -sword OUT > found.html   (see man mkbase, man zelk)\n";

constexpr size_t OUT_BUF = 1 << 20;

// An empty path or a cSynth of -1 means that this source was not given. ParseArgs counts on these
// defaults when it checks for exactly one source, so 0 stays a valid count for --synth and yields
// a base without messages.
struct Options {
  int iVersion = 9;
  std::string sMbox, sDir, sMaildir, sOut;
  long cSynth = -1;
  uint64_t ulSeed = 1;
  // A number given twice counts once, and a number beyond the last message matches nothing and
  // raises no error.
  std::set<long> setDeleted;  // 1-based message numbers
  long cbSlack = 0;
  bool fList = false;
};

// Writes the records and keeps count of the position for --list.
class BaseWriter {
 public:
  // Keeps the pointer and the reference without owning either, so the stream and the options must
  // outlive the writer. The caller closes the stream.
  BaseWriter(FILE* pf, const Options& opt) : pf_(pf), opt_(opt) {}

  // Must run before the first Add: the file header counts towards lPos_, and every offset that
  // --list prints builds on it. A version 8 base has no such header, so nothing is written for it.
  bool Begin() {
    if (opt_.iVersion != 9) return true;
    std::string sHead;
    PutV9Header(&sHead);
    return Put(sHead);
  }

  // Writes one record as length fields, text and slack, in that order. The message number goes up
  // first, so the first message is number 1 both for --deleted and in the error text.
  bool Add(const std::string& sText) {
    ++cMsgs_;
    // The sum is checked in size_t before the casts to 32 bits below, which would otherwise cut a
    // huge size down silently. With the largest slack of 16777216 bytes, a text may have up to
    // 2130706431 bytes.
    if (sText.size() + static_cast<size_t>(opt_.cbSlack) > INT32_MAX) {
      fprintf(stderr, "mkbase: message %ld is too large for a record\n", cMsgs_);
      return false;
    }
    const bool fDeleted = opt_.setDeleted.count(cMsgs_) != 0;
    cDeleted_ += fDeleted;
    const auto cbText = static_cast<uint32_t>(sText.size());
    std::string sHead;
    if (opt_.iVersion == 9) {
      // The wrapper size covers text and slack, the usage the text alone. A text of 100 bytes with
      // --slack 3 gives 103 and 100, or 103 and 0 when the message is deleted.
      PutV9Wrapper(&sHead, cbText + static_cast<uint32_t>(opt_.cbSlack), fDeleted ? 0 : cbText);
    } else {
      PutV8Length(&sHead, cbText);
    }
    if (!Put(sHead)) return false;
    // Has to stand between the two writes: at this point lPos_ is already past the length fields
    // and not yet past the text, which makes it the offset of the text.
    if (opt_.fList)
      printf("%lld %u%s\n", static_cast<long long>(lPos_), cbText, fDeleted ? " deleted" : "");
    if (!Put(sText)) return false;
    if (opt_.cbSlack > 0) return Put(std::string(static_cast<size_t>(opt_.cbSlack), '\0'));
    return true;
  }

  long Count() const { return cMsgs_; }
  long Deleted() const { return cDeleted_; }
  int64_t Bytes() const { return lPos_; }

 private:
  // Every byte of the base passes through here, which keeps lPos_ equal to the file position. The
  // stream is buffered, so a full disk may show up only in a later call or at fclose.
  bool Put(const std::string& s) {
    if (fwrite(s.data(), 1, s.size(), pf_) != s.size()) {
      perror("mkbase: write");
      return false;
    }
    lPos_ += static_cast<int64_t>(s.size());
    return true;
  }

  FILE* pf_;
  const Options& opt_;
  int64_t lPos_ = 0;
  long cMsgs_ = 0;
  long cDeleted_ = 0;
};

// Replaces the contents of *ps, so callers can reuse one string for many files. If the file cannot
// be opened, *ps keeps its old contents; after a read error it holds the part read so far.
bool ReadWholeFile(const std::string& sPath, std::string* ps) {
  FILE* pf = fopen(sPath.c_str(), "rb");
  if (!pf) {
    perror(sPath.c_str());
    return false;
  }
  ps->clear();
  char ach[65536];
  size_t cb;
  while ((cb = fread(ach, 1, sizeof ach, pf)) > 0) ps->append(ach, cb);
  // fread returns 0 at the end of the file as well as on an error, and only ferror tells them
  // apart. The message is printed before fclose, which might change errno.
  bool fOk = !ferror(pf);
  if (!fOk) perror(sPath.c_str());
  fclose(pf);
  return fOk;
}

// Every regular file below sDir (symbolic links followed), names in byte
// order at each level; dot-files and dot-directories are left out.
bool ListSpool(const std::string& sDir, std::vector<std::string>* paPaths) {
  DIR* pd = opendir(sDir.c_str());
  if (!pd) {
    perror(sDir.c_str());
    return false;
  }
  // The names are collected and the directory is closed before any recursion, so a deep tree does
  // not hold one open directory per level.
  std::vector<std::string> aNames;
  while (const dirent* pe = readdir(pd))
    if (pe->d_name[0] != '.') aNames.emplace_back(pe->d_name);
  closedir(pd);
  // readdir promises no order, and sorting makes the base reproducible. Byte order is not numeric
  // order: an article named "10" comes before one named "9".
  std::sort(aNames.begin(), aNames.end());
  for (const std::string& sName : aNames) {
    std::string sPath = sDir + "/" + sName;
    struct stat st {};
    // An entry that cannot be examined, such as a dangling symbolic link, is passed over without a
    // message. A directory that cannot be opened ends the whole walk with false.
    if (stat(sPath.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!ListSpool(sPath, paPaths)) return false;
    } else if (S_ISREG(st.st_mode)) {
      paPaths->push_back(sPath);
    }
  }
  return true;
}

// A Maildir holds one message a file in cur/ (seen) and new/ (not yet);
// tmp/ holds deliveries still being written and is left alone. Names begin
// with the delivery time, so name order is about the order of arrival.
bool WriteFromMaildir(const Options& opt, BaseWriter* pw) {
  // The name comes first in the pair so that the sort merges both folders into one sequence by
  // name; the path decides only between equal names.
  std::vector<std::pair<std::string, std::string>> aFiles;  // name, path
  for (const char* pszSub : {"cur", "new"}) {
    const std::string sSub = opt.sMaildir + "/" + pszSub;
    DIR* pd = opendir(sSub.c_str());
    // Both folders must exist, even if one of them is empty; a missing one ends the run before any
    // message is added.
    if (!pd) {
      perror(sSub.c_str());
      return false;
    }
    while (const dirent* pe = readdir(pd)) {
      if (pe->d_name[0] == '.') continue;
      std::string sPath = sSub + "/" + pe->d_name;
      struct stat st {};
      if (stat(sPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        aFiles.emplace_back(pe->d_name, sPath);
    }
    closedir(pd);
  }
  std::sort(aFiles.begin(), aFiles.end());
  std::string sText;
  for (const auto& file : aFiles)
    if (!ReadWholeFile(file.second, &sText) || !pw->Add(sText)) return false;
  return true;
}

// The whole list of paths is built before the first message is added, so a directory that cannot
// be read leaves no records behind it.
bool WriteFromDir(const Options& opt, BaseWriter* pw) {
  std::vector<std::string> aPaths;
  if (!ListSpool(opt.sDir, &aPaths)) return false;
  std::string sText;
  for (const std::string& sPath : aPaths)
    if (!ReadWholeFile(sPath, &sText) || !pw->Add(sText)) return false;
  return true;
}

// mboxrd: a line starting "From " opens a message (the line itself is the
// envelope, not part of it); a body line of one or more '>' before "From "
// loses one '>'; the empty line that ends each message separates messages.
bool WriteFromMbox(const Options& opt, BaseWriter* pw) {
  std::string sAll;
  if (!ReadWholeFile(opt.sMbox, &sAll)) return false;
  std::string sMsg;
  bool fInMsg = false;
  // Adds the message gathered so far. Before the first envelope line there is none, so text ahead
  // of it is dropped and an empty mbox gives no messages.
  auto Flush = [&]() {
    if (!fInMsg) return true;
    // Takes off the one separating newline: "hi\n\n" becomes "hi\n". Further empty lines at the
    // end belong to the message and stay.
    if (sMsg.size() >= 2 && sMsg.compare(sMsg.size() - 2, 2, "\n\n") == 0) sMsg.pop_back();
    return pw->Add(sMsg);
  };
  size_t iLine = 0;
  while (iLine < sAll.size()) {
    size_t iEnd = sAll.find('\n', iLine);
    // iEnd lies just past the newline, so line ends are copied with the text. A last line without
    // a newline runs to the end of the data.
    iEnd = iEnd == std::string::npos ? sAll.size() : iEnd + 1;
    const char* pch = sAll.data() + iLine;
    const size_t cch = iEnd - iLine;
    // The length test keeps memcmp from reading beyond the line, or beyond the buffer when the
    // last line is short.
    if (cch >= 5 && memcmp(pch, "From ", 5) == 0) {
      if (!Flush()) return false;
      sMsg.clear();
      fInMsg = true;
    } else if (fInMsg) {
      size_t cGt = 0;
      while (cGt < cch && pch[cGt] == '>') cGt++;
      // Example: ">>From x" has cGt 2 and is stored as ">From x", while ">Hello" has no "From "
      // after its '>' and is stored unchanged.
      const bool fQuoted = cGt > 0 && cch - cGt >= 5 && memcmp(pch + cGt, "From ", 5) == 0;
      sMsg.append(pch + (fQuoted ? 1 : 0), cch - (fQuoted ? 1 : 0));
    }
    iLine = iEnd;
  }
  // No envelope line follows the last message, so it has to be added here.
  return Flush();
}

// ---- synthetic messages ----

class Rng {  // splitmix64: small, fast, the same sequence everywhere
 public:
  // The seed is the entire state, and each draw advances it. One more or one fewer draw anywhere
  // in the code below changes everything generated after it for the same seed.
  explicit Rng(uint64_t ulSeed) : ul_(ulSeed) {}
  uint64_t Next() {
    uint64_t z = (ul_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= result < n
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // N is deduced from the array, so a table can grow without a count to update. A longer table
  // still changes what a given seed produces.
  template <size_t N>
  const char* Pick(const char* const (&a)[N]) {
    return a[Below(N)];
  }

 private:
  uint64_t ul_;
};

constexpr const char* const apszGroups[] = {
    "comp.os.os2.apps",       "comp.os.os2.misc",        "comp.os.os2.networking.tcp-ip",
    "comp.lang.c",            "comp.lang.c++",           "comp.mail.misc",
    "news.software.readers",  "rec.bicycles.tech",       "rec.food.cooking",
    "rec.arts.books",         "sci.astro",               "sci.electronics.design",
    "misc.forsale.computers", "alt.folklore.computers",  "comp.compression",
    "comp.sys.ibm.pc.hardware.storage"};
constexpr const char* const apszFirst[] = {"Anna", "Bert", "Carla", "Dmitri", "Elif",
                                           "Frank", "Grete", "Hiro", "Ines", "Jonas",
                                           "Kirsi", "Luis", "Mara", "Nils", "Olga", "Pavel"};
constexpr const char* const apszLast[] = {"Achterberg", "Bauer", "Castell", "Dahl",
                                          "Eriksen", "Fournier", "Garza", "Holm",
                                          "Ito", "Jansen", "Kowalski", "Lindqvist",
                                          "Moreau", "Novak", "Okafor", "Petrov"};
constexpr const char* const apszDomains[] = {"example.com", "example.net", "example.org",
                                             "uni-example.edu", "mail.example.de",
                                             "news.example.fi"};
constexpr const char* const apszSubject[] = {
    "Printer driver hangs at boot",     "Best way to share a modem?",
    "Yarn import of a large packet",    "Comparing two compressors",
    "Spoke tension on a rear wheel",    "Sourdough starter gone flat",
    "Which edition to read first",      "Meteor shower this weekend",
    "Op-amp oscillates above 1 MHz",    "For sale: 540 MB disk, boxed",
    "Tracking down a memory leak",      "Template error I cannot read",
    "Mail bounces with 554",            "Newsreader keeps old articles",
    "Core memory stories",              "Partitioning a second drive",
    "TCP/IP stack drops connections",   "Scoring killfile syntax"};
constexpr const char* const apszWords[] = {
    "the",     "a",        "of",       "to",        "and",      "in",       "is",
    "it",      "that",     "for",      "on",        "with",     "as",       "was",
    "this",    "but",      "not",      "you",       "have",     "from",     "they",
    "we",      "be",       "or",       "at",        "one",      "all",      "there",
    "would",   "their",    "what",     "about",     "which",    "when",     "make",
    "can",     "like",     "time",     "just",      "know",     "take",     "into",
    "year",    "some",     "could",    "them",      "see",      "other",    "than",
    "then",    "now",      "look",     "only",      "come",     "over",     "think",
    "also",    "back",     "after",    "use",       "two",      "how",      "work",
    "first",   "well",     "way",      "even",      "new",      "want",     "because",
    "any",     "these",    "give",     "day",       "most",     "driver",   "packet",
    "disk",    "memory",   "kernel",   "buffer",    "server",   "modem",    "cable",
    "wheel",   "spoke",    "recipe",   "flour",     "oven",     "telescope","orbit",
    "circuit", "resistor", "voltage",  "compiler",  "template", "pointer",  "header",
    "message", "article",  "thread",   "newsgroup", "reader",   "index",    "offset",
    "version", "release",  "patch",    "config",    "setting",  "problem",  "answer",
    "question","reason",   "result",   "number",    "system",   "program",  "file",
    "directory","partition","network", "address",   "route",    "packet",   "queue"};

// Appends the address and the name in brackets to *ps and hands the address back in *psAddr, where
// MakeSynthMessage takes it for the signature.
void AppendName(Rng* pr, std::string* ps, std::string* psAddr) {
  const char* pszFirst = pr->Pick(apszFirst);
  const char* pszLast = pr->Pick(apszLast);
  *psAddr = std::string(pszFirst) + "." + pszLast + "@" + pr->Pick(apszDomains);
  for (char& ch : *psAddr) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  *ps += *psAddr;
  *ps += " (";
  *ps += pszFirst;
  *ps += ' ';
  *ps += pszLast;
  *ps += ")\n";
}

// One of the six Date: forms a reader meets in the wild.
void AppendDate(Rng* pr, std::string* ps) {
  static constexpr const char* apszMon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* apszWday[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* apszLongWday[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
  // Years run from 1992 to 2005. Days stop at 28 so that each of them exists in every month. iMon
  // counts from 0 to index the name table, so the numeric forms print iMon + 1.
  const uint32_t iYear = 1992 + pr->Below(14), iMon = pr->Below(12), iDay = 1 + pr->Below(28);
  // The weekday is a draw of its own and need not agree with the date.
  const uint32_t iWday = pr->Below(7), iHour = pr->Below(24), iMin = pr->Below(60),
                 iSec = pr->Below(60);
  char sz[96];
  // Draws 6 and 7 both reach the default form, which therefore makes up about a quarter of the
  // dates, against an eighth for each of the others.
  switch (pr->Below(8)) {
    case 0:
      snprintf(sz, sizeof sz, "%s, %02u-%s-%02u %02u:%02u:%02u GMT", apszLongWday[iWday], iDay,
               apszMon[iMon], iYear % 100, iHour, iMin, iSec);
      break;
    case 1:
      snprintf(sz, sizeof sz, "%u %s %u %02u:%02u:%02u GMT", iDay, apszMon[iMon], iYear, iHour,
               iMin, iSec);
      break;
    case 2:
      snprintf(sz, sizeof sz, "%04u.%02u.%02uT%02u:%02u+0100%s", iYear, iMon + 1, iDay, iHour,
               iMin, apszWday[iWday]);
      break;
    case 3:
      snprintf(sz, sizeof sz, "%02u.%02u.%04u", iDay, iMon + 1, iYear);
      break;
    case 4:
      snprintf(sz, sizeof sz, "%s %s %2u %02u:%02u:%02u %u", apszWday[iWday], apszMon[iMon], iDay,
               iHour, iMin, iSec, iYear);
      break;
    case 5:
      snprintf(sz, sizeof sz, "%s, %u %s %02u %02u:%02u:%02u -0500", apszWday[iWday], iDay,
               apszMon[iMon], iYear % 100, iHour, iMin, iSec);
      break;
    default:
      snprintf(sz, sizeof sz, "%s, %02u %s %u %02u:%02u:%02u +0200", apszWday[iWday], iDay,
               apszMon[iMon], iYear, iHour, iMin, iSec);
      break;
  }
  *ps += "Date: ";
  *ps += sz;
  *ps += '\n';
}

void AppendBody(Rng* pr, std::string* ps, size_t cbBody) {
  // *ps already holds the headers, so the target counts from its present size. It is a lower
  // bound: the loop tests it only between words, and the last word and its line end may go past
  // it.
  const size_t cbEnd = ps->size() + cbBody;
  size_t cchLine = 0;
  bool fQuote = false;
  while (ps->size() < cbEnd) {
    if (cchLine == 0) {
      fQuote = pr->Below(8) == 0;
      if (fQuote) *ps += "> ";
    }
    const char* pszWord = pr->Pick(apszWords);
    *ps += pszWord;
    // Counts each word with the separator after it. The "> " of a quoted line is not counted, so
    // such a line can be two characters longer.
    cchLine += strlen(pszWord) + 1;
    // The limit is drawn anew after every word and lies between 64 and 73, which gives the lines
    // uneven lengths. A count above 73 always ends the line.
    if (cchLine > 64 + pr->Below(10)) {
      *ps += pr->Below(4) == 0 ? ".\n" : "\n";
      // Empty lines come only after unquoted lines.
      if (!fQuote && pr->Below(6) == 0) *ps += '\n';
      cchLine = 0;
    } else {
      *ps += ' ';
    }
  }
  // Ends a line that was cut off by the size limit, so that the signature mark appended by the
  // caller starts on a line of its own.
  if (cchLine != 0) *ps += '\n';
}

// The order of the draws is part of the result, so moving a header also changes the contents drawn
// after it. The number iMsg in the Message-ID keeps the IDs distinct within a base.
void MakeSynthMessage(Rng* pr, long iMsg, std::string* ps) {
  ps->clear();
  std::string sAddr;
  const bool fNews = pr->Below(10) < 7;
  if (fNews) {
    *ps += "Path: news.example.net!feed.example.org!not-for-mail\n";
    *ps += "From: ";
    AppendName(pr, ps, &sAddr);
    *ps += "Newsgroups: ";
    // About three in ten news messages are crossposted to two or three groups. Each group is drawn
    // independently, so a name can occur twice.
    const uint32_t cGroups = pr->Below(10) < 7 ? 1 : 2 + pr->Below(2);
    for (uint32_t i = 0; i < cGroups; i++) {
      if (i) *ps += ',';
      *ps += pr->Pick(apszGroups);
    }
    *ps += '\n';
  } else {
    *ps += "Return-Path: <bounce@example.net>\n";
    *ps += "From: ";
    AppendName(pr, ps, &sAddr);
    *ps += "To: yarn-user@example.org\n";
  }
  *ps += "Subject: ";
  if (pr->Below(3) == 0) *ps += "Re: ";
  *ps += pr->Pick(apszSubject);
  *ps += '\n';
  AppendDate(pr, ps);
  char sz[64];
  snprintf(sz, sizeof sz, "Message-ID: <%ld.%llx@synth.example>\n", iMsg,
           static_cast<unsigned long long>(pr->Next() & 0xFFFFFF));
  *ps += sz;
  *ps += '\n';
  // Mostly a few hundred to a few thousand bytes; one in 2,000 over 64 KB.
  size_t cbBody = 200 + pr->Below(3000);
  // The base size is 200 to 3199 bytes, and one message in five gains up to 5999 more. The rare
  // large size below replaces this value with 70000 to 199999.
  if (pr->Below(5) == 0) cbBody += pr->Below(6000);
  if (pr->Below(2000) == 0) cbBody = 70000 + pr->Below(130000);
  AppendBody(pr, ps, cbBody);
  *ps += "-- \n";
  *ps += sAddr;
  *ps += '\n';
}

bool WriteSynth(const Options& opt, BaseWriter* pw) {
  // One generator runs through all messages, so with the same seed a smaller N gives the first
  // messages of a larger N.
  Rng rng(opt.ulSeed);
  std::string sMsg;
  // Room for the largest body with its headers, which spares the string from growing again while
  // messages are built.
  sMsg.reserve(256 * 1024);
  for (long i = 1; i <= opt.cSynth; i++) {
    MakeSynthMessage(&rng, i, &sMsg);
    if (!pw->Add(sMsg)) return false;
  }
  return true;
}

// Accepts a decimal number only if it fills the whole argument: "", "12x" and values out of range
// for long fail, and *pl then stays untouched.
bool ParseLong(const char* psz, long lMin, long* pl) {
  char* pszEnd = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  long l = strtol(psz, &pszEnd, 10);
  if (errno != 0 || pszEnd == psz || *pszEnd != '\0' || l < lMin) return false;
  *pl = l;
  return true;
}

bool ParseArgs(int argc, char** argv, Options* popt) {
  for (int i = 1; i < argc; i++) {
    const std::string sArg = argv[i];
    const bool fHasValue = i + 1 < argc;
    long l = 0;
    // The only option without a value, so it is tested before the check that another argument
    // follows. All branches after that check may read argv[++i].
    if (sArg == "--list") {
      popt->fList = true;
    } else if (!fHasValue) {
      return false;
    } else if (sArg == "--version") {
      if (!ParseLong(argv[++i], 8, &l) || (l != 8 && l != 9)) return false;
      popt->iVersion = static_cast<int>(l);
    } else if (sArg == "--mbox") {
      popt->sMbox = argv[++i];
    } else if (sArg == "--dir") {
      popt->sDir = argv[++i];
    } else if (sArg == "--maildir") {
      popt->sMaildir = argv[++i];
    } else if (sArg == "-o") {
      popt->sOut = argv[++i];
    } else if (sArg == "--synth") {
      if (!ParseLong(argv[++i], 0, &popt->cSynth)) return false;
    } else if (sArg == "--seed") {
      if (!ParseLong(argv[++i], 0, &l)) return false;
      popt->ulSeed = static_cast<uint64_t>(l);
    } else if (sArg == "--deleted") {
      if (!ParseLong(argv[++i], 1, &l)) return false;
      popt->setDeleted.insert(l);
    } else if (sArg == "--slack") {
      // Up to 16777216 bytes of slack are allowed; together with the size check in Add this keeps
      // the wrapper size within 32 bits.
      if (!ParseLong(argv[++i], 0, &popt->cbSlack) || popt->cbSlack > (1L << 24)) return false;
    } else {
      return false;
    }
  }
  // Each test yields 0 or 1, and the sum must be exactly 1: no source and two sources are both
  // refused.
  const int cSources = !popt->sMbox.empty() + !popt->sDir.empty() + !popt->sMaildir.empty() +
                       (popt->cSynth >= 0);
  if (cSources != 1 || popt->sOut.empty()) return false;
  // Checked after the loop because --version may stand after --deleted or --slack on the command
  // line.
  if (popt->iVersion == 8 && (!popt->setDeleted.empty() || popt->cbSlack != 0)) {
    fputs("mkbase: deleted records and slack exist only in version 9\n", stderr);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for before parsing, so it also works with arguments that ParseArgs would
  // refuse.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(szUsage, stdout);
      return 0;
    }
  }
  Options opt;
  if (!ParseArgs(argc, argv, &opt)) {
    fputs(szUsage, stderr);
    return 2;
  }
  // Opening empties an existing output file before any source is read.
  FILE* pf = fopen(opt.sOut.c_str(), "wb");
  if (!pf) {
    perror(opt.sOut.c_str());
    return 1;
  }
  // setvbuf has to come before the first write, and the buffer must last until fclose. Being
  // static also keeps this 1 MiB off the stack.
  static char achOut[OUT_BUF];
  setvbuf(pf, achOut, _IOFBF, sizeof achOut);
  BaseWriter writer(pf, opt);
  bool fOk = writer.Begin();
  if (fOk) {
    if (!opt.sMbox.empty())
      fOk = WriteFromMbox(opt, &writer);
    else if (!opt.sDir.empty())
      fOk = WriteFromDir(opt, &writer);
    else if (!opt.sMaildir.empty())
      fOk = WriteFromMaildir(opt, &writer);
    else
      fOk = WriteSynth(opt, &writer);
  }
  // fclose writes out what is still buffered, so a write error may appear only here. It runs after
  // a failure too, because the stream must be closed before the file is removed.
  if (fclose(pf) != 0) {
    perror(opt.sOut.c_str());
    fOk = false;
  }
  // A partly written base is deleted, so after exit status 1 from here no truncated file is left
  // to be searched.
  if (!fOk) {
    remove(opt.sOut.c_str());
    return 1;
  }
  char szDeleted[48] = "";
  if (writer.Deleted() > 0) snprintf(szDeleted, sizeof szDeleted, " (%ld deleted)", writer.Deleted());
  fprintf(stderr, "mkbase: wrote %ld message%s%s, %lld bytes, to %s (version %d)\n",
          writer.Count(), writer.Count() == 1 ? "" : "s", szDeleted,
          static_cast<long long>(writer.Bytes()), opt.sOut.c_str(), opt.iVersion);
  return 0;
}
