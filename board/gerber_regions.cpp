// The Gerber reader's regions (G36 to G37), its aperture blocks (%AB) and
// step and repeats (%SR), and what is closed at the end of the file.
#include <algorithm>

#include "board/gerber_reader.h"
#include "board/role.h"

namespace svga1024::board::gerber {

namespace {

// A whole number of at most `maxDigits` digits, nothing after it.
std::optional<int64_t> ParseWhole(std::string_view s, int maxDigits = 18) {
  s = Trim(s);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  int digits = 0;
  for (char c : s) {
    if (!IsDigit(c) || ++digits > maxDigits) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Regions

void GerberReader::StartRegion() {
  if (region_.open) return;
  region_ = Region{};
  region_.open = true;
  region_.clear = clear_;
}

// Makes room for `more` points of the contour, charged to the memory limit
// before the arrays grow (while the points move to larger arrays the old
// ones are held too), so that a region of any number of vertices stays
// bounded.
bool GerberReader::RegionRoom(size_t more) {
  std::vector<Point>& c = region_.contour;
  if (c.capacity() - c.size() >= more) [[likely]]
    return !b_.failed();
  auto bytes = [](size_t points) { return static_cast<int64_t>(points * sizeof(Point) + points / 8 + 8); };
  const size_t old = c.capacity();
  const size_t grown = std::max(c.size() + more, 2 * old);
  if (!b_.Charge(bytes(grown))) return false;
  c.reserve(grown);
  region_.onArc.reserve(grown);
  b_.Charge(-bytes(old));
  region_.charged += bytes(grown) - bytes(old);
  return !b_.failed();
}

void GerberReader::RegionVertex(Point toInches, Point offset) {
  const Affine& m = ObjectMap();
  const bool plain = PlainObjects();
  auto place = [&](Point mils) { return plain ? mils : Apply(m, mils); };
  if (!RegionRoom(2)) return;
  if (region_.contour.empty()) {
    region_.line = b_.line();
    region_.contour.push_back(place(Mils(current_)));
    region_.onArc.push_back(false);
  }
  const bool arc = interpolation_ != Interpolation::Linear && (offset.x != 0 || offset.y != 0);
  if (!arc) {
    region_.contour.push_back(place(Mils(toInches)));
    region_.onArc.push_back(false);
  } else {
    // The arc from its own start to its own end: straight edges join it to
    // the vertices before and after, which move to pixel corners while the
    // arc does not.
    const ArcGeometry g = ArcOf(current_, toInches, offset, interpolation_ == Interpolation::CounterClockwise);
    // An arc gives at most the points of its full circle, and its ends.
    if (!RegionRoom(static_cast<size_t>(CircleSegments(g.radius * kMilsPerInch)) + 2)) return;
    const size_t first = region_.contour.size();
    AppendArcPoints(region_.contour, Mils(g.c), g.radius * kMilsPerInch, g.startDeg, g.sweepDeg);
    for (size_t k = first; k < region_.contour.size(); ++k) region_.contour[k] = place(region_.contour[k]);
    region_.onArc.insert(region_.onArc.end(), region_.contour.size() - first, true);
  }
}

// The contour drawn so far becomes a region object; fewer than three
// points make none.
void GerberReader::CloseContour() {
  // The points become the object's, which the builder charges for.
  b_.Charge(-region_.charged);
  region_.charged = 0;
  if (region_.contour.size() >= 3) {
    Area area;
    area.evenOdd = true;
    area.onCorners = true;
    area.contours.push_back(std::move(region_.contour));
    area.onArc.push_back(std::move(region_.onArc));
    const uint32_t line = b_.line();
    b_.SetLine(region_.line);
    ReserveOnce();
    objectsDrawn_ = true;
    b_.Add(std::move(area), Source::Region, region_.clear);
    b_.SetLine(line);
  }
  region_.contour.clear();
  region_.onArc.clear();
}

void GerberReader::EndRegion() {
  if (!region_.open) return;
  CloseContour();
  region_ = Region{};
}
// ---------------------------------------------------------------------------
// Aperture blocks and step and repeats

// %ABDnn opens a block; %AB closes the innermost one, which becomes
// aperture Dnn.
bool GerberReader::ApertureBlock(std::string_view p) {
  if (p.empty()) {
    if (blocks_.empty()) {
      b_.Warn("%AB closes no open block");
      return true;
    }
    if (region_.open) EndRegion();
    if (repeatOpen_ && repeatDepth_ == blocks_.size()) CloseStepAndRepeat();
    const OpenApertureBlock open = blocks_.back();
    blocks_.pop_back();
    Aperture ap;
    ap.kind = ApertureKind::Block;
    ap.block = b_.CloseBlock();
    apertures_[open.number] = std::move(ap);
    if (selected_ == open.number) SelectAperture(open.number);
    return true;
  }
  if (p[0] != 'D') return Fail("a bad aperture block %AB" + std::string(p));
  const std::optional<int64_t> number = ParseWhole(p.substr(1), 10);
  if (!number || *number < 10 || *number > kMaxApertureNumber)
    return Fail("a bad aperture block number %AB" + std::string(p));
  if (static_cast<int>(blocks_.size()) >= kMaxBlockDepth)
    return b_.Fail(ReadErrorKind::Limit,
                   "aperture blocks nested deeper than " + std::to_string(kMaxBlockDepth) + " (%AB)");
  if (region_.open) EndRegion();
  blocks_.push_back({static_cast<int32_t>(*number), b_.line()});
  b_.OpenBlock();
  return true;
}

// %SRXnYmIaJb opens a step and repeat of n x m copies, a and b apart; %SR
// (or one of 1 x 1) closes the open one.
bool GerberReader::StepAndRepeat(std::string_view p) {
  if (region_.open) EndRegion();
  CloseStepAndRepeat();
  if (b_.failed()) return false;
  uint64_t nx = 1, ny = 1;
  double dx = 0, dy = 0;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i++];
    size_t end = i;
    while (end < p.size() && !(p[end] >= 'A' && p[end] <= 'Z')) ++end;
    const std::string_view value = p.substr(i, end - i);
    i = end;
    if (c == 'X' || c == 'Y') {
      const std::optional<int64_t> n = ParseWhole(value, 12);
      if (!n) return Fail("a bad repeat count in %SR" + std::string(p));
      if (*n < 1 || static_cast<uint64_t>(*n) > kMaxRepeatCount)
        return b_.Fail(ReadErrorKind::Limit, "a step and repeat count of " + std::to_string(*n) + " (%SR" +
                                                 std::string(p) + "); counts run from 1 to " +
                                                 std::to_string(kMaxRepeatCount));
      (c == 'X' ? nx : ny) = static_cast<uint64_t>(*n);
    } else if (c == 'I' || c == 'J') {
      const std::optional<double> v = ParseDecimal(value);
      if (!v) return Fail("a bad step in %SR" + std::string(p));
      (c == 'I' ? dx : dy) = metric_ ? *v / kMmPerInch : *v;
    } else {
      return Fail("a bad step and repeat %SR" + std::string(p));
    }
  }
  if (nx == 1 && ny == 1) return true;
  // The copies step in the file's coordinates: mapped, the steps turn with
  // the image.
  const Affine& m = ObjectMap();
  Placement sr;
  sr.nx = static_cast<uint32_t>(nx);
  sr.ny = static_cast<uint32_t>(ny);
  const Point sx = Mils({dx, 0}), sy = Mils({0, dy});
  sr.stepX = {m.xx * sx.x + m.xy * sx.y, m.yx * sx.x + m.yy * sx.y};
  sr.stepY = {m.xx * sy.x + m.xy * sy.y, m.yx * sy.x + m.yy * sy.y};
  repeat_ = sr;
  repeatOpen_ = true;
  repeatDepth_ = blocks_.size();
  // Inside an aperture block the copies land where the block's flashes
  // put them: nothing to check yet.
  const Extent reach = OffsetReach(sr);
  b_.OpenBlock(blocks_.empty() ? &reach : nullptr);
  return true;
}

void GerberReader::CloseStepAndRepeat() {
  if (!repeatOpen_) return;
  if (blocks_.size() != repeatDepth_) {
    b_.Warn("a step and repeat cannot close inside an aperture block opened after it");
    return;
  }
  repeatOpen_ = false;
  if (region_.open) EndRegion();
  repeat_.block = b_.CloseBlock();
  b_.Place(repeat_);
}
// The end of the file (M02, or the last byte): what is open is closed and
// drawn, blocks never closed are not.
void GerberReader::EndOfFile() {
  EndRegion();
  if (b_.failed()) return;
  if (!blocks_.empty()) {
    b_.SetLine(blocks_.back().line);
    b_.Warn("an aperture block (%AB) never closed is not drawn");
    while (!blocks_.empty()) {
      if (repeatOpen_ && repeatDepth_ == blocks_.size()) CloseStepAndRepeat();
      b_.CloseBlock();
      blocks_.pop_back();
    }
  }
  CloseStepAndRepeat();
}

}  // namespace svga1024::board::gerber
