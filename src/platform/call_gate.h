// Far calls from the host into a loaded image. The image's code is a set of
// short stubs: INT FEh with a routine number, then a RETF that removes the
// argument words. The gate follows the near jumps that lead to a stub,
// hands the argument words to the native code that stands behind the image,
// and balances the emulated stack as the RETF would.
//
// A decoded stub is kept per entry point together with the bytes it was
// decoded from; a call whose bytes still match skips the decoding, so a
// rewritten image (through the bus or not) is decoded afresh.
#pragma once

#include <array>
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
  explicit CallGate(Machine& pc) : pc_(pc), argBuffer_(new uint16_t[0x8000]) {}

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

  // The bytes the decoding of one entry point read (the jumps and the
  // stub), as runs of up to eight consecutive bytes of conventional memory.
  // A stub read elsewhere is decoded on every call: reading video memory
  // loads the latches.
  static constexpr int kMaxChunks = 4;
  struct Chunk {
    uint32_t linear = 0;
    uint64_t mask = 0;   // the bytes of `value` that belong to the run
    uint64_t value = 0;  // eight bytes from `linear` as memory holds them
  };
  struct Stub {
    uint16_t seg = 0;
    uint16_t off = 0;
    uint16_t ip = 0;  // the INT FEh
    uint16_t routine = 0;
    uint16_t popBytes = 0;
    uint8_t chunks = 0;  // 0: nothing cached
    std::array<Chunk, kMaxChunks> chunk{};
  };
  enum class Decoded { kOk, kNoCode, kNoReturn };
  Decoded Decode(uint16_t seg, uint16_t off, Stub& stub);
  static size_t StubSlot(uint16_t seg, uint16_t off) { return (off ^ (off >> 6) ^ seg) % kStubSlots; }
  CallResult Dispatch(uint16_t seg, uint16_t off, std::span<const uint16_t> args, uint16_t spBefore,
                      bool pushedDirect);
  NativeModule* FindModule(uint16_t codeSegment);
  bool StillValid(const Stub& stub) const;

  Machine& pc_;
  NativeModuleFactory factory_;
  std::vector<Loaded> modules_;
  NativeModule* last_ = nullptr;  // the module of the last call, and its segment
  uint16_t lastSegment_ = 0;
  std::unique_ptr<uint16_t[]> argBuffer_;  // room for the most words a RETF can remove
  static constexpr size_t kStubSlots = 64;
  std::array<Stub, kStubSlots> stubs_{};
};

}  // namespace svga::platform
