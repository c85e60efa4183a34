// What the two web programs share around their own work: the result page's
// head and trailer, and the checks of the request every CGI run makes first.
// A page is
//   <html> <head> <title>T</title> </head> <body> <h1>T</h1> <hr> <p> <pre>
//   ... the program's lines ...
//   </pre> <p> <hr> </body> </html>
// one element a line. The trailer is also written by the stop routines and
// by the CPU-limit handler (from a signal handler: it must stay one constant).
#pragma once

#include <cstddef>

// The CGI header line of a page, and the empty line that ends the headers.
constexpr const char PAGE_TYPE[] = "Content-type: text/html\n\n";

// The five lines that close a result page.
constexpr const char PAGE_TRAILER[] = "</pre>\n<p>\n<hr>\n</body>\n</html>\n";
void PrintPageTrailer();

// The lines from <html> to <pre>, with the title in <title> and <h1>;
// after PAGE_TYPE when fType.
void PrintPageHead(const char* pszTitle, bool fType = false);

// The same text into pszOut (cbOut bytes, cut to fit), for a signal
// handler that must write it with one constant.
void FormatPageHead(char* pszOut, size_t cbOut, const char* pszTitle, bool fType);

// The request method must be pszWant (compared without regard to case):
// another one is logged ("Received unexpected value for REQUEST_METHOD: ")
// and stops the run with the reason pszWrongKind.
void CheckRequestMethod(const char* pszMethod, const char* pszWant, const char* pszWrongKind,
                        const char* pszModule);

// MSGBASE_ROOT must be set: without a root a visitor could reach every
// file of the server. Stops the run when it is not.
void RequireMsgBaseRoot(const char* pszModule);
