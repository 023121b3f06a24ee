#include "board/planner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "board/geometry.h"
#include "board/placed.h"

namespace svga1024::board {

namespace {

constexpr int16_t kFlatEnds = 1;
constexpr int16_t kRoundEnds = 2;
// Ray length for the thick arcs' direction points: long enough that the
// rounding of a direction moves a corner by far less than a unit.
constexpr double kRayLength = 16000;
constexpr const char* kSharedClearKind =
    "clear objects on a plane shared with an earlier layer whose own clears reach there (they clear its pixels too)";

int16_t Saturate(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                   std::numeric_limits<int16_t>::max()));
}
// A whole number within [lo, hi] for any double, NaN giving lo.
int ClampedInt(double v, double lo, double hi) {
  return static_cast<int>(v >= lo ? std::min(v, hi) : lo);
}
// A world word that may wrap on purpose: the driver takes differences of
// such words in 16 bits, which gives back the intended offset.
int16_t Wrap(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// The columns (or rows) a clip window may hold at a scale, the table's
// count: a window spans at most that many times the scale in world units.
int64_t BandCells(int32_t scale) { return scale <= 31 ? 1024 : 32767 / scale; }

// A run of screen columns (or rows) drawn through one clip window: the
// cells first..last, whose world units lo..hi lie in the 16-bit world.
struct Band {
  int first = 0, last = 0;
  int64_t lo = 0, hi = 0;
};

// The screen's `cells` columns (or rows), the first starting at world unit
// `base`, cut into the fewest clip windows the table can map, leaving out
// what lies beyond the 16-bit world. A cell cut by the world's lower edge
// is a window of its own: its window starts at the edge, not at the cell's
// own start, and every point in it still maps to that one cell.
std::vector<Band> Bands(int64_t base, int cells, int32_t scale) {
  constexpr int64_t kLo = std::numeric_limits<int16_t>::min(), kHi = std::numeric_limits<int16_t>::max();
  const int64_t s = scale, per = BandCells(scale);
  std::vector<Band> bands;
  int c = 0;
  while (c < cells && base + int64_t{c} * s + s - 1 < kLo) ++c;
  while (c < cells && base + int64_t{c} * s <= kHi) {
    const int64_t lo = base + int64_t{c} * s;
    const int last = lo < kLo ? c : static_cast<int>(std::min<int64_t>(cells - 1, c + per - 1));
    bands.push_back({c, last, std::max(lo, kLo), std::min(base + int64_t{last} * s + s - 1, kHi)});
    c = last + 1;
  }
  return bands;
}

// Whether two extents come within `margin` of each other.
bool Near(const Extent& a, const Extent& b, double margin) {
  return !a.Empty() && !b.Empty() && a.xMax >= b.xMin - margin && a.xMin <= b.xMax + margin &&
         a.yMax >= b.yMin - margin && a.yMin <= b.yMax + margin;
}

// Adds one to a count, which stops at the largest int: a layer made by hand
// may place more copies than any count holds.
void Bump(int& n, int64_t by = 1) {
  n = static_cast<int>(std::min<int64_t>(int64_t{n} + by, std::numeric_limits<int>::max()));
}

class Planner {
  // A layer drawn before, for redrawing on a shared plane. Its clear units
  // are surveyed when a clear on its plane first needs them.
  struct Drawn {
    const Layer* layer = nullptr;
    bool surveyed = false;
    struct Clear {
      uint64_t ordinal = 0;
      Extent extent;
    };
    std::vector<Clear> clears;  // in drawing order
  };

 public:
  Planner(const PlanOptions& options, Plan& plan) : o_(options), v_(options.view), plan_(plan) {
    const int64_t s = v_.scale;
    clipYMin_ = -(int64_t{v_.y0} + kScreenRows * s) + 1;
    // The screen through clip windows side by side: one unless the scale's
    // table cannot map the whole screen in one, or the view reaches past
    // the world's edge.
    for (const Band& row : Bands(clipYMin_, kScreenRows, v_.scale))
      for (const Band& col : Bands(v_.x0, kScreenColumns, v_.scale)) windows_.push_back({col, row});
  }

  // The number of clip windows the screen is drawn through.
  size_t Windows() const { return windows_.size(); }

  void Open() {
    Emit(Op::OpenDisplay, {Saturate(v_.scale)});
    if (!windows_.empty()) SelectWindow(0);
    Emit(Op::SetScale, {Saturate(v_.scale)});
  }

  // Draws the layer drawn `index`th, in the colour of place `place` in the
  // list (the same place unless the list is drawn last first; either way
  // the layers on one plane are those whose places differ by a multiple of
  // four, and so are their drawing indices), through every clip window in
  // turn: the windows share no pixel, so each pixel sees the layer's calls
  // in the layer's own order.
  void DrawLayer(const Layer& layer, int index, int place, int layerCount, LayerReport& report) {
    const size_t before = plan_.size();
    for (size_t w = 0; w < windows_.size(); ++w) DrawLayerIn(layer, index, place, layerCount, report, w);
    report.calls = static_cast<int>(plan_.size() - before);
    drawn_.push_back({&layer, false, {}});
  }

  void DrawLayerIn(const Layer& layer, int index, int place, int layerCount, LayerReport& report, size_t window) {
    if (window != current_) SelectWindow(window);
    const bool first = window == 0;
    layerReport_ = &report;
    report_ = &report;
    report.color = kLayerColors[static_cast<size_t>(place) % kLayerColors.size()];
    sharedPlane_ = layerCount > static_cast<int>(kLayerColors.size());
    index_ = index;
    if (first)
      for (const auto& [kind, n] : layer.approximated) report.Approximate(kind, n);
    Emit(Op::SetColor, {static_cast<int16_t>(report.color)});
    if (layer.negative && !o_.draft) {
      // A negative image: dark everywhere, its objects the other way.
      const Window& win = windows_[window];
      Emit(Op::FillRect, {Saturate(win.x.lo), Saturate(win.y.lo), Saturate(win.x.hi), Saturate(win.y.hi)});
    }
    LayerWalk walk(layer);
    walk.Walk([&](PlacedUnit& unit) {
      DrawUnit(unit, layer.negative, first ? report : scratch_);
      return true;
    });
    FlushClears();
    FlushDots();
    if (first) Bump(report.cropped, static_cast<int64_t>(std::min<uint64_t>(walk.cropped(), INT32_MAX)));
  }

  // One unit: a macro flash with exposure-off primitives is drawn whole;
  // any other unit object by object.
  void DrawUnit(PlacedUnit& unit, bool negative, LayerReport& report) {
    const Object& head = unit.object(0);
    if (static_cast<size_t>(head.source) < report.objects.size()) Bump(report.objects[static_cast<size_t>(head.source)]);
    if (o_.draft) {
      DraftUnit(unit, negative, report);
      return;
    }
    if (unit.holes()) {
      DrawWithHoles(unit, head.clear != negative, report);
      return;
    }
    for (size_t k = 0; k < unit.size(); ++k) {
      const Object& obj = unit.object(k);
      const Shape& shape = unit.shape(k);
      const Extent e = ShapeExtent(shape);
      if (!InView(e)) {
        Bump(report.outside);
        continue;
      }
      if (!CountHere(e)) continue;
      const bool clear = obj.clear != negative;
      if (clear) {
        Bump(report_->clears);
        pendingClears_.push_back(ToArea(shape));
        AddPixelIfSmall(ShapeExtent(shape));
        continue;
      }
      FlushClears();
      source_ = obj.source;
      DrawDark(shape);
    }
  }

  // Draft: every object of the unit as its outline or centre line, dark
  // or clear alike, so that nothing covers what lies under it.
  void DraftUnit(PlacedUnit& unit, bool negative, LayerReport& report) {
    for (size_t k = 0; k < unit.size(); ++k) {
      const Shape& shape = unit.shape(k);
      if (!InView(ShapeExtent(shape))) {
        Bump(report.outside);
        continue;
      }
      if (unit.object(k).clear != negative) Bump(report.clears);
      std::visit([&](const auto& s) { DraftShape(s); }, shape);
    }
  }

  // The primitives of one macro flash, each adding its pixels or (exposure
  // off) taking them from the ones before it: the host's rows.
  void DrawWithHoles(PlacedUnit& unit, bool clear, LayerReport& report) {
    const Extent e = unit.extent();
    if (!InView(e)) {
      Bump(report.outside);
      return;
    }
    if (!CountHere(e)) return;
    FlushClears();
    std::vector<SpanRect> rects = CompositeRows(unit);
    if (rects.empty()) rects = CentreOf(e);
    FillSpans(rects);
    if (clear) {
      Bump(report_->clears);
      Emit(Op::SetXorMode, {});
      FillSpans(rects);
      Emit(Op::SetNormalMode, {});
      if (sharedPlane_ && !RestoreSharedPlane(e))
        report_->Approximate(kSharedClearKind);
    }
  }

  // The grid and the label, through each clip window.
  void DrawExtras() {
    for (size_t w = 0; w < windows_.size(); ++w) {
      if (w != current_) SelectWindow(w);
      DrawExtrasIn(windows_[w]);
    }
  }

 private:
  // One clip window: its columns and its rows.
  struct Window {
    Band x, y;
  };

  void SelectWindow(size_t w) {
    const Window& win = windows_[w];
    Emit(Op::SetClipWindow, {Saturate(win.x.lo), Saturate(win.y.lo), Saturate(win.x.hi), Saturate(win.y.hi)});
    Emit(Op::SetOrigin, {Saturate(win.x.first), Saturate(win.y.first)});
    current_ = w;
  }

  // Whether an extent (board units) comes near a clip window's pixels.
  bool InWindow(const Extent& e, const Window& win) const {
    const double margin = 2.0 * v_.scale;
    return !e.Empty() && e.xMax >= double(win.x.lo) - margin && e.xMin <= double(win.x.hi) + margin &&
           -e.yMin >= double(win.y.lo) - margin && -e.yMax <= double(win.y.hi) + margin;
  }

  // Whether an object in the view is drawn in the current clip window; its
  // counts go to the layer's report in the first window it is drawn in and
  // nowhere in the others.
  bool CountHere(const Extent& e) {
    if (!InWindow(e, windows_[current_])) return false;
    size_t first = 0;
    while (first < current_ && !InWindow(e, windows_[first])) ++first;
    report_ = first == current_ ? layerReport_ : &scratch_;
    return true;
  }

  void DrawExtrasIn(const Window& win) {
    if (o_.gridMils > 0) {
      Emit(Op::SetColor, {15});
      const int64_t n = std::min<int64_t>(o_.gridMils, 32767);
      // The grid's dots on whole multiples of the spacing in world units,
      // whichever window they fall in.
      const auto offX = static_cast<int16_t>(((-win.x.lo) % n + n) % n);
      const auto offY = static_cast<int16_t>(((-win.y.lo) % n + n) % n);
      Emit(Op::DrawGridOffset, {Saturate(n), offX, offY});
    }
    if (!o_.label.empty()) {
      Emit(Op::SetColor, {15});
      const int64_t s = v_.scale;
      // Stroke text 14 pixels high on a baseline 8 pixels above the bottom.
      Emit(Op::MoveTo, {Saturate(int64_t{v_.x0} + 8 * s), Saturate(-int64_t{v_.y0} - 8 * s)});
      Call c;
      c.op = Op::DrawStrokeText;
      c.w = {0, 0, Saturate(2 * s)};
      c.text = o_.label.substr(0, 255);
      plan_.push_back(std::move(c));
    }
  }

  void Emit(Op op, std::initializer_list<int16_t> words) {
    // Dark dots commute with the layer's other dark pixels, not with a
    // change of colour or an XOR pass.
    if (op == Op::SetXorMode || op == Op::SetColor) FlushDots();
    Call c;
    c.op = op;
    std::copy(words.begin(), words.end(), c.w.begin());
    plan_.push_back(std::move(c));
  }

  int16_t Wx(double x) const { return Saturate(std::llround(x)); }
  int16_t Wy(double y) const { return Saturate(-std::llround(y)); }
  int16_t ColumnX(int c) const { return Saturate(int64_t{v_.x0} + int64_t{c} * v_.scale); }
  int16_t RowY(int r) const { return Saturate(clipYMin_ + int64_t{r} * v_.scale); }

  bool InView(const Extent& e) const {
    const double margin = 2.0 * v_.scale;
    const double x1 = v_.x0 + double{kScreenColumns} * v_.scale, y1 = v_.y0 + double{kScreenRows} * v_.scale;
    return !e.Empty() && e.xMax >= v_.x0 - margin && e.xMin <= x1 + margin && e.yMax >= v_.y0 - margin &&
           e.yMin <= y1 + margin;
  }

  // The radius that gives a filled circle of this diameter: the driver's
  // disc is 2 R + 1 pixels across, R = r / scale rounded, so r is half a
  // pixel less than the pad's radius.
  uint16_t DiscRadius(double diameter) const {
    return static_cast<uint16_t>(std::max<int64_t>(1, std::llround((diameter - v_.scale) / 2)));
  }

  void FillSpans(const std::vector<SpanRect>& rects) {
    for (const SpanRect& r : rects)
      Emit(Op::FillRect, {ColumnX(r.c0), RowY(r.r0), ColumnX(r.c1), RowY(r.r1)});
  }

  // An area that covers no pixel centre still shows: see ThinBox.
  void FillArea(const Area& area) {
    const std::vector<SpanRect> rects = ScanArea(area, v_);
    if (!rects.empty()) {
      FillSpans(rects);
      return;
    }
    const Extent e = ShapeExtent(area);
    if (!e.Empty()) ThinBox({e.xMin, e.yMin}, {e.xMax, e.yMax}, ScanBox({e.xMin, e.yMin}, {e.xMax, e.yMax}, v_));
  }

  // The pixel whose square holds a point: (column, row). A point a
  // millionth of a pixel below a pixel edge is taken as on it: inches and
  // millimetres come within rounding of whole mils, and flashes at a pitch
  // of one pixel must land one a pixel.
  std::pair<int, int> PixelAt(Point p) const {
    constexpr double kFar = 1 << 20;
    constexpr double kSlack = 1e-6;
    const int col = ClampedInt(std::floor((p.x - v_.x0) / v_.scale + kSlack), -kFar, kFar);
    const int row = kScreenRows - 1 - ClampedInt(std::floor((p.y - v_.y0) / v_.scale + kSlack), -kFar, kFar);
    return {col, row};
  }

  // A box whose pixel rectangle r may be empty in one direction or both:
  // an empty direction becomes the one pixel row or column through the
  // box's middle, so a pad narrower than a pixel shows its one-pixel path
  // and one smaller than a pixel its middle pixel. Over two pixels across
  // in both directions the box is no thin pad: an outline that covers no
  // pixel centre there is empty under its fill rule (or a slanted sliver),
  // and nothing is added.
  void ThinBox(Point lo, Point hi, SpanRect r) {
    if (!Thin(lo, hi)) return;
    const std::pair<int, int> mid = PixelAt({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2});
    if (r.c0 > r.c1) r.c0 = r.c1 = mid.first;
    if (r.r0 > r.r1) r.r0 = r.r1 = mid.second;
    if (r.r0 == r.r1 && r.c0 == r.c1) {
      Dot(r.c0, r.r0);
      return;
    }
    FillSpans({r});
  }

  // Under two pixels across in some direction.
  bool Thin(Point lo, Point hi) const {
    return std::fabs(hi.x - lo.x) < 2.0 * v_.scale || std::fabs(hi.y - lo.y) < 2.0 * v_.scale;
  }

  // The middle pixel of a thin extent, as rows (none for a wider one).
  std::vector<SpanRect> CentreOf(const Extent& e) const {
    if (e.Empty() || !Thin({e.xMin, e.yMin}, {e.xMax, e.yMax})) return {};
    const std::pair<int, int> mid = PixelAt({(e.xMin + e.xMax) / 2, (e.yMin + e.yMax) / 2});
    return {{mid.second, mid.second, mid.first, mid.first}};
  }

  // A clear object under two pixels across clears at least the pixel its
  // middle lies in, as a dark one paints it: a pixel-sized square around
  // that pixel's centre joins the pending clears.
  void AddPixelIfSmall(const Extent& e) {
    if (e.Empty() || e.xMax - e.xMin >= 2.0 * v_.scale || e.yMax - e.yMin >= 2.0 * v_.scale) return;
    const std::pair<int, int> p = PixelAt({(e.xMin + e.xMax) / 2, (e.yMin + e.yMax) / 2});
    const double s = v_.scale;
    const double x = v_.x0 + (p.first + 0.5) * s, y = v_.y0 + (kScreenRows - 1 - p.second + 0.5) * s;
    const double q = 0.25 * s;
    Area a;
    a.contours.push_back({{x - q, y - q}, {x + q, y - q}, {x + q, y + q}, {x - q, y + q}});
    pendingClears_.push_back(std::move(a));
  }

  // One dark pixel, gathered into point lists: a layer of many small
  // flashes costs a record each rather than a call each.
  void Dot(int col, int row) {
    if (col < 0 || col >= kScreenColumns || row < 0 || row >= kScreenRows) return;
    pendingDots_.emplace_back(col, row);
  }

  // The gathered pixels as point lists of up to 4096 records: record 0
  // the first pixel's world corner, the rest offsets from it (the driver
  // adds them in 16 bits, so wrapped words give back the offset). An
  // offset of (0, 0) would end the list: the first pixel again is left out.
  void FlushDots() {
    constexpr size_t kMaxRecords = 4096;  // 16 KB of host memory a list
    size_t next = 0;
    while (next < pendingDots_.size()) {
      Call c;
      c.op = Op::DrawPointList;
      const auto [c0, r0] = pendingDots_[next++];
      const int64_t x0 = ColumnX(c0), y0 = RowY(r0);
      c.points.emplace_back(static_cast<int16_t>(x0), static_cast<int16_t>(y0));
      for (; next < pendingDots_.size() && c.points.size() < kMaxRecords; ++next) {
        const auto [col, row] = pendingDots_[next];
        if (col == c0 && row == r0) continue;
        c.points.emplace_back(Wrap(ColumnX(col) - x0), Wrap(RowY(row) - y0));
      }
      c.w[0] = static_cast<int16_t>(c.points.size());
      plan_.push_back(std::move(c));
    }
    pendingDots_.clear();
  }

  // The rows of a unit whose exposure-off primitives cut the ones before.
  std::vector<SpanRect> CompositeRows(PlacedUnit& unit) {
    std::vector<Area> areas;
    areas.reserve(unit.size());
    for (size_t k = 0; k < unit.size(); ++k) areas.push_back(ToArea(unit.shape(k)));
    std::vector<std::pair<const Area*, bool>> parts;
    for (size_t k = 0; k < unit.size(); ++k) parts.emplace_back(&areas[k], !unit.object(k).hole);
    return ScanComposite(parts, v_);
  }

  // Clear objects erase the layer's own plane: the rows of the union of
  // consecutive clear objects painted once with OR (every pixel of them set)
  // and once with XOR (every pixel of them cleared). The XOR pass touches
  // each pixel exactly once, so nothing outside the layer's plane and
  // nothing outside the objects changes.
  void FlushClears() {
    if (pendingClears_.empty()) return;
    std::vector<const Area*> areas;
    for (const Area& a : pendingClears_) areas.push_back(&a);
    const std::vector<SpanRect> rects = ScanAreas(areas, v_);
    FillSpans(rects);
    Emit(Op::SetXorMode, {});
    FillSpans(rects);
    Emit(Op::SetNormalMode, {});
    if (sharedPlane_)
      for (const Area& a : pendingClears_)
        if (!RestoreSharedPlane(ShapeExtent(a))) report_->Approximate(kSharedClearKind);
    pendingClears_.clear();
  }

  // A clear on a plane that earlier layers share also took their pixels
  // under it. Those layers are finished, so their dark units that reach
  // the cleared area are drawn again. That puts back exactly what they had
  // there as long as none of those units lost pixels to a clear of its own
  // layer drawn after it: then each is whole in its layer's image, and
  // where its pixels are lit already OR changes nothing (each clear before
  // was mended so). Otherwise nothing is drawn and false returned: the
  // redraw would bring back pixels its own layer had cleared. They are drawn
  // whole, under the view's own clip window: a trace cut by a smaller window
  // is rasterised from its cut outline, which can differ by a pixel from
  // the trace's own inside the window.
  // Objects are drawn up to a pixel beyond their extent (odd widths,
  // pads on pixel corners); two pixels is a safe reach.
  static constexpr double kReach = 2;

  bool RestoreSharedPlane(const Extent& cleared) {
    if (cleared.Empty()) return true;
    const double margin = kReach * v_.scale;
    // The units to draw again: dark, in the view and near the cleared area.
    // Copies whose bound is not near are passed over whole.
    auto far = [&](const Extent& e) {
      return !Near(e, cleared, margin) || !InView(e) || !InWindow(e, windows_[current_]);
    };
    auto wanted = [&](PlacedUnit& u) { return !u.object(0).clear && !far(u.extent()); };
    // First every layer is checked, so that nothing is drawn when one
    // redraw would be wrong.
    for (size_t k = index_ % kLayerColors.size(); k < static_cast<size_t>(index_); k += kLayerColors.size()) {
      Drawn& d = drawn_[k];
      if (d.layer->negative) return false;
      if (!d.surveyed) Survey(d);
      const bool sound = LayerWalk(*d.layer).Walk(
          [&](PlacedUnit& u) { return !wanted(u) || !ClearedLater(d, u.ordinal, u.extent()); }, far);
      if (!sound) return false;
    }
    // What the redraw would count was counted when the layers were drawn.
    LayerReport scratch;
    LayerReport* const report = report_;
    report_ = &scratch;
    for (size_t k = index_ % kLayerColors.size(); k < static_cast<size_t>(index_); k += kLayerColors.size())
      LayerWalk(*drawn_[k].layer).Walk(
          [&](PlacedUnit& u) {
            if (wanted(u)) Redraw(u);
            return true;
          },
          far);
    report_ = report;
    return true;
  }

  void Redraw(PlacedUnit& unit) {
    if (unit.holes()) {
      std::vector<SpanRect> rects = CompositeRows(unit);
      if (rects.empty()) rects = CentreOf(unit.extent());
      FillSpans(rects);
      return;
    }
    for (size_t k = 0; k < unit.size(); ++k) {
      if (!InView(unit.extent(k))) continue;
      source_ = unit.object(k).source;
      DrawDark(unit.shape(k));
    }
  }

  // A drawn layer's clear units, with their extents, in drawing order.
  void Survey(Drawn& d) const {
    LayerWalk(*d.layer).Walk([&](PlacedUnit& u) {
      if (u.object(0).clear) d.clears.push_back({u.ordinal, u.extent()});
      return true;
    });
    d.surveyed = true;
  }

  // Whether a clear of the layer drawn after the unit at `ordinal` reaches
  // its extent.
  bool ClearedLater(const Drawn& d, uint64_t ordinal, const Extent& e) const {
    auto it = std::upper_bound(d.clears.begin(), d.clears.end(), ordinal,
                               [](uint64_t o, const Drawn::Clear& c) { return o < c.ordinal; });
    for (; it != d.clears.end(); ++it)
      if (Near(e, it->extent, kReach * v_.scale)) return true;
    return false;
  }

  // The pixel corner a flash's centre snaps to, as the column and row right
  // of and below it: the nearest one, half-way rounded down in x and up in
  // board y, as the peer's pads land.
  std::pair<int, int> FlashCorner(Point c) const {
    // Far off the screen a corner only needs to stay far off: the clamp
    // keeps the conversions in range for any centre.
    constexpr double kFar = 1 << 20;
    const int col = ClampedInt(std::ceil((c.x - v_.x0) / v_.scale - 0.5), -kFar, kFar);
    const int row = kScreenRows - ClampedInt(std::round((c.y - v_.y0) / v_.scale), -kFar, kFar);
    return {col, row};
  }

  // A small round pad, with a hole when hole > 0: the pixels whose centres
  // lie in the circle (taken a tenth of a pixel smaller) and not in the hole
  // (a quarter smaller), around the pixel corner nearest the centre; under
  // four pixels across, the 2 x 2 block at that corner. The peer's small
  // pads come out so.
  void HostDot(Point c, double diameter, double hole) {
    const double pixels = diameter / v_.scale;
    const std::pair<int, int> corner = FlashCorner(c);
    const int cc = corner.first, rc = corner.second;
    // Past the screen's size a dot only needs to cover the screen.
    constexpr double kScreenReach = 2048;
    const double outer = std::min(pixels < 4 ? 0.75 : pixels / 2 - 0.1, kScreenReach);
    const double inner = std::min(hole > 0 ? hole / v_.scale / 2 - 0.25 : 0, kScreenReach);
    if (std::isnan(outer) || std::isnan(inner)) return;
    const int reach = static_cast<int>(std::ceil(outer)) + 1;
    std::vector<SpanRect> rows;
    auto add = [&](int r, int c0, int c1) {
      c0 = std::max(c0, 0);
      c1 = std::min(c1, kScreenColumns - 1);
      if (r < 0 || r >= kScreenRows || c0 > c1) return;
      // A run equal to the one just above it joins its rectangle.
      for (SpanRect& up : rows)
        if (up.r1 + 1 == r && up.c0 == c0 && up.c1 == c1) {
          up.r1 = r;
          return;
        }
      rows.push_back({r, r, c0, c1});
    };
    for (int r = rc - reach; r < rc + reach; ++r) {
      const double dy = r + 0.5 - rc;
      if (dy * dy >= outer * outer) continue;
      const double half = std::sqrt(outer * outer - dy * dy);
      const int c0 = static_cast<int>(std::ceil(cc - half - 0.5)), c1 = static_cast<int>(std::floor(cc + half - 0.5));
      if (dy * dy < inner * inner) {
        const double in = std::sqrt(inner * inner - dy * dy);
        add(r, c0, static_cast<int>(std::ceil(cc - in - 0.5)) - 1);
        add(r, static_cast<int>(std::floor(cc + in - 0.5)) + 1, c1);
      } else {
        add(r, c0, c1);
      }
    }
    FillSpans(rows);
  }

  // Discs under six pixels across are a few whole pixels, which the
  // driver's circles (a plus sign at radius 1, a 5 x 5 block at radius 2)
  // do not give: the host fills them itself (HostDot). Dots under two
  // pixels cover no pixel centre and are left out.
  void DrawDisc(Point c, double diameter) {
    const double pixels = diameter / v_.scale;
    if (pixels < 6) {
      if (!(pixels >= 2)) {
        // Too small to cover a pixel centre: the pixel its centre lies in.
        // A zero-size aperture leaves no image (it may only carry
        // attributes).
        if (pixels > 0) {
          const std::pair<int, int> p = PixelAt(c);
          Dot(p.first, p.second);
        }
        return;
      }
      HostDot(c, diameter, 0);
      return;
    }
    if (source_ == Source::Flash || source_ == Source::Drill) {
      EvenDisc(c, pixels);
      return;
    }
    // Draws and arc caps are not snapped to pixel corners: the driver's own
    // disc around the pixel their centre falls in.
    const uint16_t r = DiscRadius(diameter);
    Emit(Op::DrawOval, {Wx(c.x), Wy(c.y), static_cast<int16_t>(r), static_cast<int16_t>(r), 1});
  }

  // The peer's pad is centred on the pixel corner nearest its centre, so it
  // is always an even number of pixels across, while the driver's disc is
  // 2 R + 1 around one pixel. Four discs of 2 k - 1 around the four pixels
  // at that corner give a disc of 2 k: each row and column through the
  // middle appears twice, the quarters stay the driver's own.
  void EvenDisc(Point c, double pixels) {
    const std::pair<int, int> corner = FlashCorner(c);
    const int cc = corner.first, rc = corner.second;
    // The pixels whose centres lie a tenth of a pixel inside the pad's edge.
    const int k = ClampedInt(std::ceil(pixels / 2 - 0.1 - 0.5), 1, 32768);
    const auto r = Saturate(int64_t{k - 1} * v_.scale);
    for (int dr = -1; dr <= 0; ++dr)
      for (int dc = -1; dc <= 0; ++dc) Emit(Op::DrawOval, {ColumnX(cc + dc), RowY(rc + dr), r, r, 1});
  }

  // An obround pad as the round pads: centred on the pixel corner nearest
  // its centre, an even number of pixels across and along, its ends the
  // pixels whose centres lie a tenth of a pixel inside. Four ovals of
  // 2 k - 1 by 2 K - 1 around the four pixels at that corner give 2 k by
  // 2 K. Under six pixels across the driver's small discs are not round
  // enough (see DrawDisc): false, drawn as before.
  bool EvenObround(const Obround& o) {
    const double s = v_.scale;
    const double small = std::min(o.width, o.height) / s, big = std::max(o.width, o.height) / s;
    if (!(small >= 6) || !(big < 1 << 16)) return false;
    const int k = ClampedInt(std::ceil(small / 2 - 0.1 - 0.5), 1, 32768);
    const int K = ClampedInt(std::ceil(big / 2 - 0.1 - 0.5), k, 32768);
    const auto r = Saturate(int64_t{k - 1} * v_.scale), R = Saturate(int64_t{K - 1} * v_.scale);
    const bool wide = o.width > o.height;
    const std::pair<int, int> corner = FlashCorner(o.c);
    for (int dr = -1; dr <= 0; ++dr)
      for (int dc = -1; dc <= 0; ++dc)
        Emit(Op::DrawOval, {ColumnX(corner.first + dc), RowY(corner.second + dr), wide ? R : r, wide ? r : R, 1});
    return true;
  }

  // An obround under two pixels across is its one-pixel path between its
  // end centres, as the thin traces; under two pixels along too, the pixel
  // its centre lies in.
  bool ThinObround(const Obround& o) {
    const double small = std::min(o.width, o.height), big = std::max(o.width, o.height);
    if (!(small < 2.0 * v_.scale)) return false;
    if (!(small > 0)) return true;  // no image
    if (big < 2.0 * v_.scale) {
      const std::pair<int, int> p = PixelAt(o.c);
      Dot(p.first, p.second);
      return true;
    }
    const double half = (big - small) / 2;
    const Point d = o.width > o.height ? Point{half, 0} : Point{0, half};
    ThinTrace({{o.c.x - d.x, o.c.y - d.y}, {o.c.x + d.x, o.c.y + d.y}, small});
    return true;
  }

  // A flashed ring pad as the peer has it: centred on the pixel corner
  // nearest its centre, even across outside and in its hole. Four rings
  // around the four pixels at that corner widen each span by one pixel:
  // outer 2 R + 1 becomes 2 R + 2, the hole 2 r - 1 becomes 2 r - 2. Where
  // the pixel radii call for an even R - r, which the entry's ring cannot
  // give, two rings of radii r..R-1 and r+1..R make it.
  bool EvenRing(const Ring& g) {
    const double s = v_.scale;
    const int k = ClampedInt(std::ceil(g.outerDiameter / s / 2 - 0.1 - 0.5), 0, 32768);
    const int h = ClampedInt(std::ceil(g.innerDiameter / s / 2 - 0.25 - 0.5), 0, 32768);
    const int64_t outer = k - 1, inner = h + 1;
    if (inner < 2 || outer < inner + 2) return false;
    const std::pair<int, int> corner = FlashCorner(g.c);
    const int cc = corner.first, rc = corner.second;
    std::vector<std::pair<int64_t, int64_t>> radii;
    if (((outer - inner) & 1) == 0)
      radii = {{inner, outer}};
    else
      radii = {{inner, outer - 1}, {inner + 1, outer}};
    const auto scale = static_cast<int64_t>(v_.scale);
    for (int dr = -1; dr <= 0; ++dr)
      for (int dc = -1; dc <= 0; ++dc) {
        const Point c{static_cast<double>(ColumnX(cc + dc)), -static_cast<double>(RowY(rc + dr))};
        for (const auto& [r, o] : radii) {
          ThickArc(c, r * scale, (o - r) * scale + 1, -90, 270);
          FillCentreColumn(c, r * scale, o * scale, false);
        }
      }
    return true;
  }

  // The centre column of a ring at the top or bottom: the half rings leave
  // it unpainted, one extra span closes it.
  void FillCentreColumn(Point c, int64_t r, int64_t outer, bool top) {
    const int16_t x = Wx(c.x);
    const int64_t cy = -std::llround(c.y);
    if (top)
      Emit(Op::FillRect, {x, Saturate(cy - outer), x, Saturate(cy - r)});
    else
      Emit(Op::FillRect, {x, Saturate(cy + r), x, Saturate(cy + outer)});
  }

  // One half-ring piece between two board angles lying on one side of the
  // vertical through the centre.
  void ThickArcPiece(Point c, int64_t r, int64_t w, double fromDeg, double toDeg) {
    const double mid = (fromDeg + toDeg) / 2 * kPi / 180;
    const bool right = std::cos(mid) > 0;
    const int64_t cx = std::llround(c.x), cy = -std::llround(c.y);
    auto ray = [&](double deg, int64_t& x, int64_t& y) {
      const double a = deg * kPi / 180;
      int64_t dx = std::llround(kRayLength * std::cos(a));
      const int64_t dy = -std::llround(kRayLength * std::sin(a));
      // A ray along the vertical takes the piece's side.
      if (dx == 0 || (dx > 0) != right) dx = right ? 1 : -1;
      x = cx + dx;
      y = cy + dy;
    };
    int64_t xs, ys, xe, ye;
    ray(fromDeg, xs, ys);
    ray(toDeg, xe, ye);
    Emit(Op::DrawThickArc, {Wrap(cx), Wrap(cy), Wrap(xs), Wrap(ys), Wrap(xe), Wrap(ye), Saturate(r), Saturate(w)});
  }

  // A ring sector from lo to hi degrees (board orientation), split where
  // it crosses the vertical through the centre.
  void ThickArc(Point c, int64_t r, int64_t w, double lo, double hi) {
    const int64_t outer = r + (w | 1) - 1;
    double from = lo;
    while (from < hi - 1e-9) {
      // The next vertical: 90 + 180 k degrees above `from`.
      const double k = std::floor((from - 90) / 180) + 1;
      const double boundary = 90 + 180 * k;
      const double to = std::min(hi, boundary);
      ThickArcPiece(c, r, w, from, to);
      if (to < hi - 1e-9) {
        const bool top = std::fmod(std::fmod(boundary, 360) + 360, 360) < 180;
        FillCentreColumn(c, r, outer, top);
      }
      from = to;
    }
  }

  void DrawDark(const Shape& shape) {
    std::visit([&](const auto& s) { DrawDarkShape(s); }, shape);
  }

  // The pixel whose centre is nearest to a point, half-way rounding away
  // from the screen's top left corner: (column, row).
  std::pair<int, int> NearestPixel(Point p) const {
    constexpr double kFar = 1 << 20;
    const double u = (p.x - v_.x0) / v_.scale;
    const double w = (v_.y0 + double{kScreenRows} * v_.scale - p.y) / v_.scale;
    return {ClampedInt(std::round(u), -kFar, kFar), ClampedInt(std::round(w), -kFar, kFar)};
  }

  // A trace under one and a half pixels wide is one pixel wide from the
  // centre of the pixel nearest to one end to that of the other end, as
  // board viewers draw hairlines: a width rounded to whole pixels, and an
  // odd width's ends on pixel centres. A zero-length one is that pixel.
  void ThinTrace(const RoundTrace& t) {
    const std::pair<int, int> a = NearestPixel(t.a), b = NearestPixel(t.b);
    const int64_t half = v_.scale / 2;
    auto x = [&](int c) { return Saturate(int64_t{v_.x0} + int64_t{c} * v_.scale + half); };
    auto y = [&](int r) { return Saturate(clipYMin_ + int64_t{r} * v_.scale + half); };
    Emit(Op::DrawTrace, {x(a.first), y(a.second), x(b.first), y(b.second), 1, kFlatEnds});
  }

  void DrawDarkShape(const RoundTrace& t) {
    if (t.width < 1.5 * v_.scale) {
      ThinTrace(t);
      return;
    }
    if (t.a.x == t.b.x && t.a.y == t.b.y) {
      DrawDisc(t.a, t.width);
      return;
    }
    // A band of w world units covers every pixel it touches, half a pixel
    // more on each side than the pixels whose centres lie in it: the width
    // passed is one pixel less, as for the discs.
    const auto w = static_cast<int16_t>(std::clamp<int64_t>(std::llround(t.width - v_.scale), 1, 32767));
    // The entry's round ends are its discs, a plus sign at one pixel's
    // radius; under four pixels across the ends are the host's dots.
    if (t.width >= 4.0 * v_.scale) {
      Emit(Op::DrawTrace, {Wx(t.a.x), Wy(t.a.y), Wx(t.b.x), Wy(t.b.y), w, kRoundEnds});
      return;
    }
    Emit(Op::DrawTrace, {Wx(t.a.x), Wy(t.a.y), Wx(t.b.x), Wy(t.b.y), w, kFlatEnds});
    // The caps lie where the ends are, not on pixel corners as pads do.
    if (t.width >= 2.0 * v_.scale) {
      Area caps;
      caps.contours.push_back(CircleContour(t.a, t.width / 2));
      caps.contours.push_back(CircleContour(t.b, t.width / 2));
      FillArea(caps);
    }
  }
  void DrawDarkShape(const Disc& d) { DrawDisc(d.c, d.diameter); }
  void DrawDarkShape(const Box& b) {
    Point lo = b.lo, hi = b.hi;
    if (source_ == Source::Flash) {
      // A rectangular pad is centred on the pixel corner nearest its centre
      // and covers the pixels a quarter pixel inside its edges, as the
      // peer's pads do: a pad 1.25 pixels wide shows no column, 1.5 two.
      const double s = v_.scale;
      const double cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2;
      const double dx = v_.x0 + std::ceil((cx - v_.x0) / s - 0.5) * s - cx;
      const double dy = v_.y0 + std::floor((cy - v_.y0) / s + 0.5) * s - cy;
      const double in = 0.25 * s;
      lo = {std::min(lo.x, hi.x) + dx + in, std::min(lo.y, hi.y) + dy + in};
      hi = {std::max(b.lo.x, b.hi.x) + dx - in, std::max(b.lo.y, b.hi.y) + dy - in};
    }
    const SpanRect r = ScanBox(lo, hi, v_);
    if (r.c0 > r.c1 || r.r0 > r.r1) {
      ThinBox(b.lo, b.hi, r);
      return;
    }
    FillSpans({r});
  }
  void DrawDarkShape(const Obround& o) {
    if (source_ == Source::Flash && EvenObround(o)) return;
    if (ThinObround(o)) return;
    // The entry draws a trace of 2 r + 1 between the two circle centres,
    // R - r apart from the middle; its width is one pixel less than the
    // obround's, as for the traces.
    const double small = std::min(o.width, o.height), big = std::max(o.width, o.height);
    const auto r = static_cast<int16_t>(std::max<int64_t>(1, std::llround((small - v_.scale - 1) / 2)));
    const auto R = static_cast<int16_t>(r + std::llround((big - small) / 2));
    if (r == R) {
      DrawDisc(o.c, small);
      return;
    }
    const bool wide = o.width > o.height;
    Emit(Op::DrawOval, {Wx(o.c.x), Wy(o.c.y), wide ? R : r, wide ? r : R, 1});
  }
  void DrawDarkShape(const Arc& a) {
    const int64_t w = std::max<int64_t>(1, std::llround(a.width)) | 1;
    const int64_t r = std::llround(a.radius - double(w - 1) / 2);
    if (r <= 0 || a.sweepDeg == 0) {
      // The ring would reach the centre: the driver's arc has no such form.
      FillArea(ToArea(a));
      return;
    }
    const double lo = std::min(a.startDeg, a.startDeg + a.sweepDeg);
    const double hi = std::max(a.startDeg, a.startDeg + a.sweepDeg);
    ThickArc(a.c, r, w, lo, std::min(hi, lo + 360));
    for (double deg : {a.startDeg, a.startDeg + a.sweepDeg}) {
      const double rad = deg * kPi / 180;
      DrawDisc({a.c.x + a.radius * std::cos(rad), a.c.y + a.radius * std::sin(rad)}, a.width);
    }
  }
  void DrawDarkShape(const Ring& g) {
    // The driver's ring covers the radii r to R, 2 R / scale + 1 pixels
    // across, like its discs: the outer radius takes half a pixel off, the
    // inner one adds it.
    const double s = v_.scale;
    // Radii beyond any board are held to a bound that keeps the whole
    // numbers below in range; a ring with no number for a size draws nothing.
    if (std::isnan(g.outerDiameter) || std::isnan(g.innerDiameter)) return;
    constexpr double kFar = 1 << 20;
    const double wantOuter = std::clamp((g.outerDiameter - s) / 2, -kFar, kFar);
    const double wantInner = std::clamp((g.innerDiameter + s) / 2, -kFar, kFar);
    // Rings under eight pixels across, or too thin for the entry's ring,
    // are the host's few pixels, as the small discs.
    if (g.outerDiameter < 8 * s || wantInner < 1 || wantOuter < wantInner + s) {
      if (g.innerDiameter < 2 * s)
        DrawDisc(g.c, g.outerDiameter);
      else
        HostDot(g.c, g.outerDiameter, g.innerDiameter);
      return;
    }
    if (source_ == Source::Flash && EvenRing(g)) return;
    // The entry's ring has an odd width (R - r even): of the radius pairs
    // with that parity, the one nearest to both wanted radii.
    int64_t r = 0, outer = 0;
    double best = 1e300;
    for (int64_t ri = static_cast<int64_t>(std::floor(wantInner)); ri <= static_cast<int64_t>(std::ceil(wantInner)); ++ri)
      for (int64_t ro = static_cast<int64_t>(std::floor(wantOuter)) - 1; ro <= static_cast<int64_t>(std::ceil(wantOuter)) + 1;
           ++ro) {
        if (ri < 1 || ro < ri || ((ro - ri) & 1) != 0) continue;
        // Of two equal choices, the larger: its outline reaches the pad's edge.
        const double e = std::fabs(static_cast<double>(ri) - wantInner) + std::fabs(static_cast<double>(ro) - wantOuter) -
                         1e-6 * static_cast<double>(ro);
        if (e < best) {
          best = e;
          r = ri;
          outer = ro;
        }
      }
    if (outer < 1) return;
    const int64_t w = outer - r + 1;
    ThickArc(g.c, r, w, -90, 270);
    FillCentreColumn(g.c, r, outer, false);
  }
  void DrawDarkShape(const Area& a) { FillArea(a); }

  // ---- draft: outlines with the driver's outline ovals, centre lines and
  // edges with its lines, all in world units.

  void Line(Point a, Point b) { Emit(Op::DrawLine, {Wx(a.x), Wy(a.y), Wx(b.x), Wy(b.y)}); }

  // A path of lines through the points (back to the first when closed);
  // a segment whose ends round to the same world points as the one before
  // is left out, but a path always makes at least one call.
  void Path(const std::vector<Point>& points, bool closed) {
    if (points.empty()) return;
    const size_t calls = plan_.size();
    std::pair<int16_t, int16_t> from{Wx(points[0].x), Wy(points[0].y)};
    const size_t n = points.size();
    for (size_t k = 1; k < n + (closed ? 1 : 0); ++k) {
      const Point& p = points[k % n];
      const std::pair<int16_t, int16_t> to{Wx(p.x), Wy(p.y)};
      if (to == from) continue;
      Emit(Op::DrawLine, {from.first, from.second, to.first, to.second});
      from = to;
    }
    if (plan_.size() == calls) Emit(Op::DrawLine, {from.first, from.second, from.first, from.second});
  }

  void OutlineOval(Point c, int64_t rx, int64_t ry) {
    Emit(Op::DrawOval, {Wx(c.x), Wy(c.y), Saturate(std::max<int64_t>(rx, 1)), Saturate(std::max<int64_t>(ry, 1)), 0});
  }

  void DraftShape(const RoundTrace& t) { Line(t.a, t.b); }
  void DraftShape(const Arc& a) {
    std::vector<Point> points;
    AppendArcPoints(points, a.c, a.radius, a.startDeg, a.sweepDeg);
    Path(points, false);
  }
  // The outline of the disc the filled view draws: its radius half a pixel
  // inside the pad's edge.
  void DraftShape(const Disc& d) {
    const int64_t r = DiscRadius(d.diameter);
    OutlineOval(d.c, r, r);
  }
  void DraftShape(const Box& b) { Path(RectContour(b.lo, b.hi), true); }
  void DraftShape(const Obround& o) {
    const double small = std::min(o.width, o.height), big = std::max(o.width, o.height);
    const int64_t r = std::max<int64_t>(1, std::llround((small - v_.scale - 1) / 2));
    const int64_t R = r + std::llround((big - small) / 2);
    const bool wide = o.width > o.height;
    OutlineOval(o.c, wide ? R : r, wide ? r : R);
  }
  void DraftShape(const Ring& g) {
    if (std::isnan(g.outerDiameter) || std::isnan(g.innerDiameter)) return;
    const int64_t outer = DiscRadius(g.outerDiameter);
    const int64_t inner = std::llround(std::clamp((g.innerDiameter + v_.scale) / 2, 1.0, 32767.0));
    OutlineOval(g.c, outer, outer);
    if (inner < outer) OutlineOval(g.c, inner, inner);
  }
  void DraftShape(const Area& a) {
    for (const std::vector<Point>& contour : a.contours) Path(contour, true);
  }


  const PlanOptions& o_;
  View v_;
  Plan& plan_;
  int64_t clipYMin_ = 0;  // world y of the screen's top row
  std::vector<Window> windows_;
  size_t current_ = 0;  // the clip window selected
  LayerReport* layerReport_ = nullptr;  // the layer's report
  LayerReport scratch_;  // counts made again in later windows
  bool sharedPlane_ = false;
  int index_ = 0;  // of the layer being drawn
  // The layers before it, for redrawing on a shared plane.
  std::vector<Drawn> drawn_;
  Source source_ = Source::Draw;  // of the object being drawn
  LayerReport* report_ = nullptr;
  std::vector<Area> pendingClears_;
  std::vector<std::pair<int, int>> pendingDots_;  // (column, row), see Dot
};

}  // namespace

void LayerReport::Approximate(const std::string& kind, int n) { CountKind(approximated, kind, n); }

View FitView(const Extent& e) {
  View v;
  const double w = std::max(1.0, e.xMax - e.xMin), h = std::max(1.0, e.yMax - e.yMin);
  v.scale = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(std::max(w / kScreenColumns, h / kScreenRows))));
  const double cx = (e.xMin + e.xMax) / 2, cy = (e.yMin + e.yMax) / 2;
  v.x0 = static_cast<int32_t>(std::floor(cx - double{kScreenColumns} * v.scale / 2));
  v.y0 = static_cast<int32_t>(std::floor(cy - double{kScreenRows} * v.scale / 2));
  return v;
}

View WindowView(double x0, double y0, double x1, double y1, std::optional<int32_t> scale) {
  // Windows given in millimetres or inches come within rounding of whole
  // mils; a millionth of a mil is not a reason for another pixel or scale.
  constexpr double kSlack = 1e-6;
  View v;
  v.x0 = static_cast<int32_t>(std::floor(std::min(x0, x1) + kSlack));
  v.y0 = static_cast<int32_t>(std::floor(std::min(y0, y1) + kSlack));
  const double w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
  v.scale = scale ? *scale
                  : std::max<int32_t>(
                        1, static_cast<int32_t>(std::ceil(std::max(w / kScreenColumns, h / kScreenRows) - kSlack)));
  return v;
}

std::string CheckView(const View& v) {
  if (v.scale < 1 || v.scale > 32767) return "the scale must be from 1 to 32767 mil per pixel";
  // What lies past the world's edge is left blank; a view with nothing of
  // the world in it has nothing to draw.
  const int64_t x1 = int64_t{v.x0} + int64_t{kScreenColumns} * v.scale - 1;
  const int64_t y1 = int64_t{v.y0} + int64_t{kScreenRows} * v.scale - 1;
  if (x1 < -32767 || y1 < -32767 || v.x0 > 32767 || v.y0 > 32767)
    return "the view lies wholly beyond +-32.767 in, the range of the driver's world units";
  return {};
}

PlanResult PlanBoard(const std::vector<Layer>& layers, const PlanOptions& options) {
  std::vector<const Layer*> list;
  list.reserve(layers.size());
  for (const Layer& l : layers) list.push_back(&l);
  return PlanLayers(list, options);
}

PlanResult PlanLayers(const std::vector<const Layer*>& layers, const PlanOptions& options) {
  PlanResult result;
  Planner planner(options, result.plan);
  planner.Open();
  const size_t n = layers.size();
  result.layers.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = options.reversed ? n - 1 - k : k;
    planner.DrawLayer(*layers[i], static_cast<int>(k), static_cast<int>(i), static_cast<int>(n), result.layers[i]);
  }
  planner.DrawExtras();
  return result;
}

}  // namespace svga1024::board
