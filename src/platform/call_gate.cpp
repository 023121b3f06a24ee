#include "platform/call_gate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/machine.h"

namespace svga::platform {

namespace {
constexpr int kMaxJumps = 8;
constexpr uint16_t kReturnMarker = 0xFFFF;  // the host's return address, never executed
}  // namespace

void CallGate::Forget(uint16_t codeSegment) {
  std::erase_if(modules_, [&](const Loaded& l) { return l.segment == codeSegment; });
  last_ = nullptr;
  stubs_.fill(Stub{});  // they may point into the module just dropped
}

NativeModule* CallGate::Module(uint16_t codeSegment) {
  if (last_ && lastSegment_ == codeSegment) return last_;
  last_ = FindModule(codeSegment);
  lastSegment_ = codeSegment;
  return last_;
}

NativeModule* CallGate::FindModule(uint16_t codeSegment) {
  for (Loaded& l : modules_)
    if (l.segment == codeSegment) return l.module.get();
  if (!factory_) return nullptr;
  auto module = factory_(pc_, codeSegment);
  if (!module) return nullptr;
  modules_.push_back({codeSegment, std::move(module)});
  return modules_.back().module.get();
}

// Follows the jumps from seg:off to the stub and decodes it, recording the
// bytes read. Bytes outside conventional memory (or too scattered) leave
// nothing cached, but are still read through the bus as before.
CallGate::Decoded CallGate::Decode(uint16_t seg, uint16_t off, Stub& stub) {
  Bus& bus = pc_.bus;
  bool cacheable = true;
  int chunks = 0;
  std::array<uint8_t, 8> maskBytes{};
  // A byte within eight of the current run's start joins it (a stub's bytes
  // are read more than once, and not always in order).
  auto record = [&](uint32_t linear) {
    Chunk* c = chunks > 0 ? &stub.chunk[chunks - 1] : nullptr;
    if (c && linear >= c->linear && linear - c->linear < 8) {
      maskBytes[linear - c->linear] = 0xFF;
    } else if (chunks < kMaxChunks && linear + 8 <= kConventionalSize) {
      if (c) std::memcpy(&c->mask, maskBytes.data(), 8);
      c = &stub.chunk[chunks++];
      c->linear = linear;
      maskBytes = {0xFF};
    } else {
      cacheable = false;
    }
  };
  auto fetch = [&](uint16_t at) {
    const uint32_t linear = Linear(seg, at);
    if (linear >= kConventionalSize) cacheable = false;
    if (cacheable) record(linear);
    return bus.Read8(linear);
  };
  auto fetch16 = [&](uint16_t at) {
    const uint8_t lo = fetch(at);
    return static_cast<uint16_t>(lo | fetch(static_cast<uint16_t>(at + 1)) << 8);
  };
  stub.chunks = 0;
  stub.module = nullptr;
  stub.native = nullptr;
  stub.directArgs = kNoDirectCall;
  uint16_t ip = off;
  for (int jumps = 0;; ++jumps) {
    const uint8_t op = fetch(ip);
    if (op == kOpJumpNear && jumps < kMaxJumps) {
      ip = static_cast<uint16_t>(ip + 3 + fetch16(static_cast<uint16_t>(ip + 1)));
    } else if (op == kOpJumpShort && jumps < kMaxJumps) {
      ip = static_cast<uint16_t>(ip + 2 + static_cast<int8_t>(fetch(static_cast<uint16_t>(ip + 1))));
    } else {
      break;
    }
  }
  stub.ip = ip;
  if (fetch(ip) != kOpInt || fetch(static_cast<uint16_t>(ip + 1)) != kNativeTrap) return Decoded::kNoCode;
  stub.routine = fetch16(static_cast<uint16_t>(ip + 2));
  const auto retAt = static_cast<uint16_t>(ip + 4);
  stub.popBytes = 0;
  const uint8_t ret = fetch(retAt);
  if (ret == kOpRetfPop) {
    stub.popBytes = fetch16(static_cast<uint16_t>(retAt + 1));
  } else if (ret != kOpRetf) {
    return Decoded::kNoReturn;
  }
  if (!cacheable || chunks == 0) return Decoded::kOk;
  std::memcpy(&stub.chunk[chunks - 1].mask, maskBytes.data(), 8);
  const uint8_t* memory = bus.Conventional();
  for (int i = 0; i < chunks; ++i) {
    Chunk& c = stub.chunk[i];
    std::memcpy(&c.value, memory + c.linear, 8);
    c.value &= c.mask;
  }
  stub.key = Key(seg, off);
  stub.chunks = static_cast<uint8_t>(chunks);
  return Decoded::kOk;
}

inline bool CallGate::StillValid(const Stub& stub) const {
  const uint8_t* memory = pc_.bus.Conventional();
  for (int i = 0; i < stub.chunks; ++i) {
    const Chunk& c = stub.chunk[i];
    uint64_t now;
    std::memcpy(&now, memory + c.linear, 8);
    if ((now & c.mask) != c.value) return false;
  }
  return true;
}

namespace {

[[gnu::cold, gnu::noinline]] CallResult Failed(Cpu& cpu, uint16_t spBefore, CallFault fault, uint16_t seg, uint16_t at,
                                               uint16_t routine) {
  CallResult r = CallResult::Failure(fault, seg, at);
  r.routine = routine;
  r.sp = cpu.sp;
  r.expectedSp = spBefore;
  cpu.sp = spBefore;
  return r;
}

// Pushes through the bus, for a stack that wraps or leaves conventional
// memory.
[[gnu::noinline]] void PushThroughBus(Cpu& cpu, Bus& bus, std::span<const uint16_t> args) {
  auto push = [&](uint16_t w) {
    cpu.sp = static_cast<uint16_t>(cpu.sp - 2);
    bus.Write16(cpu.ss, cpu.sp, w);
  };
  for (uint16_t w : args) push(w);
  push(kReturnMarker);  // CS
  push(kReturnMarker);  // IP
}

// The pushes straight into memory below `top`, for a stack whose pushed
// words lie whole in conventional memory: the arguments, first argument
// first, then the return address (CS, IP). The caller moves SP.
inline void PushDirect(uint8_t* top, std::span<const uint16_t> args) {
  for (uint16_t w : args) {
    top -= 2;
    top[0] = static_cast<uint8_t>(w);
    top[1] = static_cast<uint8_t>(w >> 8);
  }
  std::memset(top - 4, static_cast<uint8_t>(kReturnMarker), 4);
}

// The argument words the callee sees, first argument first, from SS:SP+4.
[[gnu::noinline]] void ReadArgs(Cpu& cpu, Bus& bus, size_t argc, uint16_t* out) {
  const uint32_t argsAt = uint32_t{cpu.sp} + 4;
  const uint32_t stackBase = Linear(cpu.ss, 0);
  if (argsAt + 2 * argc <= 0x10000 && stackBase + argsAt + 2 * argc <= kConventionalSize) {
    const uint8_t* last = bus.Conventional() + stackBase + argsAt;
    for (size_t i = 0; i < argc; ++i) {
      const uint8_t* w = last + 2 * (argc - 1 - i);
      out[i] = static_cast<uint16_t>(w[0] | w[1] << 8);
    }
  } else {
    for (size_t i = 0; i < argc; ++i)
      out[i] = bus.Read16(cpu.ss, static_cast<uint16_t>(cpu.sp + 4 + 2 * (argc - 1 - i)));
  }
}

}  // namespace

std::string CallResult::Fault() const {
  char where[16];
  std::snprintf(where, sizeof where, "%04X:%04X", seg, at);
  switch (what) {
    case CallFault::kNone: return ok ? "" : "failed";
    case CallFault::kNoCode: return std::string("no driver code at ") + where;
    case CallFault::kNoReturn: return std::string("no return after the driver code at ") + where;
    case CallFault::kNoModule: return std::string("no native code behind the image at ") + where;
    case CallFault::kNoRoutine:
      return "routine " + std::to_string(routine) + " of the image at " + where + " has no native code";
    case CallFault::kUnbalanced: {
      char msg[96];
      std::snprintf(msg, sizeof msg, "stack unbalanced after the call to %s: SP %04X, expected %04X", where, sp,
                    expectedSp);
      return msg;
    }
    case CallFault::kNoHandshake: return "no handshake made yet";
    case CallFault::kHostMemory: return "host memory full";
  }
  return "failed";
}

// The common call first: a stub decoded and called before whose bytes form
// one run, removing exactly the words pushed, on a stack that lies whole in
// conventional memory below SP. The words go straight into memory; the stub
// bytes are checked after the pushes, which may have rewritten them; the
// callee is handed `args` themselves, which are the words it would read.
CallResult CallGate::FarCall(uint16_t seg, uint16_t off, std::span<const uint16_t> args) {
  const Stub& stub = stubs_[StubSlot(seg, off)];
  Cpu& cpu = pc_.cpu;
  const uint16_t spBefore = cpu.sp;
  const size_t pushed = 2 * args.size() + 4;
  const uint32_t top = (uint32_t{cpu.ss} << 4) + spBefore;
  if (stub.key != Key(seg, off) || stub.directArgs != args.size() || pushed > spBefore || top > kConventionalSize)
      [[unlikely]] {
    return SlowCall(seg, off, args);
  }
  PushDirect(memory_ + top, args);
  cpu.sp = static_cast<uint16_t>(spBefore - pushed);
  const Chunk& c = stub.chunk[0];
  uint64_t now;
  std::memcpy(&now, memory_ + c.linear, 8);
  if ((now & c.mask) != c.value) return Dispatch(seg, off, args, spBefore, true);
  const Registers regs = stub.native(*stub.module, args);
  cpu.sp = static_cast<uint16_t>(cpu.sp + pushed);
  if (cpu.sp != spBefore) return Failed(cpu, spBefore, CallFault::kUnbalanced, seg, off, 0);
  CallResult result;
  result.regs = regs;
  return result;
}

// Any other call: the pushes straight into memory when the pushed words lie
// in conventional memory below SP without the offset wrapping, through the
// bus otherwise; then the general dispatch.
CallResult CallGate::SlowCall(uint16_t seg, uint16_t off, std::span<const uint16_t> args) {
  Cpu& cpu = pc_.cpu;
  const uint16_t spBefore = cpu.sp;
  const uint32_t stackBase = Linear(cpu.ss, 0);
  const size_t pushed = 2 * (args.size() + 2);
  if (pushed > spBefore || stackBase + spBefore > kConventionalSize) {
    PushThroughBus(cpu, pc_.bus, args);
    return Dispatch(seg, off, args, spBefore, false);
  }
  PushDirect(memory_ + stackBase + spBefore, args);
  cpu.sp = static_cast<uint16_t>(spBefore - pushed);
  return Dispatch(seg, off, args, spBefore, true);
}

// The rest of a call after the pushes, for any stub, stack and module.
CallResult CallGate::Dispatch(uint16_t seg, uint16_t off, std::span<const uint16_t> args, uint16_t spBefore,
                              bool pushedDirect) {
  Cpu& cpu = pc_.cpu;
  Stub& stub = stubs_[StubSlot(seg, off)];
  if (stub.chunks == 0 || stub.key != Key(seg, off) || !StillValid(stub)) {
    const Decoded d = Decode(seg, off, stub);
    if (d != Decoded::kOk) {
      stub.chunks = 0;
      return Failed(cpu, spBefore, d == Decoded::kNoCode ? CallFault::kNoCode : CallFault::kNoReturn, seg, stub.ip, 0);
    }
  }
  const uint16_t popBytes = stub.popBytes;
  const uint16_t ip = stub.ip;
  const uint16_t routine = stub.routine;

  // The callee's view: return address at SS:SP, the last argument above it.
  // When the stub removes exactly the words just pushed straight into
  // memory, those words are `args` themselves.
  const size_t argc = popBytes / 2;
  std::span<const uint16_t> callee = args;
  if (!pushedDirect || argc != args.size()) {
    ReadArgs(cpu, pc_.bus, argc, argBuffer_.get());
    callee = std::span<const uint16_t>(argBuffer_.get(), argc);
  }

  NativeModule* module = Module(seg);
  if (!module) return Failed(cpu, spBefore, CallFault::kNoModule, seg, ip, 0);
  if (stub.chunks != 0 && stub.native == nullptr) {
    // Kept for the next call of this stub, which FarCall then makes directly
    // when the stub's bytes lie in one window and it removes whole words.
    stub.module = module;
    stub.native = module->Resolve(routine);
    if (stub.native && stub.chunks == 1 && popBytes % 2 == 0) stub.directArgs = popBytes / 2u;
  }
  const std::optional<Registers> regs = module->Run(routine, callee);
  if (!regs) return Failed(cpu, spBefore, CallFault::kNoRoutine, seg, ip, routine);

  // RETF imm16: return address off, then the arguments.
  cpu.sp = static_cast<uint16_t>(cpu.sp + 4 + popBytes);
  if (cpu.sp != spBefore) return Failed(cpu, spBefore, CallFault::kUnbalanced, seg, off, 0);
  CallResult result;
  result.regs = *regs;
  return result;
}

}  // namespace svga::platform
