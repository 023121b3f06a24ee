// The one comparison of two devices after one took a fast path and the
// other the exact path it stands for: the plane words (on the screen and
// off it), the latches, every register and both index registers, and for
// whole machines also the window (VideoWindow and the video segment) and
// all of conventional memory. A failure names the first difference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/driver.h"
#include "fixture.h"
#include "platform/adapter.h"
#include "platform/memory.h"

namespace svga::test {

inline ::testing::AssertionResult SameAdapter(const platform::Adapter& fast, const platform::Adapter& exact) {
  using platform::Adapter;
  const uint32_t* a = fast.Words();
  const uint32_t* b = exact.Words();
  if (const auto at = static_cast<uint32_t>(std::mismatch(a, a + Adapter::kAddressCount, b).first - a);
      at != Adapter::kAddressCount)
    return ::testing::AssertionFailure() << std::hex << "plane word " << at << " (row " << std::dec
                                         << at / Adapter::kBytesPerRow << ", byte " << at % Adapter::kBytesPerRow
                                         << std::hex << ") is " << a[at] << ", the exact path gives " << b[at];
  if (fast.Latches() != exact.Latches())
    return ::testing::AssertionFailure() << std::hex << "latches " << fast.Latches() << ", the exact path gives "
                                         << exact.Latches();
  for (uint8_t i = 0; i < platform::kGfxRegisterCount; ++i)
    if (fast.GfxRegister(i) != exact.GfxRegister(i))
      return ::testing::AssertionFailure()
             << std::hex << "graphics register " << int{i} << " is " << int{fast.GfxRegister(i)}
             << ", the exact path gives " << int{exact.GfxRegister(i)};
  for (uint8_t i = 0; i < platform::kSeqRegisterCount; ++i)
    if (fast.SeqRegister(i) != exact.SeqRegister(i))
      return ::testing::AssertionFailure()
             << std::hex << "sequencer register " << int{i} << " is " << int{fast.SeqRegister(i)}
             << ", the exact path gives " << int{exact.SeqRegister(i)};
  for (const uint16_t port : {platform::kSeqIndexPort, platform::kGfxIndexPort})
    if (fast.In(port) != exact.In(port))
      return ::testing::AssertionFailure() << std::hex << "index port " << port << " holds " << int{fast.In(port)}
                                           << ", the exact path gives " << int{exact.In(port)};
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameDevice(TestPc& fast, TestPc& exact) {
  if (::testing::AssertionResult same = SameAdapter(fast.Adapter(), exact.Adapter()); !same) return same;
  const Driver& a = fast.Drv();
  const Driver& b = exact.Drv();
  if (a.colors.videoWindow != b.colors.videoWindow || a.videoSeg != b.videoSeg)
    return ::testing::AssertionFailure() << std::hex << "VideoWindow " << int{a.colors.videoWindow} << " segment "
                                         << a.videoSeg << ", the exact path gives " << int{b.colors.videoWindow}
                                         << " segment " << b.videoSeg;
  const uint8_t* m = fast.Pc().bus.Conventional();
  const uint8_t* n = exact.Pc().bus.Conventional();
  if (const auto at = static_cast<uint32_t>(std::mismatch(m, m + platform::kConventionalSize, n).first - m);
      at != platform::kConventionalSize)
    return ::testing::AssertionFailure() << std::hex << "conventional memory at " << at << " holds " << int{m[at]}
                                         << ", the exact path gives " << int{n[at]};
  return ::testing::AssertionSuccess();
}

}  // namespace svga::test
