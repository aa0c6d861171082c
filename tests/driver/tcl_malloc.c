/* Tcl's threaded allocator serves small blocks out of large shared chunks, where neither a
 * sanitizer nor valgrind can see where one block ends. libtcl calls its three allocator entry
 * points through its procedure linkage table, so defining them here (in the executable, or in
 * a preloaded library) gives every Tcl_Alloc block a malloc block of its own, whose bounds,
 * lifetime and leaks the checkers see. */
#include <stdlib.h>

char *TclpAlloc(unsigned int size);
void TclpFree(char *block);
char *TclpRealloc(char *block, unsigned int size);

char *TclpAlloc(unsigned int size) { return malloc(size); }

void TclpFree(char *block) { free(block); }

char *TclpRealloc(char *block, unsigned int size) { return realloc(block, size); }
