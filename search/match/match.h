// The match layer: whether one message meets the criteria of a run.
// Offers: the criteria (criteria.h: built by the switch reader, cloned for
// each worker thread), the test of a message's text (headerwalk.h:
// TestMessage, which leaves the header values and the date text in a
// MSGVIEW), the matching of one criterion (pattern.h) and the date parser
// (datehdr.h).
// Invariants: a test reads the criteria only, writes nothing but the view
// and the NUL it borrows after a text (put back before it returns),
// allocates nothing and touches no process-wide state; its log records go
// to the reporter it is handed (testreport.h). So any number of threads may
// test at once, each on its own clone of the criteria. Depends on nothing
// else of search/ but its name (module.h).
#pragma once

#include "search/match/criteria.h"
#include "search/match/datehdr.h"
#include "search/match/headerwalk.h"
#include "search/match/pattern.h"
#include "search/match/testreport.h"
