// HTML result listing: one numbered line per selected message, newest
// first, each a link "/cgi-bin/fandrel.exe?file=%s&start=%d&size=%s" to the
// retrieval program (the path percent-encoded).
#pragma once

void WriteHtmlList();
