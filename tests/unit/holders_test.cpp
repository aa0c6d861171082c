// Reference and block holders: every way out gives back exactly what was taken.
#include <gtest/gtest.h>

#include "package/holders.h"
#include "test_interp.h"

using morvane::ObjRef;
using morvane::TclBlock;

TEST(ObjRef, TakesAndGivesBackOneReference) {
  Tcl_Obj* obj = Tcl_NewStringObj("x", 1);
  // A new object starts at count 0; this reference is the test's own and keeps obj readable after
  // the holders are gone.
  Tcl_IncrRefCount(obj);
  {
    ObjRef ref(obj);
    EXPECT_EQ(obj->refCount, 2);
    ObjRef moved(std::move(ref));
    EXPECT_EQ(obj->refCount, 2);
    EXPECT_FALSE(ref);
  }
  EXPECT_EQ(obj->refCount, 1);
  ObjRef adopted = ObjRef::Adopt(obj);  // takes over the test's reference
  EXPECT_EQ(obj->refCount, 1);
  // The holder gives up its reference without dropping it, so the test must do so below.
  Tcl_Obj* back = adopted.release();
  EXPECT_EQ(back, obj);
  Tcl_DecrRefCount(back);
}

TEST(ObjRef, ResetToSameObjectKeepsIt) {
  ObjRef ref(Tcl_NewObj());
  Tcl_Obj* obj = ref.get();
  // The holder has the only reference: dropping it before taking the new one would free obj.
  ref.reset(obj);
  EXPECT_EQ(ref.get(), obj);
  EXPECT_EQ(obj->refCount, 1);
}

TEST(TclBlock, GrowsKeepingContents) {
  TclBlock<int> block(4);
  for (int i = 0; i < 4; ++i) block[i] = i * 7;
  block.resize(100000);
  // Only these four values were written before the growth.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], i * 7);
}
