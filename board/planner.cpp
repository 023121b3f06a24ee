#include "board/planner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "board/planner_internal.h"

namespace svga1024::board {

namespace planning {

namespace {

constexpr const char* kSharedClearKind =
    "clear objects on a plane shared with an earlier layer whose own clears reach there (they clear its pixels too)";

// The columns (or rows) a clip window may hold at a scale, the table's
// count: a window spans at most that many times the scale in world units.
int64_t BandCells(int32_t scale) { return scale <= 31 ? 1024 : 32767 / scale; }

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

}  // namespace

Planner::Planner(const PlanOptions& options, Plan& plan) : o_(options), v_(options.view), plan_(plan) {
  const int64_t s = v_.scale;
  clipYMin_ = -(int64_t{v_.y0} + kScreenRows * s) + 1;
  // The screen through clip windows side by side: one unless the scale's
  // table cannot map the whole screen in one, or the view reaches past
  // the world's edge.
  for (const Band& row : Bands(clipYMin_, kScreenRows, v_.scale))
    for (const Band& col : Bands(v_.x0, kScreenColumns, v_.scale)) windows_.push_back({col, row});
}

void Planner::Open() {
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
void Planner::DrawLayer(const Layer& layer, int index, int place, int layerCount, LayerReport& report) {
  const size_t before = plan_.size();
  for (size_t w = 0; w < windows_.size(); ++w) DrawLayerIn(layer, index, place, layerCount, report, w);
  report.calls = static_cast<int>(plan_.size() - before);
  drawn_.push_back({&layer, false, {}});
}

void Planner::DrawLayerIn(const Layer& layer, int index, int place, int layerCount, LayerReport& report,
                          size_t window) {
  if (window != current_) SelectWindow(window);
  const bool first = window == 0;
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
    DrawUnit(unit, layer.negative, first ? report : scratch_, report);
    return true;
  });
  if (!pendingClears_.empty()) FlushClears(*pendingReport_);
  FlushDots();
  if (first) Bump(report.cropped, static_cast<int64_t>(std::min<uint64_t>(walk.cropped(), INT32_MAX)));
}

// One unit: a macro flash with exposure-off primitives is drawn whole;
// any other unit object by object. The unit's objects are counted in
// `counts` (the layer's report in the first clip window, a scratch one in
// the others), what is drawn of them in the report CountHere gives.
void Planner::DrawUnit(PlacedUnit& unit, bool negative, LayerReport& counts, LayerReport& layer) {
  const Object& head = unit.object(0);
  if (static_cast<size_t>(head.source) < counts.objects.size()) Bump(counts.objects[static_cast<size_t>(head.source)]);
  if (o_.draft) {
    DraftUnit(unit, negative, counts);
    return;
  }
  if (unit.holes()) {
    DrawWithHoles(unit, head.clear != negative, counts, layer);
    return;
  }
  for (size_t k = 0; k < unit.size(); ++k) {
    const Object& obj = unit.object(k);
    const Shape& shape = unit.shape(k);
    const Extent e = ShapeExtent(shape);
    if (!InView(e)) {
      Bump(counts.outside);
      continue;
    }
    LayerReport* const here = CountHere(e, layer);
    if (here == nullptr) continue;
    const bool clear = obj.clear != negative;
    if (clear) {
      Bump(here->clears);
      pendingClears_.push_back(ToArea(shape));
      pendingReport_ = here;
      AddPixelIfSmall(ShapeExtent(shape));
      continue;
    }
    FlushClears(*here);
    DrawDark(shape, obj.source);
  }
}

// The primitives of one macro flash, each adding its pixels or (exposure
// off) taking them from the ones before it: the host's rows.
void Planner::DrawWithHoles(PlacedUnit& unit, bool clear, LayerReport& counts, LayerReport& layer) {
  const Extent e = unit.extent();
  if (!InView(e)) {
    Bump(counts.outside);
    return;
  }
  LayerReport* const here = CountHere(e, layer);
  if (here == nullptr) return;
  FlushClears(*here);
  std::vector<SpanRect> rects = CompositeRows(unit);
  if (rects.empty()) rects = CentreOf(e);
  FillSpans(rects);
  if (clear) {
    Bump(here->clears);
    Emit(Op::SetXorMode, {});
    FillSpans(rects);
    Emit(Op::SetNormalMode, {});
    if (sharedPlane_ && !RestoreSharedPlane(e)) here->Approximate(kSharedClearKind);
  }
}

// The grid and the label, through each clip window.
void Planner::DrawExtras() {
  for (size_t w = 0; w < windows_.size(); ++w) {
    if (w != current_) SelectWindow(w);
    DrawExtrasIn(windows_[w]);
  }
}

void Planner::SelectWindow(size_t w) {
  const Window& win = windows_[w];
  Emit(Op::SetClipWindow, {Saturate(win.x.lo), Saturate(win.y.lo), Saturate(win.x.hi), Saturate(win.y.hi)});
  Emit(Op::SetOrigin, {Saturate(win.x.first), Saturate(win.y.first)});
  current_ = w;
}

// Whether an extent (board units) comes near a clip window's pixels.
bool Planner::InWindow(const Extent& e, const Window& win) const {
  const double margin = 2.0 * v_.scale;
  return !e.Empty() && e.xMax >= double(win.x.lo) - margin && e.xMin <= double(win.x.hi) + margin &&
         -e.yMin >= double(win.y.lo) - margin && -e.yMax <= double(win.y.hi) + margin;
}

// Where an object in the view that is drawn in the current clip window
// counts: the layer's report in the first window it is drawn in, the
// scratch report (counted nowhere) in the others; null where the object is
// not drawn in this window.
LayerReport* Planner::CountHere(const Extent& e, LayerReport& layer) {
  if (!InWindow(e, windows_[current_])) return nullptr;
  size_t first = 0;
  while (first < current_ && !InWindow(e, windows_[first])) ++first;
  return first == current_ ? &layer : &scratch_;
}

void Planner::DrawExtrasIn(const Window& win) {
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

void Planner::Emit(Op op, std::initializer_list<int16_t> words) {
  // Dark dots commute with the layer's other dark pixels, not with a
  // change of colour or an XOR pass.
  if (op == Op::SetXorMode || op == Op::SetColor) FlushDots();
  Call c;
  c.op = op;
  std::copy(words.begin(), words.end(), c.w.begin());
  plan_.push_back(std::move(c));
}

bool Planner::InView(const Extent& e) const {
  const double margin = 2.0 * v_.scale;
  const double x1 = v_.x0 + double{kScreenColumns} * v_.scale, y1 = v_.y0 + double{kScreenRows} * v_.scale;
  return !e.Empty() && e.xMax >= v_.x0 - margin && e.xMin <= x1 + margin && e.yMax >= v_.y0 - margin &&
         e.yMin <= y1 + margin;
}

void Planner::FillSpans(const std::vector<SpanRect>& rects) {
  for (const SpanRect& r : rects) Emit(Op::FillRect, {ColumnX(r.c0), RowY(r.r0), ColumnX(r.c1), RowY(r.r1)});
}

// An area that covers no pixel centre still shows: see ThinBox.
void Planner::FillArea(const Area& area) {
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
std::pair<int, int> Planner::PixelAt(Point p) const {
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
void Planner::ThinBox(Point lo, Point hi, SpanRect r) {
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
bool Planner::Thin(Point lo, Point hi) const {
  return std::fabs(hi.x - lo.x) < 2.0 * v_.scale || std::fabs(hi.y - lo.y) < 2.0 * v_.scale;
}

// The middle pixel of a thin extent, as rows (none for a wider one).
std::vector<SpanRect> Planner::CentreOf(const Extent& e) const {
  if (e.Empty() || !Thin({e.xMin, e.yMin}, {e.xMax, e.yMax})) return {};
  const std::pair<int, int> mid = PixelAt({(e.xMin + e.xMax) / 2, (e.yMin + e.yMax) / 2});
  return {{mid.second, mid.second, mid.first, mid.first}};
}

// A clear object under two pixels across clears at least the pixel its
// middle lies in, as a dark one paints it: a pixel-sized square around
// that pixel's centre joins the pending clears.
void Planner::AddPixelIfSmall(const Extent& e) {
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
void Planner::Dot(int col, int row) {
  if (col < 0 || col >= kScreenColumns || row < 0 || row >= kScreenRows) return;
  pendingDots_.emplace_back(col, row);
}

// The gathered pixels as point lists of up to 4096 records: record 0
// the first pixel's world corner, the rest offsets from it (the driver
// adds them in 16 bits, so wrapped words give back the offset). An
// offset of (0, 0) would end the list: the first pixel again is left out.
void Planner::FlushDots() {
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
std::vector<SpanRect> Planner::CompositeRows(PlacedUnit& unit) {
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
//
// `report` counts the shortfalls of the shared-plane redraws: the report
// of the object that ends the run of clears, or at the end of a window
// that of the run's last clear.
void Planner::FlushClears(LayerReport& report) {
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
      if (!RestoreSharedPlane(ShapeExtent(a))) report.Approximate(kSharedClearKind);
  pendingClears_.clear();
}

void Planner::DrawDark(const Shape& shape, Source source) {
  std::visit([&](const auto& s) { DrawDarkShape(s, source); }, shape);
}

void Planner::DrawDarkShape(const Area& a, Source) { FillArea(a); }

}  // namespace planning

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
  planning::Planner planner(options, result.plan);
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
