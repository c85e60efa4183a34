// Placeholder until this module is built; replaced by its implementation.
#include "search/html.h"
void WriteHtmlList() {}
