// The match layer: whether one message meets the criteria of a run.
// Offers: the criteria (criteria.h: built by the switch reader, cloned for
// each worker thread), the test of a message's text (headerwalk.h:
// TestMessage, which leaves the header values and the date text in a
// MSGVIEW), the matching of one criterion (pattern.h) and the date parser
// (datehdr.h).
// Invariants: a test reads the criteria and writes nothing but the view,
// the NUL it borrows after a text (put back before it returns), the
// decoding scratch of its own clone of the criteria (made once, on the first
// message that needs decoding) and that clone's memory of recent
// Content-Type lines; it allocates nothing else and touches no
// process-wide state; its log records go to the reporter it is handed
// (testreport.h). So any number of threads may test at once, each on its
// own clone of the criteria. A criterion is met by the stored bytes or, for
// a message with something to decode, by its decoded text (decodedside.h,
// unless -R). Depends on nothing else of search/ but its name (module.h)
// and the decoder below it (search/decode).
#pragma once

#include "search/match/criteria.h"
#include "search/match/datehdr.h"
#include "search/match/decodedside.h"
#include "search/match/headerwalk.h"
#include "search/match/pattern.h"
#include "search/match/testreport.h"
