/* The floor of the change-group benchmark: for two texts split at LF (a line's end not part of
 * it, as diffFiles -translation binary compares them), the changed lines of a longest common
 * subsequence (the lines of both sides it leaves unmatched) and the fewest change groups any
 * such longest matching has. Built by
 * bench/hunks.tcl -floor as a small loadable library of its own.
 *
 * A dynamic program over the cells between the common first and last lines (matching those
 * never costs a group nor a matched line), two rows at a time: per cell the best score of a
 * path whose last step changed a line and of one whose last step matched a pair, a score
 * being matched pairs times a weight above any group count, less the groups opened. Time is
 * the product of the two middles' line counts, memory one row. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <tcl.h>

typedef struct {
  const unsigned char *text;
  size_t length;
} Line;

/* The lines of bytes, in a block the caller frees; *count set. */
static Line *SplitLines(const unsigned char *bytes, size_t length, size_t *count) {
  size_t lines = 0;
  for (size_t k = 0; k < length; ++k) lines += bytes[k] == '\n';
  if (length > 0 && bytes[length - 1] != '\n') ++lines;
  Line *result = malloc((lines + 1) * sizeof(Line));
  if (result == NULL) return NULL;
  size_t line = 0;
  size_t start = 0;
  for (size_t k = 0; k < length; ++k) {
    if (bytes[k] != '\n') continue;
    result[line].text = bytes + start;
    result[line++].length = k - start;
    start = k + 1;
  }
  if (start < length) {
    result[line].text = bytes + start;
    result[line++].length = length - start;
  }
  *count = line;
  return result;
}

static int SameLine(const Line *a, const Line *b) {
  return a->length == b->length && memcmp(a->text, b->text, a->length) == 0;
}

#define UNREACHABLE (INT64_MIN / 4)

static int64_t Best(int64_t a, int64_t b) { return a > b ? a : b; }

/* groupFloor bytes1 bytes2: {changedLines fewestGroups}. */
static int GroupFloorObjCmd(ClientData clientData, Tcl_Interp *interp, int objc,
                            Tcl_Obj *const objv[]) {
  (void)clientData;
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "bytes1 bytes2");
    return TCL_ERROR;
  }
  int length1;
  int length2;
  const unsigned char *bytes1 = Tcl_GetByteArrayFromObj(objv[1], &length1);
  const unsigned char *bytes2 = Tcl_GetByteArrayFromObj(objv[2], &length2);
  size_t n;
  size_t m;
  Line *a = SplitLines(bytes1, (size_t)length1, &n);
  Line *b = SplitLines(bytes2, (size_t)length2, &m);
  int64_t *rows = NULL;
  if (a == NULL || b == NULL) goto outOfMemory;

  size_t prefix = 0;
  while (prefix < n && prefix < m && SameLine(&a[prefix], &b[prefix])) ++prefix;
  size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix &&
         SameLine(&a[n - 1 - suffix], &b[m - 1 - suffix])) {
    ++suffix;
  }
  const Line *middle1 = a + prefix;
  const Line *middle2 = b + prefix;
  const size_t count1 = n - prefix - suffix;
  const size_t count2 = m - prefix - suffix;
  const int64_t weight = (int64_t)(count1 + count2 + 2);
  /* Two rows of (changed, paired) scores. */
  rows = malloc(4 * (count2 + 1) * sizeof(int64_t));
  if (rows == NULL) goto outOfMemory;
  int64_t *above = rows;
  int64_t *row = rows + 2 * (count2 + 1);
  for (size_t i = 0; i <= count1; ++i) {
    for (size_t k = 0; k <= count2; ++k) {
      int64_t changed = UNREACHABLE;
      int64_t paired = UNREACHABLE;
      if (i == 0 && k == 0) paired = 0;
      if (i > 0) changed = Best(changed, Best(above[2 * k], above[2 * k + 1] - 1));
      if (k > 0) changed = Best(changed, Best(row[2 * (k - 1)], row[2 * (k - 1) + 1] - 1));
      if (i > 0 && k > 0 && SameLine(&middle1[i - 1], &middle2[k - 1])) {
        paired = Best(above[2 * (k - 1)], above[2 * (k - 1) + 1]) + weight;
      }
      row[2 * k] = changed;
      row[2 * k + 1] = paired;
    }
    int64_t *swap = above;
    above = row;
    row = swap;
  }
  const int64_t best = Best(above[2 * count2], above[2 * count2 + 1]);
  const int64_t matched = (best + weight - 1) / weight;
  const int64_t groups = matched * weight - best;
  free(rows);
  free(a);
  free(b);
  Tcl_Obj *result[2] = {Tcl_NewWideIntObj((Tcl_WideInt)((int64_t)(count1 + count2) - 2 * matched)),
                        Tcl_NewWideIntObj((Tcl_WideInt)groups)};
  Tcl_SetObjResult(interp, Tcl_NewListObj(2, result));
  return TCL_OK;

outOfMemory:
  free(rows);
  free(a);
  free(b);
  Tcl_SetObjResult(interp, Tcl_NewStringObj("out of memory", -1));
  return TCL_ERROR;
}

int Groupfloor_Init(Tcl_Interp *interp) {
  if (Tcl_InitStubs(interp, "8.6", 0) == NULL) return TCL_ERROR;
  Tcl_CreateObjCommand(interp, "groupFloor", GroupFloorObjCmd, NULL, NULL);
  return TCL_OK;
}
