// Splitting an index key into its fields the way strtok splits it: a run of
// separators counts as one, and none leads or trails a field. The HTML key
// splits at '>', the SOUP key at ','.
#pragma once

// Splits the first KEY_MAX bytes of pszKey at chSep into achWork (KEY_MAX + 1
// bytes): apszField gets up to cFields fields, the rest null. Returns the
// number of fields found.
int SplitKey(const char* pszKey, char chSep, char* achWork, char** apszField, int cFields);
