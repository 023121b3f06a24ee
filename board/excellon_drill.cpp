// The Excellon reader's commands carried out: numbers in the body's format,
// tool changes, holes and their repeats, slots, and the router's straight
// and arced cuts; then the layer's role.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "board/excellon_reader.h"
#include "board/geometry.h"

namespace svga1024::board::excellon {

// The scale of the digits of numbers without a point, for each count of
// digits, under the format; set whenever the format changes.
void ExcellonReader::SetFormat(const NumberFormat& f) {
  format_ = f;
  unitMils_ = UnitMils(f.units);
  allowedDigits_ = f.stated && !f.decimal ? f.digits.integer + f.digits.decimals : kMaxNumberDigits;
  for (int n = 0; n <= kMaxNumberDigits; ++n)
    plainScale_[n] = f.decimal                   ? unitMils_
                     : f.zeros == Zeros::Leading ? unitMils_ * Pow10(f.digits.integer - n)
                                                 : unitMils_ / Pow10(f.digits.decimals);
}

double ExcellonReader::Mils(const NumberText& n, bool& ok) {
  ok = true;
  if (n.point) return PointValue(n) * unitMils_;
  if (n.digits > allowedDigits_) {
    char text[160];
    std::snprintf(text, sizeof text, "%c%.*s has %d digits; the %d:%d format allows %d", n.letter,
                  static_cast<int>(n.text.size()), n.text.data(), n.digits, format_.digits.integer,
                  format_.digits.decimals, allowedDigits_);
    ok = builder_.Fail(ReadErrorKind::Syntax, text);
    return 0;
  }
  const double v = static_cast<double>(n.value) * plainScale_[n.digits];
  return n.negative ? -v : v;
}

// The position a command names: absolute, or moved from `from`.
bool ExcellonReader::Position(const NumberText* x, const NumberText* y, Point from, Point& out) {
  bool ok = true;
  out = from;
  if (x) {
    const double v = Mils(*x, ok);
    if (!ok) return false;
    out.x = incremental_ ? from.x + v : v;
  }
  if (y) {
    const double v = Mils(*y, ok);
    if (!ok) return false;
    out.y = incremental_ ? from.y + v : v;
  }
  return true;
}

bool ExcellonReader::Execute(const Command& c) {
  if (c.header) inHeader_ = true;
  if (c.headerEnd) inHeader_ = false;
  if (c.units) SetUnits(*c.units);
  if (c.incremental) incremental_ = *c.incremental;
  if (c.toolDown) toolDown_ = *c.toolDown;
  if (c.tool && !ChangeTool(c)) return false;
  if (c.motion) motion_ = *c.motion;
  if (c.zeroSet) {
    ZeroSet(c);
  } else if (c.repeats) {
    // R: the X and Y are the step between the repeated holes.
    if (!Repeat(c)) return false;
  } else if (c.x || c.y || (c.slot && (c.x2 || c.y2)) || ((c.i || c.j) && Arcs())) {
    // A slot or an arc may start, and an arc end, where the last command
    // left the tool. Positions end the header of a file that has no end
    // mark.
    inHeader_ = false;
    Point p;
    if (!Position(Ptr(c.x), Ptr(c.y), pos_, p)) return false;
    if (c.slot) {
      if (!Slot(c, p)) return false;
    } else if (motion_ == Motion::Drill) {
      if (!Hole(p)) return false;
    } else if (!Route(c, p)) {
      return false;
    }
  }
  if (c.end) {
    layer_.complete = true;
    done_ = true;
  }
  return !builder_.failed();
}

// G93 sets the machine's zero. CAD programs write it as G93X0Y0; another
// zero is not applied, since the board's other layers know nothing of it.
void ExcellonReader::ZeroSet(const Command& c) {
  const bool zero = (!c.x || c.x->value == 0) && (!c.y || c.y->value == 0);
  if (!zero && !zeroWarned_) {
    zeroWarned_ = true;
    builder_.Warn("zero set (G93) to a position other than 0,0 ignored; positions are read as written");
  }
}

bool ExcellonReader::ChangeTool(const Command& c) {
  const auto number = static_cast<uint32_t>(c.tool->value);
  if (c.toolSize) {
    const NumberText& s = *c.toolSize;
    // Sizes are written with a point; one without is whole units.
    const double size = (s.point ? PointValue(s) : static_cast<double>(s.value)) * unitMils_;
    tools_[number] = Tool{size};
    // A size in the header defines the tool; in the body (a tool table
    // there, or a file without a header) it also loads it.
    if (inHeader_) return true;
  }
  auto it = tools_.find(number);
  // T0101: tool 01 with its compensation index 01.
  if (it == tools_.end() && c.tool->digits == 4) it = tools_.find(number / 100);
  if (it != tools_.end()) {
    toolMils_ = it->second.diameterMils;
    toolSized_ = toolLoaded_ = true;
    return true;
  }
  toolSized_ = false;
  // T0 unloads the tool, unless the file gave tool 0 a size.
  toolLoaded_ = number != 0;
  if (toolLoaded_) {
    if (warnedTools_.empty()) warnedTools_.resize(kToolNumbers);
    if (number < kToolNumbers && !warnedTools_[number]) {
      warnedTools_[number] = true;
      builder_.Warn("tool T" + std::to_string(number) + " is used but never given a size; its holes are drawn " +
                    std::to_string(static_cast<int>(kUnsizedToolMils)) + " mil across");
    }
  }
  return true;
}

// R: the last hole drilled again `repeats` times, each moved by the
// command's X and Y.
bool ExcellonReader::Repeat(const Command& c) {
  const NumberText& r = *c.repeats;
  if (r.point || r.negative) return builder_.Fail(ReadErrorKind::Syntax, "bad repeat count R" + std::string(r.text));
  bool ok = true;
  Point step{0, 0};
  if (c.x) step.x = Mils(*c.x, ok);
  if (ok && c.y) step.y = Mils(*c.y, ok);
  if (!ok) return false;
  const uint64_t n = r.value;
  if (n == 0) return true;
  if (n > options_.maxObjects || n > UINT32_MAX)
    return builder_.Fail(ReadErrorKind::Limit, "a repeat of " + std::to_string(n) + " holes; more than " +
                                                   std::to_string(options_.maxObjects) +
                                                   " objects after step and repeat and macros (--max-objects)");
  const double width = ToolWidth(n);
  const Point start = pos_;
  if (n <= kDirectRepeats) {
    for (uint64_t k = 1; k <= n; ++k) {
      const double f = static_cast<double>(k);
      if (!builder_.Add(Disc{{start.x + f * step.x, start.y + f * step.y}, width}, Source::Drill, false)) return false;
    }
  } else {
    builder_.OpenBlock();
    builder_.Add(Disc{{start.x + step.x, start.y + step.y}, width}, Source::Drill, false);
    Placement placement;
    placement.block = builder_.CloseBlock();
    placement.nx = static_cast<uint32_t>(n);
    placement.stepX = step;
    if (!builder_.Place(placement)) return false;
  }
  const double f = static_cast<double>(n);
  pos_ = {start.x + f * step.x, start.y + f * step.y};
  return !builder_.failed();
}

// G85: a slot from the position to the far end, as wide as the tool.
bool ExcellonReader::Slot(const Command& c, Point start) {
  Point end;
  if (!Position(Ptr(c.x2), Ptr(c.y2), start, end)) return false;
  pos_ = end;
  return builder_.Add(RoundTrace{start, end, ToolWidth()}, Source::Drill, false);
}

// A move of the router: G00 travels, G01 cuts a straight slot, G02 and
// G03 an arc (clockwise, counter-clockwise) about I,J from the start or of
// radius A; cutting only while the tool is down.
bool ExcellonReader::Route(const Command& c, Point end) {
  const Point start = pos_;
  pos_ = end;
  if (motion_ == Motion::Move || !toolDown_) return true;
  if (motion_ == Motion::Line) return builder_.Add(RoundTrace{start, end, ToolWidth()}, Source::Drill, false);
  const bool ccw = motion_ == Motion::CounterClockwise;
  Point centre;
  if (c.i || c.j) {
    bool ok = true;
    centre = start;
    if (c.i) centre.x += Mils(*c.i, ok);
    if (ok && c.j) centre.y += Mils(*c.j, ok);
    if (!ok) return false;
  } else if (c.a) {
    bool ok = true;
    const double r = std::fabs(Mils(*c.a, ok));
    if (!ok) return false;
    if (!ArcCentre(start, end, r, ccw, centre)) {
      builder_.Skip("routed arcs with a radius shorter than half their chord");
      return true;
    }
  } else {
    builder_.Warn("arc without a centre (I, J) or radius (A); drawn straight");
    builder_.Approximate("routed arcs without a centre or radius, drawn straight");
    return builder_.Add(RoundTrace{start, end, ToolWidth()}, Source::Drill, false);
  }
  return builder_.Add(ArcShape(start, end, centre, ccw), Source::Drill, false);
}

// The centre of the shorter arc of radius r from a to b in the given
// turn: left of the chord for a counter-clockwise arc.
bool ExcellonReader::ArcCentre(Point a, Point b, double r, bool ccw, Point& centre) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double chord = std::hypot(dx, dy);
  if (chord == 0 || r * 2 < chord * (1 - 1e-9)) return false;
  const double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
  const double side = ccw ? 1 : -1;
  centre = {(a.x + b.x) / 2 - side * h * dy / chord, (a.y + b.y) / 2 + side * h * dx / chord};
  return true;
}

Arc ExcellonReader::ArcShape(Point start, Point end, Point centre, bool ccw) {
  constexpr double kDeg = 180 / kPi;
  const double a0 = std::atan2(start.y - centre.y, start.x - centre.x) * kDeg;
  const double a1 = std::atan2(end.y - centre.y, end.x - centre.x) * kDeg;
  double sweep = ccw ? a1 - a0 : a0 - a1;
  while (sweep <= 1e-9) sweep += 360;  // the same point: a full circle
  while (sweep > 360) sweep -= 360;
  return Arc{centre, std::hypot(start.x - centre.x, start.y - centre.y), a0, ccw ? sweep : -sweep, ToolWidth()};
}

void ExcellonReader::Finish() {
  if (unsized_ > 0) builder_.Approximate(kUnsizedKind, static_cast<int>(std::min<uint64_t>(unsized_, INT32_MAX)));
  SetRole();
}

// The role the file's own words give: its file function attribute, or
// the plating its tools are marked with.
void ExcellonReader::SetRole() {
  if (fileFunction_.role != Role::Unknown) {
    layer_.role = fileFunction_;
    return;
  }
  if (plated_ || nonPlated_) {
    LayerRole r;
    r.role = plated_ && nonPlated_ ? Role::Drill : plated_ ? Role::PlatedDrill : Role::NonPlatedDrill;
    r.reason = plated_ && nonPlated_ ? "comments ;TYPE=PLATED and ;TYPE=NON_PLATED (mixed plating)"
               : plated_             ? "comment ;TYPE=PLATED"
                                     : "comment ;TYPE=NON_PLATED";
    layer_.role = r;
  }
}

}  // namespace svga1024::board::excellon
