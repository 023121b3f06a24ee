// A board plan played call by call through the host, as the driver fuzzer
// plays its calls: every call under the write audit, its strings and result
// pointers placed in host memory as Session places them. The board fuzzer
// and the replay of its findings share it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "board/plan.h"
#include "host/script_parser.h"
#include "tests/call_player.h"

namespace svga1024::board::test {

// Plays the first `maxCalls` calls of the plan; empty, or the first failure
// with the call that made it.
inline std::string PlayAudited(svga::test::CallPlayer& player, const Plan& plan, size_t maxCalls) {
  if (!player.Loaded()) return "the driver did not load";
  for (size_t i = 0; i < plan.size() && i < maxCalls; ++i) {
    const Call& c = plan[i];
    const svga::EntryInfo* entry = svga::FindEntry(InfoOf(c.op).name);
    if (entry == nullptr) return "no entry " + std::string(InfoOf(c.op).name);
    auto& memory = player.Host().Memory();
    memory.Reset();
    std::vector<uint16_t> words;
    auto word = [&](size_t k) { words.push_back(static_cast<uint16_t>(c.w[k])); };
    auto pointer = [&](svga::platform::FarPtr p) {
      words.push_back(p.seg);  // the segment word is pushed first
      words.push_back(p.off);
    };
    if (c.op == Op::OpenDisplay) {
      // The ScaleTable's segment word and the status byte, prefilled.
      svga::platform::FarPtr segment, status;
      memory.Reserve(2, 0xEE, segment);
      memory.Reserve(1, 0xEE, status);
      pointer(segment);
      word(0);
      pointer(status);
    } else if (c.op == Op::DrawStrokeText) {
      const svga1024::Result<std::vector<uint8_t>> bytes = svga::host::FormString(entry->strings, c.text);
      if (!bytes.ok()) return "call " + std::to_string(i) + ": the text cannot be formed: " + bytes.error();
      svga::platform::FarPtr text;
      if (!memory.Place(*bytes, text)) return "call " + std::to_string(i) + ": the text cannot be placed";
      pointer(text);
      for (size_t k = 0; k < 3; ++k) word(k);
    } else {
      for (size_t k = 0; k < static_cast<size_t>(InfoOf(c.op).words); ++k) word(k);
    }
    if (std::string failure = player.PlayAudited(*entry, words); !failure.empty())
      return "call " + std::to_string(i) + ": " + failure;
  }
  return "";
}

}  // namespace svga1024::board::test
