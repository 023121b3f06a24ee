// Far calls from the host into a loaded image. The image's code is a set of
// short stubs: INT FEh with a routine number, then a RETF that removes the
// argument words. The gate follows the near jumps that lead to a stub,
// hands the argument words to the native code that stands behind the image,
// and balances the emulated stack as the RETF would.
//
// A decoded stub is kept per entry point together with the bytes it was
// decoded from and the native routine it names; a call whose bytes still
// match skips the decoding, so a rewritten image (through the bus or not)
// is decoded afresh.
#pragma once

#include <svga1024/registers.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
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

using svga1024::Registers;

class NativeModule;

// One routine of a module as a plain function of the module and the
// argument words, which the gate keeps with the decoded stub.
using NativeRoutine = Registers (*)(NativeModule&, std::span<const uint16_t>);

// The native code behind one loaded image.
class NativeModule {
 public:
  virtual ~NativeModule() = default;
  // `args` are the argument words in the order the host pushed them.
  // Empty when the image names a routine the native code does not have.
  virtual std::optional<Registers> Run(uint16_t routine, std::span<const uint16_t> args) = 0;
  // The function that does exactly what Run(routine, args) does for every
  // `args`, or null when there is none (the call then goes through Run).
  virtual NativeRoutine Resolve(uint16_t /*routine*/) { return nullptr; }
};

using NativeModuleFactory = std::function<std::unique_ptr<NativeModule>(Machine&, uint16_t codeSegment)>;

// What went wrong in a call.
enum class CallFault : uint8_t {
  kNone,
  kNoCode,       // no stub at seg:at
  kNoReturn,     // a stub at seg:at without its RETF
  kNoModule,     // no native code behind the image at seg:at
  kNoRoutine,    // the stub at seg:at names `routine`, which has no native code
  kUnbalanced,   // the call to seg:at left SP at `sp` instead of `expectedSp`
  kNoHandshake,  // the host called an entry before its handshake
  kHostMemory,   // the host had no room for its record
};

// A call's outcome, plain data so that it comes back in registers; the
// message is put into words only when asked for.
struct CallResult {
  bool ok = true;
  CallFault what = CallFault::kNone;
  Registers regs;
  uint16_t seg = 0;
  uint16_t at = 0;
  uint16_t routine = 0;
  uint16_t sp = 0;
  uint16_t expectedSp = 0;

  // What went wrong, in words; empty when ok.
  std::string Fault() const;
  static CallResult Failure(CallFault what, uint16_t seg = 0, uint16_t at = 0) {
    CallResult r;
    r.ok = false;
    r.what = what;
    r.seg = seg;
    r.at = at;
    return r;
  }
};
static_assert(std::is_trivially_copyable_v<CallResult> && sizeof(CallResult) <= 16,
              "a call result comes back in two registers");

class CallGate {
 public:
  // `memory` is the machine's conventional memory (kConventionalSize bytes).
  CallGate(Machine& pc, uint8_t* memory) : pc_(pc), memory_(memory), argBuffer_(new uint16_t[0x8000]) {}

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
  // stub), as up to four windows of eight bytes of conventional memory, each
  // with a mask of the bytes read in it. A stub read elsewhere is decoded on
  // every call: reading video memory loads the latches.
  static constexpr int kMaxChunks = 4;
  static constexpr size_t kNoDirectCall = ~size_t{0};
  struct Chunk {
    uint32_t linear = 0;
    uint64_t mask = 0;   // the bytes of `value` that belong to the run
    uint64_t value = 0;  // eight bytes from `linear` as memory holds them
  };
  struct Stub {
    uint32_t key = 0;  // seg:off of the entry point, as Key gives it
    uint16_t ip = 0;   // the INT FEh
    uint16_t routine = 0;
    uint16_t popBytes = 0;
    uint8_t chunks = 0;  // 0: nothing cached
    // The module behind the stub's segment and the routine it resolved, for
    // the direct call; null until the stub has been called once. The direct
    // call takes exactly `directArgs` words (no value when there is none).
    NativeModule* module = nullptr;
    NativeRoutine native = nullptr;
    size_t directArgs = kNoDirectCall;
    std::array<Chunk, kMaxChunks> chunk{};
  };
  enum class Decoded { kOk, kNoCode, kNoReturn };
  Decoded Decode(uint16_t seg, uint16_t off, Stub& stub);
  static size_t StubSlot(uint16_t seg, uint16_t off) { return (off ^ (off >> 6) ^ seg) % kStubSlots; }
  static uint32_t Key(uint16_t seg, uint16_t off) { return uint32_t{seg} << 16 | off; }
  [[gnu::noinline]] CallResult SlowCall(uint16_t seg, uint16_t off, std::span<const uint16_t> args);
  CallResult Dispatch(uint16_t seg, uint16_t off, std::span<const uint16_t> args, uint16_t spBefore, bool pushedDirect);
  NativeModule* FindModule(uint16_t codeSegment);
  bool StillValid(const Stub& stub) const;

  Machine& pc_;
  uint8_t* const memory_;  // conventional memory
  NativeModuleFactory factory_;
  std::vector<Loaded> modules_;
  NativeModule* last_ = nullptr;  // the module of the last call, and its segment
  uint16_t lastSegment_ = 0;
  std::unique_ptr<uint16_t[]> argBuffer_;  // room for the most words a RETF can remove
  static constexpr size_t kStubSlots = 64;
  std::array<Stub, kStubSlots> stubs_{};
};

}  // namespace svga::platform
