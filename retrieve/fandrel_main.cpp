// fandrel: serves one message of a Yarn message-base file to a web browser.
#include "retrieve/fandrel.h"

int main() { return FandrelMain(); }
