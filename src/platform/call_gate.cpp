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
  int inChunk = 0;
  std::array<uint8_t, 8> maskBytes{};
  auto record = [&](uint32_t linear) {
    Chunk* c = chunks > 0 ? &stub.chunk[chunks - 1] : nullptr;
    if (c && inChunk < 8 && linear == c->linear + inChunk) {
      maskBytes[inChunk++] = 0xFF;
    } else if (chunks < kMaxChunks && linear + 8 <= kConventionalSize) {
      if (c) std::memcpy(&c->mask, maskBytes.data(), 8);
      c = &stub.chunk[chunks++];
      c->linear = linear;
      maskBytes = {0xFF};
      inChunk = 1;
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
  stub.seg = seg;
  stub.off = off;
  stub.chunks = static_cast<uint8_t>(chunks);
  return Decoded::kOk;
}

bool CallGate::StillValid(const Stub& stub) const {
  const uint8_t* memory = pc_.bus.Conventional();
  for (int i = 0; i < stub.chunks; ++i) {
    const Chunk& c = stub.chunk[i];
    uint64_t now;
    std::memcpy(&now, memory + c.linear, 8);
    if ((now & c.mask) != c.value) return false;
  }
  return true;
}

CallResult CallGate::FarCall(uint16_t seg, uint16_t off, std::span<const uint16_t> args) {
  Bus& bus = pc_.bus;
  Cpu& cpu = pc_.cpu;
  uint8_t* memory = bus.Conventional();
  const uint16_t spBefore = cpu.sp;
  auto where = [&](uint16_t at) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", seg, at);
    return std::string(text);
  };
  auto fail = [&](std::string why) {
    cpu.sp = spBefore;
    CallResult r;
    r.ok = false;
    r.fault = std::move(why);
    return r;
  };
  // True when the n bytes from SS:at lie in conventional memory without the
  // offset wrapping, so that words there can be moved directly.
  auto direct = [&](uint32_t at, size_t n) {
    return at + n <= 0x10000 && Linear(cpu.ss, 0) + at + n <= kConventionalSize;
  };

  // The arguments, first argument first, then the return address (CS, IP).
  const size_t pushed = 2 * (args.size() + 2);
  if (pushed <= spBefore && direct(static_cast<uint32_t>(spBefore - pushed), pushed)) {
    uint8_t* top = memory + Linear(cpu.ss, spBefore);
    for (uint16_t w : args) {
      top -= 2;
      top[0] = static_cast<uint8_t>(w);
      top[1] = static_cast<uint8_t>(w >> 8);
    }
    for (int i = 0; i < 2; ++i) {
      top -= 2;
      top[0] = top[1] = static_cast<uint8_t>(kReturnMarker);
    }
    cpu.sp = static_cast<uint16_t>(spBefore - pushed);
  } else {
    auto push = [&](uint16_t w) {
      cpu.sp = static_cast<uint16_t>(cpu.sp - 2);
      bus.Write16(cpu.ss, cpu.sp, w);
    };
    for (uint16_t w : args) push(w);
    push(kReturnMarker);  // CS
    push(kReturnMarker);  // IP
  }

  // The stub: from the cache while its bytes are unchanged.
  Stub& stub = stubs_[(off ^ (off >> 6) ^ seg) % stubs_.size()];
  if (stub.chunks == 0 || stub.seg != seg || stub.off != off || !StillValid(stub)) {
    switch (Decode(seg, off, stub)) {
      case Decoded::kNoCode: stub.chunks = 0; return fail("no driver code at " + where(stub.ip));
      case Decoded::kNoReturn: stub.chunks = 0; return fail("no return after the driver code at " + where(stub.ip));
      case Decoded::kOk: break;
    }
  }
  const uint16_t popBytes = stub.popBytes;

  // The callee's view: return address at SS:SP, the last argument above it.
  const size_t argc = popBytes / 2;
  const uint32_t argsAt = uint32_t{cpu.sp} + 4;
  if (direct(argsAt, 2 * argc)) {
    const uint8_t* last = memory + Linear(cpu.ss, 0) + argsAt;
    for (size_t i = 0; i < argc; ++i) {
      const uint8_t* w = last + 2 * (argc - 1 - i);
      argBuffer_[i] = static_cast<uint16_t>(w[0] | w[1] << 8);
    }
  } else {
    for (size_t i = 0; i < argc; ++i)
      argBuffer_[i] = bus.Read16(cpu.ss, static_cast<uint16_t>(cpu.sp + 4 + 2 * (argc - 1 - i)));
  }

  const uint16_t ip = stub.ip;
  const uint16_t routine = stub.routine;
  NativeModule* module = Module(seg);
  if (!module) return fail("no native code behind the image at " + where(ip));
  const std::optional<Registers> regs = module->Run(routine, std::span<const uint16_t>(argBuffer_.get(), argc));
  if (!regs) {
    return fail("routine " + std::to_string(routine) + " of the image at " + where(ip) + " is not built");
  }
  CallResult result;
  result.regs = *regs;

  // RETF imm16: return address off, then the arguments.
  cpu.sp = static_cast<uint16_t>(cpu.sp + 4 + popBytes);
  if (cpu.sp != spBefore) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "stack unbalanced after the call to %04X:%04X: SP %04X, expected %04X",
                  seg, off, cpu.sp, spBefore);
    return fail(msg);
  }
  return result;
}

}  // namespace svga::platform
