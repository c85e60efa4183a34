// Placeholder until this module is built; replaced by its implementation.
#include "btree/btree.h"
// Each function ignores its arguments and returns a constant, so no file is touched and
// descriptors and entries stay unchanged.
int make_index(const char*, index_descriptor*, int) { return 0; }
int open_index(const char*, index_descriptor*, int) { return 0; }
int open_index_readonly(const char*, index_descriptor*, int) { return 0; }
// Same result as closing an index that is not open.
int close_index(index_descriptor*) { return 1; }
int flush_index(index_descriptor*) { return 0; }
int add_key(index_entry*, index_descriptor*) { return 1; }
int find_key(index_entry*, index_descriptor*) { return 0; }
// -2 is BT_END: no greater entry, nothing copied into the entry.
int locate_key(index_entry*, index_descriptor*) { return -2; }
int find_exact(index_entry*, index_descriptor*) { return 0; }
int first_key(index_entry*, index_descriptor*) { return -2; }
int last_key(index_entry*, index_descriptor*) { return -2; }
// A walk that runs until BT_END stops at its first call.
int next_key(index_entry*, index_descriptor*) { return -2; }
int prev_key(index_entry*, index_descriptor*) { return -2; }
int delete_key(index_entry*, index_descriptor*) { return 0; }
