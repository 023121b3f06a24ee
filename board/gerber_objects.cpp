// The Gerber reader's objects: draws, arcs and flashes of standard, macro
// and block apertures, each made in mils and handed to the builder.
#include <algorithm>

#include "board/gerber_reader.h"
#include "board/role.h"

namespace svga1024::board::gerber {

namespace {

double Degrees(double radians) { return radians * 180 / kPi; }

// The angle of (x, y) in degrees, in [0, 360).
double AngleOf(double x, double y) {
  const double a = Degrees(std::atan2(y, x));
  return a < 0 ? a + 360 : a + 0.0;  // + 0.0: no -0
}

void Translate(Shape& shape, Point d) {
  if (d.x == 0 && d.y == 0) return;
  auto move = [&](Point& p) { p = Add(p, d); };
  std::visit(
      [&](auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoundTrace>) {
          move(s.a);
          move(s.b);
        } else if constexpr (std::is_same_v<T, Box>) {
          move(s.lo);
          move(s.hi);
        } else if constexpr (std::is_same_v<T, Area>) {
          for (auto& c : s.contours)
            for (Point& p : c) move(p);
        } else {
          move(s.c);
        }
      },
      shape);
}

// The shape under a map: a move alone shifts it, anything else maps it.
Shape Mapped(Shape shape, const Affine& m) {
  if (m.Identity()) return shape;
  if (m.Linear()) {
    Translate(shape, {m.dx, m.dy});
    return shape;
  }
  return Transform(shape, m);
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects

Aperture* GerberReader::CurrentAperture() {
  if (aperture_ != nullptr && aperture_->kind != ApertureKind::Broken) [[likely]]
    return aperture_;
  if (aperture_ != nullptr) {
    const uint32_t use = b_.line();
    b_.SetLine(aperture_->line);
    Fail("aperture D" + std::to_string(selected_) + " (used at line " + std::to_string(use) + ") " + aperture_->fault);
    return nullptr;
  }
  if (aperture_ != nullptr) return aperture_;
  if (selected_ >= 0) Fail("aperture D" + std::to_string(selected_) + " is used but never defined");
  return nullptr;
}

// Room for the layer's own objects, made once, at the first of them:
// draws and flashes take some 16 bytes or more of a file each.
void GerberReader::ReserveOnce() {
  if (reserved_ || !blocks_.empty() || repeatOpen_) return;
  reserved_ = true;
  b_.Reserve(std::min<size_t>(s_.size() / 16, size_t{1} << 18));
}

// A draw with a round aperture, the commonest object, through the
// builder's own path for it where no map applies.
void GerberReader::EmitTrace(const RoundTrace& trace) {
  if (!PlainObjects()) return Emit(trace, Source::Draw);
  ReserveOnce();
  objectsDrawn_ = true;
  b_.Add(trace, Source::Draw, clear_);
}

void GerberReader::Emit(Shape&& shape, Source source) {
  ReserveOnce();
  objectsDrawn_ = true;
  if (PlainObjects()) {
    b_.Add(std::move(shape), source, clear_);
  } else {
    b_.Add(Mapped(std::move(shape), ObjectMap()), source, clear_);
  }
}

// The outline of a standard aperture around its origin, under the aperture
// transforms (for draws with a turned, mirrored or scaled aperture).
std::vector<Point> GerberReader::ApertureOutline(const Aperture& ap) const {
  std::vector<Point> outline;
  switch (ap.kind) {
    case ApertureKind::Rectangle:
      outline = RectContour({-ap.p[0] / 2, -ap.p[1] / 2}, {ap.p[0] / 2, ap.p[1] / 2});
      break;
    case ApertureKind::Obround: outline = ObroundContour({0, 0}, ap.p[0], ap.p[1]); break;
    case ApertureKind::Polygon:
      outline = RegularPolygonContour({0, 0}, ap.p[0], static_cast<int>(ap.p[1]), ap.p[2]);
      break;
    default: break;
  }
  for (Point& q : outline) q = Apply(apertureMap_, q);
  return outline;
}

void GerberReader::Draw(Point fromInches, Point toInches) {
  Aperture* found = CurrentAperture();
  if (found == nullptr) {
    if (!b_.failed()) b_.Skip("draws without an aperture");
    return;
  }
  Aperture& ap = *found;
  const Point a = Mils(fromInches), b = Mils(toInches);
  const bool plain = plainAperture_;
  switch (ap.kind) {
    case ApertureKind::Circle: EmitTrace(RoundTrace{a, b, ap.p[0] * (plain ? 1 : std::fabs(apertureScale_))}); return;
    case ApertureKind::Rectangle: {
      if (!plain) break;
      const double w = ap.p[0], h = ap.p[1];
      if (a.x == b.x || a.y == b.y) {
        Emit(Box{{std::min(a.x, b.x) - w / 2, std::min(a.y, b.y) - h / 2},
                 {std::max(a.x, b.x) + w / 2, std::max(a.y, b.y) + h / 2}},
             Source::Draw);
      } else {
        Emit(Area{{SweptRectContour(a, b, w, h)}}, Source::Draw);
      }
      return;
    }
    case ApertureKind::Obround:
      if (!plain) break;
      Emit(SweptObround(a, b, ap.p[0], ap.p[1]), Source::Draw);
      return;
    case ApertureKind::Polygon: {
      if (!plain) break;
      if (!(ap.p[1] >= 3 && ap.p[1] <= 1000)) {
        b_.Skip("polygon apertures with fewer than 3 or more than 1000 sides");
        return;
      }
      const std::vector<Point> outline = RegularPolygonContour({0, 0}, ap.p[0], static_cast<int>(ap.p[1]), ap.p[2]);
      Emit(Area{{SweptContour(outline, a, b)}}, Source::Draw);
      return;
    }
    case ApertureKind::Macro:
      // A macro aperture has no defined sweep; a round band of its smaller
      // size is the nearest form.
      if (!ExpandMacro(ap)) return;
      b_.Approximate("draws with a macro aperture, drawn round");
      Emit(RoundTrace{a, b, ap.drawWidth * (plain ? 1 : std::fabs(apertureScale_))}, Source::Draw);
      return;
    case ApertureKind::Block: b_.Skip("draws with an aperture block"); return;
    case ApertureKind::Broken: return;
  }
  // A turned, mirrored or scaled aperture: the hull of its outline at both
  // ends.
  if (ap.kind == ApertureKind::Polygon && !(ap.p[1] >= 3 && ap.p[1] <= 1000)) {
    b_.Skip("polygon apertures with fewer than 3 or more than 1000 sides");
    return;
  }
  const std::vector<Point> outline = ApertureOutline(ap);
  if (a.x == b.x && a.y == b.y) {
    std::vector<Point> at = outline;
    for (Point& q : at) q = Add(q, a);
    Orient(at, true);
    Emit(Area{{std::move(at)}}, Source::Draw);
    return;
  }
  Emit(Area{{SweptContour(outline, a, b)}}, Source::Draw);
}

GerberReader::ArcGeometry GerberReader::ArcOf(Point from, Point to, Point offset, bool ccw) const {
  // The sweep from `from` to `to` about c in the arc's direction: (0, 360]
  // either way, a full turn when they meet (multi-quadrant), none when they
  // meet in single-quadrant mode.
  // The start is seen from the centre at -offset, exactly as written.
  auto sweepAbout = [&](Point rel, bool full) {
    ArcGeometry g;
    g.c = {from.x + rel.x, from.y + rel.y};
    const Point c = g.c;
    g.radius = std::hypot(rel.x, rel.y);
    g.startDeg = AngleOf(-rel.x, -rel.y);
    const double endDeg = AngleOf(to.x - c.x, to.y - c.y);
    double sweep = ccw ? endDeg - g.startDeg : g.startDeg - endDeg;
    if (from.x == to.x && from.y == to.y) {
      sweep = full ? 360 : 0;
    } else if (sweep <= 0) {
      sweep += 360;
    }
    g.sweepDeg = ccw ? sweep : -sweep;
    return g;
  };
  if (multiQuadrant_) return sweepAbout(offset, true);
  // A single-quadrant arc clockwise from 0 degrees starts at 360, as the
  // peer gives it: start and end then lie in order within one turn.
  // Single quadrant: the offsets carry no signs. Of the four centres, the
  // one whose arc turns at most 90 degrees and meets the end point best.
  const double i = std::fabs(offset.x), j = std::fabs(offset.y);
  ArcGeometry best;
  double bestMiss = INFINITY;
  bool bestFits = false;
  for (const Point sign : {Point{1, 1}, Point{-1, 1}, Point{1, -1}, Point{-1, -1}}) {
    const ArcGeometry g = sweepAbout({sign.x * i, sign.y * j}, false);
    const bool fits = std::fabs(g.sweepDeg) <= 90 + 1e-9;
    const double miss = std::fabs(std::hypot(to.x - g.c.x, to.y - g.c.y) - g.radius);
    if ((fits && !bestFits) || (fits == bestFits && miss < bestMiss)) {
      best = g;
      bestMiss = miss;
      bestFits = fits;
    }
  }
  if (!ccw && best.startDeg == 0 && best.sweepDeg < 0) best.startDeg = 360;
  // Where the end lies off the start's circle, the radius is that of the
  // end nearer the horizontal through the centre, as the peer takes it.
  const double rs = best.radius, re = std::hypot(to.x - best.c.x, to.y - best.c.y);
  if (re > 0 && rs > 0 && std::fabs(to.y - best.c.y) / re < std::fabs(from.y - best.c.y) / rs) best.radius = re;
  return best;
}

void GerberReader::DrawArc(Point fromInches, Point toInches, Point offset, bool ccw) {
  const ArcGeometry g = ArcOf(fromInches, toInches, offset, ccw);
  if (g.radius == 0) {
    // No radius: the straight draw the peer makes of it.
    Draw(fromInches, toInches);
    return;
  }
  Aperture* found = CurrentAperture();
  if (found == nullptr) {
    if (!b_.failed()) b_.Skip("draws without an aperture");
    return;
  }
  Aperture& ap = *found;
  if (ap.kind == ApertureKind::Block) {
    b_.Skip("draws with an aperture block");
    return;
  }
  double width = ap.p[0];
  if (ap.kind == ApertureKind::Macro) {
    if (!ExpandMacro(ap)) return;
    width = ap.drawWidth;
  }
  if (ap.kind != ApertureKind::Circle) b_.Approximate("arcs with a non-round aperture, drawn round");
  if (!plainAperture_) width *= std::fabs(apertureScale_);
  Emit(Arc{Mils(g.c), g.radius * kMilsPerInch, g.startDeg, g.sweepDeg, width}, Source::Arc);
}

// A standard aperture flashed at c (mils).
Shape GerberReader::StandardFlash(const Aperture& ap, Point c) const {
  const std::array<double, 5>& p = ap.p;
  switch (ap.kind) {
    case ApertureKind::Circle: {
      const double d = p[0], hx = p[1], hy = p[2];
      if (hy > 0) {
        Area area{{CircleContour(c, d / 2)}};
        AddHole(area, c, hx, hy);
        return area;
      }
      if (hx > 0) return Ring{c, d, hx};
      return Disc{c, d};
    }
    case ApertureKind::Rectangle:
    case ApertureKind::Obround: {
      const double w = p[0], h = p[1], hx = p[2], hy = p[3];
      const bool rect = ap.kind == ApertureKind::Rectangle;
      if (hx > 0 || hy > 0) {
        Area area{
            {rect ? RectContour({c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}) : ObroundContour(c, w, h)}};
        Orient(area.contours[0], true);
        AddHole(area, c, hx, hy);
        return area;
      }
      if (rect) return Box{{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}};
      return Obround{c, w, h};
    }
    default: {
      Area area;
      std::vector<Point> outline = RegularPolygonContour(c, p[0], static_cast<int>(p[1]), p[2]);
      Orient(outline, true);
      area.contours.push_back(std::move(outline));
      AddHole(area, c, p[3], p[4]);
      return area;
    }
  }
}

void GerberReader::Flash(Point atInches) {
  Aperture* found = CurrentAperture();
  if (found == nullptr) {
    if (!b_.failed()) b_.Skip("flashes without an aperture");
    return;
  }
  Aperture& ap = *found;
  const Point c = Mils(atInches);
  switch (ap.kind) {
    case ApertureKind::Macro: FlashMacro(ap, c); return;
    case ApertureKind::Block: {
      // The block's origin at the flash, under the aperture transforms and
      // then the image's.
      Placement pl;
      pl.block = ap.block;
      pl.map = ObjectMap().After(Affine{1, 0, 0, 1, c.x, c.y}.After(apertureMap_));
      objectsDrawn_ = true;
      b_.Place(pl, clear_);
      return;
    }
    case ApertureKind::Polygon:
      if (!(ap.p[1] >= 3 && ap.p[1] <= 1000)) {
        b_.Skip("polygon apertures with fewer than 3 or more than 1000 sides");
        return;
      }
      break;
    default: break;
  }
  if (ap.kind == ApertureKind::Circle && ap.p[1] <= 0 && ap.p[2] <= 0 && plainAperture_ && PlainObjects()) {
    // The commonest flash, a round pad, by the builder's quicker way.
    ReserveOnce();
    objectsDrawn_ = true;
    b_.Add(Disc{c, ap.p[0]}, Source::Flash, clear_);
  } else if (plainAperture_) {
    Emit(StandardFlash(ap, c), Source::Flash);
  } else {
    Emit(Transform(StandardFlash(ap, {0, 0}), Affine{1, 0, 0, 1, c.x, c.y}.After(apertureMap_)), Source::Flash);
  }
}

// The macro's primitives for this aperture, once.
bool GerberReader::ExpandMacro(Aperture& ap) {
  if (ap.expanded) return true;
  ap.expanded = true;
  std::string error;
  if (!ap.macro->Expand(ap.modifiers, ap.milsPerUnit, ap.parts, ap.partsSkipped, error)) return Fail(error);
  uint64_t bytes = 0;
  Extent e;
  for (const LayerBuilder::Piece& part : ap.parts) {
    bytes += sizeof(Object) + ShapeBytes(part.shape);
    if (!part.hole) e.Add(ShapeExtent(part.shape));
  }
  if (!b_.Charge(static_cast<int64_t>(bytes))) return false;
  ap.drawWidth = e.Empty() ? 0 : std::min(e.xMax - e.xMin, e.yMax - e.yMin);
  return true;
}

// Macros of more primitives than this are placed, not copied, at each flash:
// a placement takes about the room of one object.
constexpr size_t kPlacedMacroParts = 8;

bool GerberReader::FlashMacro(Aperture& ap, Point c) {
  if (!ExpandMacro(ap)) return false;
  for (const auto& [kind, n] : ap.partsSkipped) b_.Skip(kind, n);
  if (ap.parts.empty()) {
    if (ap.partsSkipped.empty()) b_.Skip("macro apertures without primitives");
    return true;
  }
  Affine m = Affine{1, 0, 0, 1, c.x, c.y}.After(apertureMap_);
  m = ObjectMap().After(m);
  objectsDrawn_ = true;
  if (ap.parts.size() > kPlacedMacroParts) {
    // The primitives are kept once and each flash is a placement of them,
    // so that memory grows by a placement a flash, and the flashes'
    // primitives are counted against --max-objects as they are placed.
    if (ap.macroBlock < 0) {
      b_.OpenBlock();
      b_.AddGroup(ap.parts, Source::Macro, false);
      ap.macroBlock = b_.CloseBlock();
      if (b_.failed()) return false;
    }
    Placement pl;
    pl.block = static_cast<uint32_t>(ap.macroBlock);
    pl.map = m;
    return b_.Place(pl, clear_);
  }
  std::vector<LayerBuilder::Piece> parts;
  parts.reserve(ap.parts.size());
  for (const LayerBuilder::Piece& part : ap.parts) parts.push_back({Mapped(part.shape, m), part.hole});
  ReserveOnce();
  objectsDrawn_ = true;
  return b_.AddGroup(std::move(parts), Source::Macro, clear_);
}

}  // namespace svga1024::board::gerber
