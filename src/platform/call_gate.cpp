#include "platform/call_gate.h"

#include <algorithm>
#include <cstdio>

#include "platform/machine.h"

namespace svga::platform {

namespace {
constexpr int kMaxJumps = 8;
constexpr uint16_t kReturnMarker = 0xFFFF;  // the host's return address, never executed
}  // namespace

void CallGate::Forget(uint16_t codeSegment) {
  std::erase_if(modules_, [&](const Loaded& l) { return l.segment == codeSegment; });
}

NativeModule* CallGate::Module(uint16_t codeSegment) {
  if (!modules_.empty() && modules_.back().segment == codeSegment) return modules_.back().module.get();
  for (Loaded& l : modules_)
    if (l.segment == codeSegment) return l.module.get();
  if (!factory_) return nullptr;
  auto module = factory_(pc_, codeSegment);
  if (!module) return nullptr;
  modules_.push_back({codeSegment, std::move(module)});
  return modules_.back().module.get();
}

CallResult CallGate::FarCall(uint16_t seg, uint16_t off, std::span<const uint16_t> args) {
  Bus& bus = pc_.bus;
  Cpu& cpu = pc_.cpu;
  const uint16_t spBefore = cpu.sp;
  auto push = [&](uint16_t w) {
    cpu.sp = static_cast<uint16_t>(cpu.sp - 2);
    bus.Write16(cpu.ss, cpu.sp, w);
  };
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
  for (uint16_t w : args) push(w);
  push(kReturnMarker);  // CS
  push(kReturnMarker);  // IP

  // Follow the jumps to the stub.
  uint16_t ip = off;
  for (int jumps = 0;; ++jumps) {
    const uint8_t op = bus.Read8(seg, ip);
    if (op == kOpJumpNear && jumps < kMaxJumps) {
      ip = static_cast<uint16_t>(ip + 3 + bus.Read16(seg, static_cast<uint16_t>(ip + 1)));
    } else if (op == kOpJumpShort && jumps < kMaxJumps) {
      ip = static_cast<uint16_t>(ip + 2 + static_cast<int8_t>(bus.Read8(seg, static_cast<uint16_t>(ip + 1))));
    } else {
      break;
    }
  }
  if (bus.Read8(seg, ip) != kOpInt || bus.Read8(seg, static_cast<uint16_t>(ip + 1)) != kNativeTrap)
    return fail("no driver code at " + where(ip));
  const uint16_t routine = bus.Read16(seg, static_cast<uint16_t>(ip + 2));
  const uint16_t retAt = static_cast<uint16_t>(ip + 4);
  uint16_t popBytes = 0;
  const uint8_t ret = bus.Read8(seg, retAt);
  if (ret == kOpRetfPop) {
    popBytes = bus.Read16(seg, static_cast<uint16_t>(retAt + 1));
  } else if (ret != kOpRetf) {
    return fail("no return after the driver code at " + where(ip));
  }

  // The callee's view: return address at SS:SP, the last argument above it.
  const size_t argc = popBytes / 2;
  argBuffer_.resize(argc);
  for (size_t i = 0; i < argc; ++i)
    argBuffer_[i] = bus.Read16(cpu.ss, static_cast<uint16_t>(cpu.sp + 4 + 2 * (argc - 1 - i)));

  NativeModule* module = Module(seg);
  if (!module) return fail("no native code behind the image at " + where(ip));
  const std::optional<Registers> regs = module->Run(routine, argBuffer_);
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
