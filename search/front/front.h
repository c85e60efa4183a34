// The front layer: a run of zelk from its arguments (or a posted form) to
// its exit code. Offers: the CGI front end (cgifront.h), which starts the
// run description and the answer of a web search; the switch reader
// (rundesc.h), which fills the description; the run driver (run.h), which
// takes the description, chooses the output mode once, expands each file
// argument (findfile.h), scans each file into the mode's sink and has the
// mode write the answer.
// Invariants: the description is read-only once the switch reader returned
// (the driver adds the needs of every run to its own copy first); a file's
// number is its place in the selection's table of files; below this layer
// nothing reads the description: each layer is handed what it uses.
#pragma once

#include "search/front/cgifront.h"
#include "search/front/run.h"
#include "search/front/rundesc.h"
