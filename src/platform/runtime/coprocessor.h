// The x87 coprocessor of a DOS machine, when it has one (a 386 may not).
// detect_coprocessor() runs once at start-up, before any double arithmetic;
// it also sets the control word to double precision, round to nearest and
// every exception masked, so that one x87 operation rounds exactly like
// the integer arithmetic of soft_double.h.
#ifndef KEP_PLATFORM_RUNTIME_COPROCESSOR_H
#define KEP_PLATFORM_RUNTIME_COPROCESSOR_H

#include "platform/runtime/soft_double.h"

namespace runtime {

void detect_coprocessor();
bool coprocessor_present();

DoubleBits coprocessor_add(DoubleBits a, DoubleBits b);
DoubleBits coprocessor_subtract(DoubleBits a, DoubleBits b);
DoubleBits coprocessor_multiply(DoubleBits a, DoubleBits b);
DoubleBits coprocessor_divide(DoubleBits a, DoubleBits b);

}  // namespace runtime

#endif
