// The driver as a module of the call gate: the dispatch of the handshake and
// of every entry through the entry table.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/machine.h"

namespace svga {

// The native code behind a loaded driver image; installed in the machine's
// call gate so that far calls into the image reach the driver.
std::unique_ptr<platform::NativeModule> MakeDriverModule(platform::Machine& pc, uint16_t codeSegment);
void InstallDriverCode(platform::Machine& pc);

}  // namespace svga
