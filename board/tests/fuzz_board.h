// One board fuzzer input run through the whole board job: read (Gerber or
// Excellon by its content), planned at the layer's fitted view, played call
// by call under the write audit, and the screen dumped. Shared by the
// fuzzer and the test that replays what it ever found.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "board/planner.h"
#include "board/reader.h"
#include "board/tests/audited_plan.h"
#include "board/viewer.h"
#include "host/screen.h"

namespace svga1024::board::test {

// Limits that keep one input fast: objects after expansion, and calls
// played under the audit (each compares the whole memory).
inline constexpr uint64_t kFuzzMaxObjects = 2000;
inline constexpr size_t kFuzzMaxCalls = 400;

// Empty, or what went wrong: a read that breaks its own promises (an error
// without a message or beyond the file's lines, a layer beyond its limits
// or outside the world), a call that writes where it may not, or a dump that
// is not the screen's.
inline std::string RunBoardInput(std::string_view bytes) {
  ReadOptions options;
  options.maxObjects = kFuzzMaxObjects;
  ReadResult read = ReadLayer(bytes, "input", options);
  if (!read.ok && read.error.kind == ReadErrorKind::Range) {
    // The same file cropped: what lies inside the world is drawn.
    options.crop = true;
    read = ReadLayer(bytes, "input", options);
  }
  if (!read.ok) {
    if (read.error.message.empty()) return "an error without a message";
    uint64_t lines = 1;
    for (char c : bytes) lines += c == '\n' || c == '\r';
    if (read.error.line > lines) return "an error at line " + std::to_string(read.error.line) + " of a shorter file";
    return "";
  }
  const Layer& layer = read.layer;
  if (layer.ObjectCount() > options.maxObjects)
    return std::to_string(layer.ObjectCount()) + " objects, more than the limit";
  if (!InWorld(layer.extent)) return "a layer reaching outside the world";

  PlanOptions plan;
  plan.view = FitView(layer.extent);
  if (!CheckView(plan.view).empty()) return "";
  const PlanResult planned = PlanBoard({layer}, plan);
  svga::test::CallPlayer player;
  if (std::string failure = PlayAudited(player, planned.plan, kFuzzMaxCalls); !failure.empty()) return failure;
  // The same layer seen from below in draft, as the page shows it: mirrored,
  // its outlines drawn with lines and outline ovals.
  {
    const Layer mirrored = MirroredLayer(layer);
    if (!InWorld(mirrored.extent)) return "a mirrored layer reaching outside the world";
    PlanOptions draft;
    draft.view = FitView(mirrored.extent);
    draft.draft = true;
    draft.reversed = true;
    if (CheckView(draft.view).empty()) {
      svga::test::CallPlayer drafted;
      if (std::string failure = PlayAudited(drafted, PlanBoard({mirrored}, draft).plan, kFuzzMaxCalls);
          !failure.empty())
        return "from below, in draft: " + failure;
    }
  }
  std::ostringstream dump;
  svga::host::WriteDump(player.Host().Pc().adapter, dump);
  const std::string text = dump.str();
  size_t rows = 0;
  for (char c : text) rows += c == '\n';
  if (rows != kScreenRows || text.size() != size_t{kScreenRows} * (kScreenColumns + 1))
    return "a dump that is no screen";
  return "";
}

}  // namespace svga1024::board::test
