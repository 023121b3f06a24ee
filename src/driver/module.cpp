#include "driver/module.h"

#include <optional>
#include <span>

#include "core/driver.h"
#include "driver/entry_table.h"
#include "driver/handshake.h"
#include "driver/image.h"

namespace svga {

namespace {

// The data block with the dispatch in front of it.
class DriverModule final : public Driver {
 public:
  using Driver::Driver;
  std::optional<platform::Registers> Run(uint16_t routine, std::span<const uint16_t> args) override;
  // The entries' routines; the handshake, which can refuse its arguments,
  // stays with Run.
  platform::NativeRoutine Resolve(uint16_t routine) override {
    return routine < kEntryTable.size() ? kEntryTable[routine].routine : nullptr;
  }
};

}  // namespace

std::optional<platform::Registers> DriverModule::Run(uint16_t routine, std::span<const uint16_t> args) {
  if (routine == kHandshakeRoutine) {
    if (args.size() < 2) return std::nullopt;
    return platform::Registers{HandshakeEntry(*this, platform::FarPtr::At(args[0], args[1])), 0};
  }
  if (routine >= kEntryTable.size()) return std::nullopt;
  return kEntryTable[routine].routine(*this, args);
}

std::unique_ptr<platform::NativeModule> MakeDriverModule(platform::Machine& pc, uint16_t codeSegment) {
  return std::make_unique<DriverModule>(pc, codeSegment);
}

void InstallDriverCode(platform::Machine& pc) { pc.gate.SetFactory(&MakeDriverModule); }

}  // namespace svga
