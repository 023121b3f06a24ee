// The planner's own class, shared by its parts: the layer loop
// (planner.cpp), pads and rings (planner_pads.cpp), traces and thick arcs
// (planner_arcs.cpp), the redraw of a shared plane (planner_shared.cpp) and
// the draft view (planner_draft.cpp). Only the planner's files include it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "board/geometry.h"
#include "board/placed.h"
#include "board/planner.h"

namespace svga1024::board::planning {

inline int16_t Saturate(int64_t v) {
  return static_cast<int16_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}
// A whole number within [lo, hi] for any double, NaN giving lo.
inline int ClampedInt(double v, double lo, double hi) { return static_cast<int>(v >= lo ? std::min(v, hi) : lo); }
// A world word that may wrap on purpose: the driver takes differences of
// such words in 16 bits, which gives back the intended offset.
inline int16_t Wrap(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Adds one to a count, which stops at the largest int: a layer made by hand
// may place more copies than any count holds.
inline void Bump(int& n, int64_t by = 1) {
  n = static_cast<int>(std::min<int64_t>(int64_t{n} + by, std::numeric_limits<int>::max()));
}

// A run of screen columns (or rows) drawn through one clip window: the
// cells first..last, whose world units lo..hi lie in the 16-bit world.
struct Band {
  int first = 0, last = 0;
  int64_t lo = 0, hi = 0;
};

class Planner {
 public:
  Planner(const PlanOptions& options, Plan& plan);

  // The number of clip windows the screen is drawn through.
  size_t Windows() const { return windows_.size(); }

  void Open();
  // Draws the layer drawn `index`th in the colour of place `place`.
  void DrawLayer(const Layer& layer, int index, int place, int layerCount, LayerReport& report);
  // The grid and the label, through each clip window.
  void DrawExtras();

 private:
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
  // One clip window: its columns and its rows.
  struct Window {
    Band x, y;
  };

  // ---- the layer loop (planner.cpp)
  void DrawLayerIn(const Layer& layer, int index, int place, int layerCount, LayerReport& report, size_t window);
  void DrawUnit(PlacedUnit& unit, bool negative, LayerReport& counts, LayerReport& layer);
  void DrawWithHoles(PlacedUnit& unit, bool clear, LayerReport& counts, LayerReport& layer);
  void SelectWindow(size_t w);
  bool InWindow(const Extent& e, const Window& win) const;
  LayerReport* CountHere(const Extent& e, LayerReport& layer);
  void DrawExtrasIn(const Window& win);
  void Emit(Op op, std::initializer_list<int16_t> words);
  int16_t Wx(double x) const { return Saturate(std::llround(x)); }
  int16_t Wy(double y) const { return Saturate(-std::llround(y)); }
  int16_t ColumnX(int c) const { return Saturate(int64_t{v_.x0} + int64_t{c} * v_.scale); }
  int16_t RowY(int r) const { return Saturate(clipYMin_ + int64_t{r} * v_.scale); }
  bool InView(const Extent& e) const;
  void FillSpans(const std::vector<SpanRect>& rects);
  void FillArea(const Area& area);
  std::pair<int, int> PixelAt(Point p) const;
  void ThinBox(Point lo, Point hi, SpanRect r);
  bool Thin(Point lo, Point hi) const;
  std::vector<SpanRect> CentreOf(const Extent& e) const;
  void AddPixelIfSmall(const Extent& e);
  void Dot(int col, int row);
  void FlushDots();
  std::vector<SpanRect> CompositeRows(PlacedUnit& unit);
  void FlushClears(LayerReport& report);
  void DrawDark(const Shape& shape, Source source);
  void DrawDarkShape(const Area& a, Source source);

  // ---- pads and rings (planner_pads.cpp)
  uint16_t DiscRadius(double diameter) const;
  std::pair<int, int> FlashCorner(Point c) const;
  void HostDot(Point c, double diameter, double hole);
  void DrawDisc(Point c, double diameter, Source source);
  void EvenDisc(Point c, double pixels);
  bool EvenObround(const Obround& o);
  bool ThinObround(const Obround& o);
  bool EvenRing(const Ring& g);
  void DrawDarkShape(const Disc& d, Source source);
  void DrawDarkShape(const Box& b, Source source);
  void DrawDarkShape(const Obround& o, Source source);
  void DrawDarkShape(const Ring& g, Source source);

  // ---- traces and thick arcs (planner_arcs.cpp)
  std::pair<int, int> NearestPixel(Point p) const;
  void ThinTrace(const RoundTrace& t);
  void DrawDarkShape(const RoundTrace& t, Source source);
  void FillCentreColumn(Point c, int64_t r, int64_t outer, bool top);
  void ThickArcPiece(Point c, int64_t r, int64_t w, double fromDeg, double toDeg);
  void ThickArc(Point c, int64_t r, int64_t w, double lo, double hi);
  void DrawDarkShape(const Arc& a, Source source);

  // ---- the redraw of a shared plane (planner_shared.cpp)
  bool RestoreSharedPlane(const Extent& cleared);
  void Redraw(PlacedUnit& unit);
  void Survey(Drawn& d) const;
  bool ClearedLater(const Drawn& d, uint64_t ordinal, const Extent& e) const;

  // ---- draft (planner_draft.cpp)
  void DraftUnit(PlacedUnit& unit, bool negative, LayerReport& report);
  void Line(Point a, Point b);
  void Path(const std::vector<Point>& points, bool closed);
  void OutlineOval(Point c, int64_t rx, int64_t ry);
  void DraftShape(const RoundTrace& t);
  void DraftShape(const Arc& a);
  void DraftShape(const Disc& d);
  void DraftShape(const Box& b);
  void DraftShape(const Obround& o);
  void DraftShape(const Ring& g);
  void DraftShape(const Area& a);

  const PlanOptions& o_;
  View v_;
  Plan& plan_;
  int64_t clipYMin_ = 0;  // world y of the screen's top row
  std::vector<Window> windows_;
  size_t current_ = 0;   // the clip window selected
  LayerReport scratch_;  // counts made again in later windows
  bool sharedPlane_ = false;
  int index_ = 0;  // of the layer being drawn
  // The layers before it, for redrawing on a shared plane.
  std::vector<Drawn> drawn_;
  // Clear objects waiting to be drawn together (see FlushClears), and the
  // report the last of them counted to.
  std::vector<Area> pendingClears_;
  LayerReport* pendingReport_ = nullptr;
  std::vector<std::pair<int, int>> pendingDots_;  // (column, row), see Dot
};

}  // namespace svga1024::board::planning
