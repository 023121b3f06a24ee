// Far calls from the host into a loaded image. The image's code is a set of
// short stubs: INT FEh with a routine number, then a RETF that removes the
// argument words. The gate follows the near jumps that lead to a stub,
// hands the argument words to the native code that stands behind the image,
// and balances the emulated stack as the RETF would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace svga::platform {

struct Machine;

// Stub encoding.
inline constexpr uint8_t kOpJumpNear = 0xE9;   // JMP rel16
inline constexpr uint8_t kOpJumpShort = 0xEB;  // JMP rel8
inline constexpr uint8_t kOpInt = 0xCD;        // INT imm8
inline constexpr uint8_t kNativeTrap = 0xFE;   // the vector that enters native code
inline constexpr uint8_t kOpRetfPop = 0xCA;    // RETF imm16
inline constexpr uint8_t kOpRetf = 0xCB;       // RETF

struct Registers {
  uint16_t ax = 0;
  uint16_t dx = 0;
};

// The native code behind one loaded image.
class NativeModule {
 public:
  virtual ~NativeModule() = default;
  // `args` are the argument words in the order the host pushed them.
  // Empty when the image names a routine the native code does not have.
  virtual std::optional<Registers> Run(uint16_t routine, std::span<const uint16_t> args) = 0;
};

using NativeModuleFactory = std::function<std::unique_ptr<NativeModule>(Machine&, uint16_t codeSegment)>;

struct CallResult {
  bool ok = true;
  Registers regs;
  std::string fault;  // what went wrong when !ok
};

class CallGate {
 public:
  explicit CallGate(Machine& pc) : pc_(pc) {}

  void SetFactory(NativeModuleFactory factory) { factory_ = std::move(factory); }
  // Drops the native state of an image, for a fresh load at that segment.
  void Forget(uint16_t codeSegment);
  NativeModule* Module(uint16_t codeSegment);

  // Pushes `args` (first argument first) on the emulated stack, far-calls
  // seg:off and checks that the callee removed exactly what was pushed.
  CallResult FarCall(uint16_t seg, uint16_t off, std::span<const uint16_t> args);

 private:
  struct Loaded {
    uint16_t segment;
    std::unique_ptr<NativeModule> module;
  };

  Machine& pc_;
  NativeModuleFactory factory_;
  std::vector<Loaded> modules_;
  std::vector<uint16_t> argBuffer_;
};

}  // namespace svga::platform
