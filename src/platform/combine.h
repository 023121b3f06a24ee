// The combine loops behind the adapter's run, span and block forms in the
// simple write mode (write mode 0, no rotate, set/reset or bit mask), where
// each byte's latches are the byte itself, so that the function applies to
// the old plane word directly. They are the whole cost of a filled screen,
// and each is built once per instruction-set clone: the adapter calls the
// clone it was given through this table.
#pragma once

#include <cstdint>

#include "platform/adapter.h"
#include "platform/isa.h"

namespace svga::platform {

// One clone's loops. `mapMask` is the map mask as a word mask and
// `function` the function-select register; those but `run` return the last
// word read, the latches.
struct CombineKernels {
  // n words from p, each combined with `data`: a run of one value.
  void (*run)(uint32_t* p, uint32_t n, uint32_t data, uint32_t mapMask, uint8_t function);
  // Adapter::ReadWriteSpans, from the latches before the first span.
  uint32_t (*spans)(uint32_t* planes, const ByteSpan* spans, uint32_t count, uint8_t middle, uint32_t mapMask,
                    uint8_t function, uint32_t latches);
  // Adapter::ReadWriteBlock at p, for rows of 1 to 128 bytes that do not
  // wrap round the window.
  uint32_t (*block)(uint32_t* p, uint32_t rows, uint32_t n, uint8_t first, uint8_t middle, uint8_t last,
                    uint32_t mapMask, uint8_t function);
  // Adapter::ReadWritePixelRuns, from the latches before the first run.
  uint32_t (*pixelRuns)(uint32_t* planes, const PixelRun* runs, uint32_t count, uint32_t mapMask, uint8_t function,
                        uint32_t latches);
  // Adapter::ReadWriteRows at planes + a, for rows of 1 to 128 bytes that
  // do not wrap round the window and share no byte: row r from a + r *
  // step with the n values from values + r * valueStep (valueStep 0: every
  // row the same values).
  uint32_t (*rows)(uint32_t* planes, uint32_t a, uint32_t rows, int32_t step, uint32_t n, const uint8_t* values,
                   uint32_t valueStep, uint32_t mapMask, uint8_t function);
  // Adapter::ReadWriteColumns at planes + a, under the same conditions as
  // `rows`, from columns that hold whole groups of eight.
  uint32_t (*columns)(uint32_t* planes, uint32_t a, int32_t step, uint32_t n, const uint64_t* columns, uint32_t mapMask,
                      uint8_t function);
  // n words from src to dst, ranges that do not overlap: a latch copy of
  // all planes.
  void (*copy)(uint32_t* dst, const uint32_t* src, uint32_t n);
  // n copies of the four bytes of `pattern`, as memory holds them, from p.
  void (*fill)(uint8_t* p, uint32_t n, uint32_t pattern);
  // Adapter::ReadWriteRowPairs, from the latches before the first run.
  uint32_t (*rowPairs)(uint32_t* planes, const uint8_t* pairs, uint32_t count, int32_t row0, int32_t lo, int32_t hi,
                       int32_t shift, uint32_t mapMask, uint8_t function, uint32_t latches);
};

// The loops of one clone. A clone that is not built gives the default one;
// running a built clone on a processor without its instructions is the
// caller's fault (IsaSupported says which run).
const CombineKernels& KernelsFor(Isa isa);

// n copies of the four bytes of `pattern`, as memory holds them, from p, in
// the clone chosen at start-up: the reset of a table of words in memory
// outside the adapter, such as the row-span table.
void FillPattern(uint8_t* p, uint32_t n, uint32_t pattern);

}  // namespace svga::platform
