// Placeholder until this module is built; replaced by its implementation.
#include "search/fields.h"
FieldState gField;
void ResetFields() { gField = FieldState{}; }
int TestMessage(char*, uint32_t) { return 1; }
int TestField(int, char*, int32_t) { return 1; }
int MatchCrit(int, char*, int32_t) { return 1; }
int FindPlain(int, const char*, int32_t) { return 1; }
