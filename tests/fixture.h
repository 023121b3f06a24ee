// A Session (a PC with the driver loaded and the handshake made) for tests
// of every layer, with its machine at hand. Calls go through the session's
// entry table and the call gate, as a real host's do.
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

#include <svga1024/session.h>

#include "core/draw_state.h"
#include "core/driver.h"
#include "driver/entry_table.h"
#include "driver/image.h"
#include "host/host.h"
#include "host/session_internal.h"

namespace svga {

// Whole drawing states in test messages, field by field.
inline void PrintTo(const DrawSettings& s, std::ostream* os) {
  *os << "{color " << unsigned{s.color} << ", scale " << s.scale << ", current (" << s.curX << ", " << s.curY
      << "), clip (" << s.clipXMin << ", " << s.clipYMin << ")-(" << s.clipXMax << ", " << s.clipYMax << "), origin ("
      << s.originX << ", " << s.originY << ")}";
}
inline void PrintTo(const DrawState& s, std::ostream* os) {
  PrintTo(static_cast<const DrawSettings&>(s), os);
  *os << " cursor (" << s.cursorX << ", " << s.cursorY << ") shown " << unsigned{s.cursorShown} << " kind "
      << unsigned{s.cursorKind} << " size " << s.cursorSize << ", scale table " << s.scaleTableScale << " at "
      << s.scaleTableSeg << ", display open " << unsigned{s.displayOpen} << ", saved ";
  PrintTo(s.saved, os);
}

}  // namespace svga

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

// Opens a session, failing the test (and stopping it) when it cannot.
inline svga1024::Session OpenSession(const svga1024::SessionOptions& options = {}) {
  svga1024::Result<svga1024::Session> r = svga1024::Session::Open(options);
  if (!r.ok()) ADD_FAILURE() << r.error();
  return std::move(r).value();
}

inline svga1024::SessionOptions WithMagic(uint16_t magic) {
  svga1024::SessionOptions o;
  o.magic = magic;
  return o;
}

class TestPc {
 public:
  explicit TestPc(uint16_t magic = 0xA55A) : session_(OpenSession(WithMagic(magic))) {}

  svga1024::Session& Session() { return session_; }
  platform::Machine& Pc() { return *svga1024::SessionAccess::Of(session_).pc; }
  host::Host& Host() { return *svga1024::SessionAccess::Of(session_).host; }
  platform::Adapter& Adapter() { return Pc().adapter; }
  Driver& Drv() { return *static_cast<Driver*>(Pc().gate.Module(Host().LoadSegment())); }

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
    const svga1024::Result<svga1024::Registers> r = session_.CallWords(e->index, words);
    if (!r.ok()) {
      ADD_FAILURE() << Describe(name, args) << ": " << r.error();
      return {};
    }
    return {r->ax, r->dx};
  }

  // A buffer in host memory, filled with `fill`.
  FarPtr Buffer(size_t n, uint8_t fill = 0xEE) {
    FarPtr p;
    if (!Host().Memory().Reserve(n, fill, p)) ADD_FAILURE() << "host memory full";
    return p;
  }
  FarPtr Bytes(std::vector<uint8_t> bytes) {
    FarPtr p;
    if (!Host().Memory().Place(bytes, p)) ADD_FAILURE() << "host memory full";
    return p;
  }
  uint8_t Byte(FarPtr p, uint16_t at = 0) { return Pc().bus.Read8(p.seg, static_cast<uint16_t>(p.off + at)); }
  uint16_t Word(FarPtr p, uint16_t at = 0) { return Pc().bus.Read16(p.seg, static_cast<uint16_t>(p.off + at)); }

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

  uint8_t PixelAt(int x, int y) { return session_.PixelAt(x, y); }
  // Every pixel whose value is not 0.
  PixelSet Lit() {
    PixelSet s;
    for (int y = 0; y < 768; ++y)
      for (int x = 0; x < 1024; ++x)
        if (Pc().adapter.Pixel(x, y) != 0) s.insert({x, y});
    return s;
  }
  // A copy of all four planes, to compare screens exactly.
  std::vector<uint32_t> Planes() {
    std::vector<uint32_t> v(platform::Adapter::kAddressCount);
    for (uint32_t a = 0; a < v.size(); ++a) v[a] = Pc().adapter.Word(a);
    return v;
  }
  void ExpectChainIntact() {
    const platform::ChainReport r = Pc().dos.Verify();
    EXPECT_TRUE(r.ok) << r.problem;
  }

 private:
  svga1024::Session session_;
};

}  // namespace svga::test
