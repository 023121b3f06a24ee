// Plays a plan through the driver and writes the screen it leaves.
#pragma once

#include <svga1024/session.h>

#include <iosfwd>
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

// Makes the calls of a plan in order through the session; stops at the
// first that fails, naming it.
Status PlayPlan(Session& session, const Plan& plan);

// Opens a session, plays the plan on it and writes the outputs asked for,
// all of them or none ("-" to `standardOutput`).
RenderResult RenderPlan(const Plan& plan, const RenderRequest& request, std::ostream& standardOutput);

}  // namespace svga1024::board
