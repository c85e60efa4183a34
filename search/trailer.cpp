#include "common/cgipage.h"
#include "search/options.h"
#include "search/run.h"

// Registered with the stop routines too, so every stop in HTML mode still
// closes the page after its "Terminating: " echo.
void HtmlTrailer() {
  if (gPage.fOpen) PrintPageTrailer();
}
