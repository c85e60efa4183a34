// The JSON listing's output: the objects of the listing file in key order
// (newest first, the undated last), then the summary line
// {"count":N,"truncated":B}. A web answer's limit is acted on between two
// whole lines; a stop there ends the answer with an error line instead
// (answer.h).
#pragma once

#include "search/deliver/jsonstore.h"
#include "search/deliver/selection.h"

// Walks the selection backward, copying each key's object from the lines
// (sealed) to standard output; a key that cannot be read stops the run.
// Returns the objects written.
long WriteJsonList(Selection* pSel, const JsonStore& lines);

// The summary line.
void WriteJsonSummary(long cObjects, bool fTruncated);
