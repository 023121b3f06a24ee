// Plays a plan through a Session: the board host's only way to the driver.
#include "board/render.h"

#include <chrono>
#include <ostream>

#include "host/output_file.h"

namespace svga1024::board {

namespace {

Status Play(Session& s, const Call& c) {
  const auto& w = c.w;
  auto u = [&](size_t i) { return static_cast<uint16_t>(w[i]); };
  switch (c.op) {
    case Op::OpenDisplay: {
      Result<TablesStatus> r = s.OpenDisplay(u(0));
      if (!r.ok()) return r.status();
      if (!r->ok()) return Error{"OpenDisplay gave status " + std::to_string(r->status) + " (no room for its tables)"};
      return {};
    }
    case Op::SetClipWindow: return s.SetClipWindow(w[0], w[1], w[2], w[3]);
    case Op::SetOrigin: return s.SetOrigin(w[0], w[1]);
    case Op::SetScale: return s.SetScale(u(0));
    case Op::SetColor: return s.SetColor(u(0));
    case Op::SetNormalMode: return s.SetNormalMode();
    case Op::SetXorMode: return s.SetXorMode();
    case Op::FillRect: return s.FillRect(w[0], w[1], w[2], w[3]);
    case Op::DrawTrace: return s.DrawTrace(w[0], w[1], w[2], w[3], u(4), u(5));
    case Op::DrawOval: return s.DrawOval(w[0], w[1], u(2), u(3), u(4));
    case Op::DrawThickArc: return s.DrawThickArc(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    case Op::DrawGridOffset: return s.DrawGridOffset(u(0), w[1], w[2]);
    case Op::MoveTo: return s.MoveTo(w[0], w[1]);
    case Op::DrawStrokeText: return s.DrawStrokeText(c.text, w[0], w[1], w[2]);
    case Op::DrawPointList: return s.DrawPointList(c.points);
    case Op::DrawLine: return s.DrawLine(w[0], w[1], w[2], w[3]);
    case Op::SetCursor: return s.SetCursor(u(0), w[1], w[2]);
    case Op::SetCursorStyle: return s.SetCursorStyle(u(0), w[1]);
  }
  return Error{"unknown call"};
}

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

Status PlayPlan(Session& s, const Plan& plan) {
  for (const Call& c : plan) {
    const Status st = Play(s, c);
    if (!st.ok()) return Error{std::string(InfoOf(c.op).name) + " failed: " + st.error()};
  }
  return {};
}

RenderResult RenderPlan(const Plan& plan, const RenderRequest& request, std::ostream& standardOutput) {
  RenderResult result;
  Result<Session> opened = Session::Open();
  if (!opened.ok()) {
    result.exitStatus = 1;
    result.error = "cannot start the driver: " + opened.error();
    return result;
  }
  Session s = std::move(opened).value();
  if (!request.trace.empty()) s.StartRecording();
  const auto drawStart = std::chrono::steady_clock::now();
  if (const Status st = PlayPlan(s, plan); !st.ok()) {
    result.exitStatus = 1;
    result.error = st.error();
    return result;
  }
  result.drawMs = MsSince(drawStart);

  const auto outputStart = std::chrono::steady_clock::now();
  // The outputs go in place together once all are complete: a failed
  // picture leaves no trace behind, and no old file is touched.
  svga::host::OutputGroup files(standardOutput);
  Status written;
  if (!request.trace.empty()) {
    const Result<std::string> script = s.Recording(request.trace);
    if (!script.ok()) {
      result.exitStatus = 1;
      result.error = "the calls cannot be recorded: " + script.error();
      return result;
    }
    // A stream that fails is a failed write (see host/output_file.h).
    written = files.Write(request.trace, [&](std::ostream& out) {
      out.write(script->data(), static_cast<std::streamsize>(script->size()));
      return Status();
    });
  }
  if (written.ok() && !request.dump.empty()) {
    written = files.Write(request.dump, [&](std::ostream& out) {
      const std::string dump = s.DumpText();
      out.write(dump.data(), static_cast<std::streamsize>(dump.size()));
      return Status();
    });
  }
  if (written.ok() && !request.png.empty())
    written = files.Write(request.png, [&](std::ostream& out) { return s.WritePng(out); });
  if (written.ok()) written = files.Commit();
  if (!written.ok()) {
    result.exitStatus = 2;
    result.error = written.error();
    return result;
  }
  result.outputMs = MsSince(outputStart);
  result.exitStatus = 0;
  result.ok = true;
  return result;
}

}  // namespace svga1024::board
