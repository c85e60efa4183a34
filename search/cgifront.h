// CGI POST front end: when REQUEST_METHOD is set, writes the page head,
// reads the posted form and turns its fields into switch strings, so the
// rest of the run treats a web search like a command line.
#pragma once

// Returns the vector for the switch reading: argv itself, or the merged
// vector built from the form (count in *pArgc).
char** CgiFrontEnd(int* pArgc, char** argv);
