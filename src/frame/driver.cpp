#include "frame/driver.h"

#include "frame/entry_table.h"
#include "frame/handshake.h"
#include "frame/image.h"

namespace svga {

std::optional<platform::Registers> Driver::Run(uint16_t routine, std::span<const uint16_t> args) {
  if (routine == kHandshakeRoutine) {
    if (args.size() < 2) return std::nullopt;
    return platform::Registers{HandshakeEntry(*this, {args[1], args[0]}), 0};
  }
  if (routine >= kEntryTable.size() || !kEntryTable[routine].Built()) return std::nullopt;
  return kEntryTable[routine].routine(*this, args);
}

std::unique_ptr<platform::NativeModule> MakeDriverModule(platform::Machine& pc, uint16_t codeSegment) {
  return std::make_unique<Driver>(pc, codeSegment);
}

void InstallDriverCode(platform::Machine& pc) { pc.gate.SetFactory(&MakeDriverModule); }

}  // namespace svga
