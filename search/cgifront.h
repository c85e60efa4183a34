// CGI POST front end: when REQUEST_METHOD is set, writes the page head,
// reads the posted form and turns its fields into switch strings, so the
// rest of the run treats a web search like a command line. The merged
// vector is: argv[0], one element per usable form field in form order,
// then argv[1..]. A file field whose value begins with '-' is refused, so a
// visitor cannot smuggle switches in; MSGBASE_ROOT must be set.
#pragma once

#include "common/cgiform.h"

struct CgiState {
  CGIENTRY* pEntries = nullptr;  // the posted form, kept for the whole run
  char** cgieargv = nullptr;     // the merged vector handed to the switch reading
};
extern CgiState gCgi;

void ResetCgi();

// Returns the vector for the switch reading: argv itself, or the merged
// vector built from the form (count in *pArgc).
char** CgiFrontEnd(int* pArgc, char** argv);
