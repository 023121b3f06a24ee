// Plays a plan through the driver and writes the screen it leaves.
#pragma once

#include <string>

#include "board/plan.h"

namespace svga1024::board {

struct RenderRequest {
  std::string png;    // path, "-" for standard output, empty for none
  std::string dump;   // the same, as a screen dump
  std::string trace;  // the calls as a call script, empty for none
};

struct RenderResult {
  bool ok = false;
  int exitStatus = 0;  // 1 a call failed, 2 an output could not be written
  std::string error;
  double drawMs = 0, outputMs = 0;
};

RenderResult RenderPlan(const Plan& plan, const RenderRequest& request);

}  // namespace svga1024::board
