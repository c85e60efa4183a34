// CGI POST front end: when REQUEST_METHOD is set, holds the answer's head
// (answer.h), reads the posted form and turns its fields into switch
// strings, so the rest of the run treats a web search like a command line;
// it starts the run description (fCgi, quiet, the mode the form asks for). The vector is
// argv[0] and one element per usable form field in form order; the rest of
// the command line is ignored. A file field whose value begins with '-' is
// refused, so a visitor cannot smuggle switches in, and a relative file
// name is taken under the root (the page names bases so, never by a server
// path); MAXSIZE of digits only becomes -G (the size limit); MSGBASE_ROOT must be
// set; a body longer than FORM_BYTES_MAX or a form of more than
// FORM_FIELDS_MAX fields stops the run.
// A form with the field FORMAT=mbox asks for the selection as an mbox
// download (answer.h) in place of the page. The answer's head
// therefore waits until the form is read; whatever the run must say on
// standard output before the download starts (a stop, nothing found, a
// capped log) is said on the result page instead, head first.
// FORMAT=json asks for the JSON listing: its head goes out once the form is
// read, and a stop ends it with an error line (answer.h).
#pragma once

#include "common/cgiform.h"
#include "search/front/rundesc.h"

constexpr long FORM_BYTES_MAX = 65536;
constexpr int FORM_FIELDS_MAX = 256;
constexpr const char FORM_TOO_LONG[] = "Form data too long (more than 65536 bytes)";
constexpr const char FORM_TOO_MANY_FIELDS[] = "Too many form fields (more than 256)";

struct CgiState {
  CGIENTRY* pEntries = nullptr;  // the posted form, kept for the whole run
  char** cgieargv = nullptr;     // the merged vector handed to the switch reading
};
extern CgiState gCgi;

void ResetCgi();

// Starts the run description: empty from a shell; for a web search quiet,
// fCgi and the mode the form asks for. *pargv becomes the vector for the
// switch reading: argv itself, or the merged vector built from the form
// (count in *pArgc).
RunDesc CgiFrontEnd(int* pArgc, char*** pargv);
