// The one table of words outside the drawing contract that the bad-input
// suites, the random campaign and the fuzzer draw from. It needs nothing of
// the test framework, so the fuzzer includes it as it is.
#pragma once

#include <cstdint>

namespace svga::test {

// Words at and around every bound the driver knows (bytes, the screen's
// rows and columns, the two windows, the off-screen areas, 16-bit wrap),
// and a few bit patterns.
inline constexpr int16_t kHostileWords[] = {
    0,     1,     2,      3,      7,      8,    15,   16,   100,  0x00FF, 0x0100, 300,    500,    511,    512,
    752,   766,   767,    768,    1016,   1017, 1023, 1024, 2000, 2047,   4096,   8191,   16383,  20000,  30000,
    32766, 32767, 0x2AAA, 0x5555, 0x7FF0, -1,   -2,   -8,   -100, -16384, -20000, -30000, -32767, -32768, -0x5556};

}  // namespace svga::test
