#include "driver/ignored_call.h"

namespace svga {

void IgnoredCall(Driver&, uint16_t, uint16_t, uint16_t) {}

}  // namespace svga
