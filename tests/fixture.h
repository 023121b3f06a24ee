// A PC with the driver loaded and the handshake made, for tests of every
// layer. Calls go through the host and the call gate, as a real host's do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/driver.h"
#include "driver/entry_table.h"
#include "driver/image.h"
#include "host/host.h"

namespace svga::test {

using platform::FarPtr;

// One argument as the host pushes it: a word, or a far pointer (two words).
struct Arg {
  Arg(int v) : words{static_cast<uint16_t>(v)} {}
  Arg(FarPtr p) : words{p.seg, p.off} {}
  std::vector<uint16_t> words;
};

using Pixel = std::pair<int, int>;  // (x, y)
using PixelSet = std::set<Pixel>;

inline std::string Describe(std::string_view name, std::initializer_list<Arg> args) {
  std::ostringstream s;
  s << name;
  for (const Arg& a : args)
    for (uint16_t w : a.words) s << ' ' << static_cast<int16_t>(w);
  return s.str();
}

class TestPc {
 public:
  explicit TestPc(uint16_t magic = 0xA55A) : pc_(host::MakeMachine()), host_(*pc_) {
    std::string error;
    const std::vector<uint8_t> file = BuildDriverFile();
    if (!host_.Load(file, error)) ADD_FAILURE() << error;
    const platform::CallResult r = host_.Handshake(magic);
    if (!r.ok) ADD_FAILURE() << r.fault;
  }

  platform::Machine& Pc() { return *pc_; }
  host::Host& Host() { return host_; }
  platform::Adapter& Adapter() { return pc_->adapter; }
  Driver& Drv() { return *static_cast<Driver*>(pc_->gate.Module(host_.LoadSegment())); }

  // Calls an entry by name through the entry table; fails the test, naming
  // the call, if the gate reports a fault.
  platform::Registers Call(std::string_view name, std::initializer_list<Arg> args = {}) {
    const EntryInfo* e = FindEntry(name);
    if (!e) {
      ADD_FAILURE() << "no entry " << name;
      return {};
    }
    std::vector<uint16_t> words;
    for (const Arg& a : args) words.insert(words.end(), a.words.begin(), a.words.end());
    const platform::CallResult r = host_.Call(e->index, words);
    if (!r.ok) ADD_FAILURE() << Describe(name, args) << ": " << r.fault;
    return r.regs;
  }

  // A buffer in host memory, filled with `fill`.
  FarPtr Buffer(size_t n, uint8_t fill = 0xEE) {
    FarPtr p;
    if (!host_.Memory().Reserve(n, fill, p)) ADD_FAILURE() << "host memory full";
    return p;
  }
  FarPtr Bytes(std::vector<uint8_t> bytes) {
    FarPtr p;
    if (!host_.Memory().Place(bytes, p)) ADD_FAILURE() << "host memory full";
    return p;
  }
  uint8_t Byte(FarPtr p, uint16_t at = 0) { return pc_->bus.Read8(p.seg, static_cast<uint16_t>(p.off + at)); }
  uint16_t Word(FarPtr p, uint16_t at = 0) { return pc_->bus.Read16(p.seg, static_cast<uint16_t>(p.off + at)); }

  // OpenDisplay with fresh result buffers; returns the status byte.
  uint8_t Open(uint16_t maxScale = 1) {
    const FarPtr seg = Buffer(2);
    const FarPtr status = Buffer(1);
    Call("OpenDisplay", {seg, maxScale, status});
    return Byte(status);
  }
  // Open, the whole screen as clip window at scale 1, origin 0, colour 15.
  void OpenFullScreen(uint16_t maxScale = 1) {
    EXPECT_EQ(Open(maxScale), 0);
    Call("SetClipWindow", {0, 0, 1023, 767});
    Call("SetOrigin", {0, 0});
  }

  uint8_t PixelAt(int x, int y) { return pc_->adapter.Pixel(x, y); }
  // Every pixel whose value is not 0.
  PixelSet Lit() {
    PixelSet s;
    for (int y = 0; y < 768; ++y)
      for (int x = 0; x < 1024; ++x)
        if (pc_->adapter.Pixel(x, y) != 0) s.insert({x, y});
    return s;
  }
  // A copy of all four planes, to compare screens exactly.
  std::vector<uint32_t> Planes() {
    std::vector<uint32_t> v(platform::Adapter::kAddressCount);
    for (uint32_t a = 0; a < v.size(); ++a) v[a] = pc_->adapter.Word(a);
    return v;
  }
  void ExpectChainIntact() {
    const platform::ChainReport r = pc_->dos.Verify();
    EXPECT_TRUE(r.ok) << r.problem;
  }

 private:
  std::unique_ptr<platform::Machine> pc_;
  host::Host host_;
};

}  // namespace svga::test
