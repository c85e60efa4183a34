// Before a SOUP run scans anything: Yarn's newsrc must be readable (the
// group choice names new areas after subscribed groups) and no packet may
// lie in the current directory already.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/log.h"
#include "common/stop.h"
#include "search/module.h"
#include "search/deliver/soup.h"
#include "search/deliver/soupcopy.h"

SoupPacketState gSoup;

void ResetSoup() {
  if (gSoup.pfAreas != nullptr) fclose(gSoup.pfAreas);
  gSoup = SoupPacketState{};
}

int OpenSoupPacket(FilePtr* ppfNewsrc) {
  const char* pszHome = getenv("HOME");
  if (pszHome == nullptr)
    Terminate("HOME environment variable must be set to find newsrc file", MODULE, __LINE__);
  // Joined as given: a HOME ending in '/' gives "//", which POSIX accepts.
  std::string sNewsrc = std::string(pszHome) + NEWSRC_SUFFIX;
  ppfNewsrc->reset(fopen(sNewsrc.c_str(), "r"));
  if (*ppfNewsrc == nullptr) {
    SayWhy("cannot open Yarn's newsrc %s: %s (a SOUP run needs it; -Oh does not)",
           sNewsrc.c_str(), strerror(errno));
    LogMsg(LOG_FATAL, 0, "File (newsrc) open error", sNewsrc.c_str(), MODULE, __LINE__);
    StopExit(3);
  }

  if (access("AREAS", F_OK) == 0)
    Terminate("AREAS file already exists. Terminating to avoid corruption", MODULE, __LINE__);
  // O_EXCL also refuses a dangling symbolic link named AREAS, which the
  // existence test above does not see and "wb" would follow.
  int fd = open("AREAS", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST)
    Terminate("AREAS file already exists. Terminating to avoid corruption", MODULE, __LINE__);
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0) gSoup.pfAreas = fdopen(fd, "wb");
  if (gSoup.pfAreas == nullptr) {
    if (fd >= 0) close(fd);
    Terminate("Can't open AREAS file.", MODULE, __LINE__);
  }
  gSoup.devAreas = st.st_dev;
  gSoup.inoAreas = st.st_ino;
  return 1;
}

void DiscardEmptyPacket() {
  if (gSoup.pAreaHeld != nullptr) gSoup.pAreaHeld->Flush();
  if (gSoup.pfAreas == nullptr || gSoup.fAreaWritten) return;
  fclose(gSoup.pfAreas);
  gSoup.pfAreas = nullptr;
  // An empty AREAS would refuse the next run ("already exists") for a
  // packet that holds nothing. Someone else's file of that name stays.
  struct stat st {};
  if (stat("AREAS", &st) == 0 && st.st_dev == gSoup.devAreas && st.st_ino == gSoup.inoAreas)
    unlink("AREAS");
}
