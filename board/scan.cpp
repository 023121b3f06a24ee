#include "board/scan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace svga1024::board {

namespace {

struct Crossing {
  int row;
  double u;  // column coordinate: pixel c's centre is at u = c
  int dir;
  // An edge between pixel corners crosses a row's centre line exactly at
  // n / d columns from the screen's left edge (d > 0, 0 when not exact);
  // dx and dy (dy > 0) are the edge's run down the screen.
  int64_t n = 0, d = 0;
  int64_t dx = 0, dy = 0;
};

// Crossings of one row from left to right. An exact crossing's u is its
// n / d rounded, which keeps their order; where u is equal, exact crossings
// follow the others, in their exact order, and those at the same point in
// the order they have just above the centre line, where the pixels are
// sampled (see FirstRight). The order is a strict weak one, as sorting needs.
bool Before(const Crossing& a, const Crossing& b) {
  if (a.row != b.row) return a.row < b.row;
  if (a.u != b.u) return a.u < b.u;
  if ((a.d == 0) != (b.d == 0)) return a.d == 0;
  if (a.d == 0) return false;
  const int64_t l = a.n * b.d, r = b.n * a.d;
  if (l != r) return l < r;
  return a.dx * b.dy > b.dx * a.dy;
}

// Device row coordinate of a board y: row r's centre lies at r.
double RowOf(double y, const View& v) { return (v.y0 + double{kScreenRows} * v.scale - y) / v.scale - 0.5; }
double ColumnOf(double x, const View& v) { return (x - v.x0) / v.scale - 0.5; }

// A pixel index from a coordinate that may lie far off the screen (or not
// be a number): kept within a pixel of the screen before it is converted.
int ToIndex(double v, int size) {
  if (!(v > -2.0)) return -2;
  if (v > size + 1.0) return size + 1;
  return static_cast<int>(v);
}

// The rows a scan takes at once, from lo to hi, and, when counts is set,
// only the number of crossings each row will have, as differences: row r's
// count is the sum of counts[0..r].
struct RowWindow {
  int lo = 0, hi = kScreenRows - 1;
  std::vector<int64_t>* counts = nullptr;
  // Adds the crossings of rows first..last, or counts them; false when
  // they are counted only.
  bool Take(int& first, int& last) const {
    first = std::max(first, lo);
    last = std::min(last, hi);
    if (counts == nullptr) return true;
    if (first <= last) {
      ++(*counts)[static_cast<size_t>(first)];
      --(*counts)[static_cast<size_t>(last) + 1];
    }
    return false;
  }
};

void AddCrossings(std::vector<Crossing>& out, const std::vector<Point>& contour, const View& v, const RowWindow& w) {
  const size_t n = contour.size();
  for (size_t i = 0; i < n; ++i) {
    const Point p = contour[i];
    const Point q = contour[(i + 1) % n];
    // An edge without numbers for its ends has no crossings to sort.
    if (p.y == q.y || !std::isfinite(p.x + p.y + q.x + q.y)) continue;
    const double rp = RowOf(p.y, v), rq = RowOf(q.y, v);
    // Rows whose centre lies in [low y, high y): row coordinates in
    // (rHigh, rLow], so a vertex shared by two edges counts once.
    const double top = std::min(rp, rq), bottom = std::max(rp, rq);
    int first = ToIndex(std::floor(top), kScreenRows) + 1;
    int last = ToIndex(std::floor(bottom), kScreenRows);
    first = std::max(first, 0);
    last = std::min(last, kScreenRows - 1);
    if (!w.Take(first, last)) continue;
    const int dir = q.y > p.y ? 1 : -1;
    const double up = ColumnOf(p.x, v), uq = ColumnOf(q.x, v);
    for (int r = first; r <= last; ++r) {
      const double t = (r - rp) / (rq - rp);
      out.push_back({r, up + (uq - up) * t, dir});
    }
  }
}

// Snapped coordinates stay within this many pixels of the screen's corner,
// which holds every board in the driver's range at any scale and keeps the
// exact products below within 64 bits.
constexpr int64_t kCornerReach = int64_t{1} << 18;

// The pixel corner nearest to a board coordinate, counted in pixels from the
// view's left or bottom edge; half-way goes to the lower one. A hair of
// slack keeps coordinates read from inches, a little off the half, on it.
int64_t NearestCorner(double pixels) {
  const double c = std::ceil(pixels - 0.5 - 1e-7);
  if (!(c > -double(kCornerReach))) return -kCornerReach;
  return static_cast<int64_t>(std::min(c, double(kCornerReach)));
}

// A region's outline: the vertices of its straight edges on the nearest
// pixel corners, the points of its arcs (onArc) where they are. Edges
// between two corners cross the rows' centre lines exactly.
void AddCornerCrossings(std::vector<Crossing>& out, const std::vector<Point>& contour, const std::vector<bool>* onArc,
                        const View& v, const RowWindow& w) {
  const size_t n = contour.size();
  struct Vertex {
    double x, y;  // pixels from the screen's top left corner, y down
    bool corner;  // x and y are whole
  };
  std::vector<Vertex> pts(n);
  for (size_t i = 0; i < n; ++i) {
    const double px = (contour[i].x - v.x0) / v.scale, py = (contour[i].y - v.y0) / v.scale;
    if (onArc && i < onArc->size() && (*onArc)[i]) {
      // Kept within the same reach as the corners (and a number).
      const double reach = double(kCornerReach);
      pts[i] = {std::isnan(px) ? -reach : std::clamp(px, -reach, reach),
                kScreenRows - (std::isnan(py) ? -reach : std::clamp(py, -reach, reach)), false};
    } else {
      pts[i] = {double(NearestCorner(px)), double(kScreenRows - NearestCorner(py)), true};
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const Vertex p = pts[i], q = pts[(i + 1) % n];
    if (p.y == q.y) continue;
    const bool down = q.y > p.y;
    const Vertex a = down ? p : q, b = down ? q : p;  // a above b
    const int dir = down ? -1 : 1;                    // board y falls as rows go down
    if (a.corner && b.corner) {
      const auto x0 = static_cast<int64_t>(a.x), y0 = static_cast<int64_t>(a.y);
      const auto dx = static_cast<int64_t>(b.x) - x0, dy = static_cast<int64_t>(b.y) - y0;
      // Rows whose centre line lies between the ends; x = x0 + dx (r + 1/2 - y0) / dy.
      int first = static_cast<int>(std::max<int64_t>(y0, 0));
      int last = static_cast<int>(std::min<int64_t>(y0 + dy - 1, kScreenRows - 1));
      if (!w.Take(first, last)) continue;
      for (int64_t r = first; r <= last; ++r) {
        Crossing c{static_cast<int>(r), 0, dir};
        c.d = 2 * dy;
        c.n = 2 * x0 * dy + dx * (2 * (r - y0) + 1);
        c.dx = dx;
        c.dy = dy;
        c.u = double(c.n) / double(c.d) - 0.5;
        out.push_back(c);
      }
      continue;
    }
    // Rows whose centre line lies in (a.y, b.y], so that a vertex shared by
    // two such edges counts once.
    int first = std::max(ToIndex(std::floor(a.y - 0.5), kScreenRows) + 1, 0);
    int last = std::min(ToIndex(std::floor(b.y - 0.5), kScreenRows), kScreenRows - 1);
    if (!w.Take(first, last)) continue;
    for (int r = first; r <= last; ++r) {
      const double t = (r + 0.5 - a.y) / (b.y - a.y);
      out.push_back({r, a.x + (b.x - a.x) * t - 0.5, dir});
    }
  }
}

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The columns to the right of a crossing where a span starts, and to its
// left where one ends. Exact crossings sample each pixel just above its
// centre: a centre on an edge is in when the edge leans towards it there.
int FirstRight(const Crossing& c) {
  if (c.d == 0) return ToIndex(std::ceil(c.u), kScreenColumns);
  // Pixel k is right of n / d when (2 k + 1) d > 2 n.
  const int64_t a = 2 * c.n - c.d, b = 2 * c.d;
  const int64_t q = FloorDiv(a, b);
  const int64_t k = (q * b == a && c.dx > 0) ? q : q + 1;
  return static_cast<int>(std::clamp<int64_t>(k, -2, kScreenColumns + 1));
}
int LastLeft(const Crossing& c) {
  if (c.d == 0) return ToIndex(std::floor(c.u), kScreenColumns);
  const int64_t a = 2 * c.n - c.d, b = 2 * c.d;
  const int64_t q = FloorDiv(a, b);
  const int64_t k = (q * b == a && c.dx >= 0) ? q - 1 : q;
  return static_cast<int>(std::clamp<int64_t>(k, -2, kScreenColumns + 1));
}

// Rows of crossings turned into rectangles: equal runs of neighbouring rows
// join one. Rows come in windows from the top down; the rectangles open at
// a window's last row carry on into the next.
class RowJoiner {
 public:
  explicit RowJoiner(bool evenOdd) : evenOdd_(evenOdd) {}

  void Add(std::vector<Crossing>& crossings) {
    std::sort(crossings.begin(), crossings.end(), Before);
    size_t i = 0;
    while (i < crossings.size()) {
      const int r = crossings[i].row;
      runs_.clear();
      int winding = 0;
      int c0 = 0;
      for (; i < crossings.size() && crossings[i].row == r; ++i) {
        const int before = winding;
        winding += crossings[i].dir;
        if (!Inside(before) && Inside(winding)) c0 = FirstRight(crossings[i]);
        if (Inside(before) && !Inside(winding)) {
          int c1 = LastLeft(crossings[i]);
          c0 = std::max(c0, 0);
          c1 = std::min(c1, kScreenColumns - 1);
          if (c0 > c1) continue;
          if (!runs_.empty() && runs_.back().second + 1 >= c0) runs_.back().second = std::max(runs_.back().second, c1);
          else runs_.emplace_back(c0, c1);
        }
      }
      rects_.Add(r, runs_);
    }
  }

  std::vector<SpanRect> Finish() { return rects_.Take(); }

 private:
  bool Inside(int winding) const { return evenOdd_ ? (winding & 1) != 0 : winding != 0; }

  bool evenOdd_;
  RowRects rects_;
  std::vector<ColumnRun> runs_;
};

// The crossings a scan holds at once: an outline that crosses each row
// many times is scanned a few rows at a time, so that what it holds is
// bounded by the screen and the outline's own size, not by their product.
constexpr int64_t kCrossingsAtOnce = int64_t{1} << 18;

}  // namespace

void RowRects::Add(int row, const std::vector<ColumnRun>& runs) {
  // Both rows' runs are in ascending order: one pass over the runs before
  // finds each run's equal, if it has one.
  const bool below = int64_t{row} == last_ + 1;
  next_.clear();
  size_t k = 0;
  for (const ColumnRun& run : runs) {
    if (below)
      while (k < open_.size() && rects_[open_[k]].c0 < run.first) ++k;
    if (below && k < open_.size() && rects_[open_[k]].c0 == run.first && rects_[open_[k]].c1 == run.second) {
      rects_[open_[k]].r1 = row;
      next_.push_back(open_[k]);
    } else {
      next_.push_back(rects_.size());
      rects_.push_back({row, row, run.first, run.second});
    }
  }
  open_.swap(next_);
  last_ = row;
}

std::vector<SpanRect> RowRects::Take() {
  open_.clear();
  std::vector<SpanRect> rects;
  rects.swap(rects_);
  return rects;
}

std::vector<SpanRect> ScanAreas(const std::vector<const Area*>& areas, const View& view) {
  // One winding count serves one area, or a union of non-zero ones; an
  // even-odd area in a union is scanned on its own and the rows joined.
  const bool evenOdd = std::any_of(areas.begin(), areas.end(), [](const Area* a) { return a->evenOdd; });
  if (evenOdd && areas.size() > 1) {
    std::vector<std::pair<const Area*, bool>> parts;
    for (const Area* a : areas) parts.emplace_back(a, true);
    return ScanComposite(parts, view);
  }
  auto add = [&](std::vector<Crossing>& crossings, const RowWindow& w) {
    for (const Area* a : areas)
      for (size_t k = 0; k < a->contours.size(); ++k) {
        if (a->onCorners)
          AddCornerCrossings(crossings, a->contours[k], k < a->onArc.size() ? &a->onArc[k] : nullptr, view, w);
        else AddCrossings(crossings, a->contours[k], view, w);
      }
  };
  size_t edges = 0;
  for (const Area* a : areas)
    for (const auto& c : a->contours) edges += c.size();
  RowJoiner joiner(evenOdd);
  std::vector<Crossing> crossings;
  if (static_cast<int64_t>(edges) * kScreenRows <= kCrossingsAtOnce) {
    // Few enough edges that every row together stays small.
    add(crossings, RowWindow{});
    joiner.Add(crossings);
    return joiner.Finish();
  }
  // The crossings of each row counted first, then the rows taken in
  // windows of about kCrossingsAtOnce crossings (a row with more is a
  // window of its own).
  std::vector<int64_t> counts(kScreenRows + 1, 0);
  RowWindow counting;
  counting.counts = &counts;
  add(crossings, counting);
  int64_t inRow = 0;
  int lo = 0;
  int64_t held = 0;
  for (int r = 0; r < kScreenRows; ++r) {
    inRow += counts[static_cast<size_t>(r)];
    if (r > lo && held + inRow > kCrossingsAtOnce) {
      crossings.clear();
      add(crossings, RowWindow{lo, r - 1, nullptr});
      joiner.Add(crossings);
      lo = r;
      held = 0;
    }
    held += inRow;
  }
  crossings.clear();
  add(crossings, RowWindow{lo, kScreenRows - 1, nullptr});
  joiner.Add(crossings);
  return joiner.Finish();
}

std::vector<SpanRect> ScanArea(const Area& area, const View& view) { return ScanAreas({&area}, view); }

std::vector<SpanRect> ScanComposite(const std::vector<std::pair<const Area*, bool>>& parts, const View& view) {
  // Each row's covered columns as sorted, disjoint [c0, c1] runs.
  using Runs = std::vector<std::pair<int, int>>;
  std::map<int, Runs> rows;
  for (const auto& [area, add] : parts) {
    std::map<int, Runs> mine;
    for (const SpanRect& r : ScanArea(*area, view))
      for (int y = r.r0; y <= r.r1; ++y) mine[y].emplace_back(r.c0, r.c1);
    for (auto& [y, runs] : mine) {
      Runs& have = rows[y];
      Runs out;
      if (add) {
        Runs all = have;
        all.insert(all.end(), runs.begin(), runs.end());
        std::sort(all.begin(), all.end());
        for (const auto& run : all) {
          if (!out.empty() && run.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, run.second);
          else out.push_back(run);
        }
      } else {
        std::sort(runs.begin(), runs.end());
        for (auto run : have) {
          for (const auto& cut : runs) {
            if (cut.second < run.first || cut.first > run.second) continue;
            if (cut.first > run.first) out.emplace_back(run.first, cut.first - 1);
            run.first = cut.second + 1;
            if (run.first > run.second) break;
          }
          if (run.first <= run.second) out.push_back(run);
        }
      }
      have.swap(out);
    }
  }
  // Equal runs of neighbouring rows join one rectangle.
  RowRects rects;
  for (const auto& [y, runs] : rows) rects.Add(y, runs);
  return rects.Take();
}

SpanRect ScanBox(Point lo, Point hi, const View& v) {
  const double x0 = std::min(lo.x, hi.x), x1 = std::max(lo.x, hi.x);
  const double y0 = std::min(lo.y, hi.y), y1 = std::max(lo.y, hi.y);
  SpanRect s;
  s.c0 = std::max(0, ToIndex(std::ceil(ColumnOf(x0, v)), kScreenColumns));
  s.c1 = std::min(kScreenColumns - 1, ToIndex(std::floor(ColumnOf(x1, v)), kScreenColumns));
  s.r0 = std::max(0, ToIndex(std::ceil(RowOf(y1, v)), kScreenRows));
  s.r1 = std::min(kScreenRows - 1, ToIndex(std::floor(RowOf(y0, v)), kScreenRows));
  return s;
}

}  // namespace svga1024::board
