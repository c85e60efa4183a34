/*
 * Prints the fixed start of the HTML results page and notes in gPage that the page is open.
 */
#include "search/options.h"

#include <cstdio>

const char szHtmlHead[] =
    "<html>\n"
    "<head>\n"
    "<title>Zelk search results</title>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Zelk search results</h1>\n"
    "<hr>\n"
    "<p>\n"
    "<pre>\n";

PageState gPage;

void ResetPage() { gPage = PageState{}; }

void PrintHtmlHead() {
  fputs(szHtmlHead, stdout);
  gPage.fOpen = 1;
}
