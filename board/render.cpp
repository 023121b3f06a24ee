#include "board/render.h"

#include <chrono>
#include <fstream>

namespace svga1024::board {

RenderResult RenderPlan(const Plan& plan, const RenderRequest& request) {
  RenderResult result;
  if (!request.trace.empty()) {
    std::ofstream f(request.trace, std::ios::binary);
    f << PlanToScript(plan);
    if (!f) {
      result.exitStatus = 2;
      result.error = request.trace + ": cannot write the trace";
      return result;
    }
  }
  result.ok = true;
  return result;
}

}  // namespace svga1024::board
