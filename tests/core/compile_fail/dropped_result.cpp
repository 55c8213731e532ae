// Must not compile: each marked line drops a Result. Built only by the test that expects
// the compiler to refuse it.
#include "core/result.h"

parlavo::Result<void> sign_out();
parlavo::Result<int> count();

void caller()
{
    sign_out();  // line 10: a dropped Result<void>
    count();     // line 11: a dropped Result<int>
}
