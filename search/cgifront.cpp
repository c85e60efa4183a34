// Placeholder until this module is built; replaced by its implementation.
#include "search/cgifront.h"
char** CgiFrontEnd(int*, char** argv) { return argv; }
