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
  bool operator<(const Crossing& o) const { return row != o.row ? row < o.row : u < o.u; }
};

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

void AddCrossings(std::vector<Crossing>& out, const std::vector<Point>& contour, const View& v) {
  const size_t n = contour.size();
  for (size_t i = 0; i < n; ++i) {
    const Point p = contour[i];
    const Point q = contour[(i + 1) % n];
    if (p.y == q.y) continue;
    const double rp = RowOf(p.y, v), rq = RowOf(q.y, v);
    // Rows whose centre lies in [low y, high y): row coordinates in
    // (rHigh, rLow], so a vertex shared by two edges counts once.
    const double top = std::min(rp, rq), bottom = std::max(rp, rq);
    int first = ToIndex(std::floor(top), kScreenRows) + 1;
    int last = ToIndex(std::floor(bottom), kScreenRows);
    first = std::max(first, 0);
    last = std::min(last, kScreenRows - 1);
    const int dir = q.y > p.y ? 1 : -1;
    const double up = ColumnOf(p.x, v), uq = ColumnOf(q.x, v);
    for (int r = first; r <= last; ++r) {
      const double t = (r - rp) / (rq - rp);
      out.push_back({r, up + (uq - up) * t, dir});
    }
  }
}

std::vector<SpanRect> JoinRows(std::vector<Crossing>& crossings, bool evenOdd) {
  auto inside = [evenOdd](int winding) { return evenOdd ? (winding & 1) != 0 : winding != 0; };
  std::sort(crossings.begin(), crossings.end());
  std::vector<SpanRect> done;
  // Runs of the row before, (c0, c1) -> the first row of their rectangle.
  std::map<std::pair<int, int>, int> open, next;
  int row = -2;
  std::vector<std::pair<int, int>> runs;
  size_t i = 0;
  while (i < crossings.size()) {
    const int r = crossings[i].row;
    runs.clear();
    int winding = 0;
    double start = 0;
    for (; i < crossings.size() && crossings[i].row == r; ++i) {
      const int before = winding;
      winding += crossings[i].dir;
      if (!inside(before) && inside(winding)) start = crossings[i].u;
      if (inside(before) && !inside(winding)) {
        int c0 = ToIndex(std::ceil(start), kScreenColumns);
        int c1 = ToIndex(std::floor(crossings[i].u), kScreenColumns);
        c0 = std::max(c0, 0);
        c1 = std::min(c1, kScreenColumns - 1);
        if (c0 > c1) continue;
        if (!runs.empty() && runs.back().second + 1 >= c0)
          runs.back().second = std::max(runs.back().second, c1);
        else
          runs.emplace_back(c0, c1);
      }
    }
    next.clear();
    for (const auto& run : runs) {
      auto it = open.find(run);
      next[run] = (it != open.end() && row + 1 == r) ? it->second : r;
    }
    for (auto& [key, first] : open)
      if (!(row + 1 == r && next.count(key) && next[key] == first)) done.push_back({first, row, key.first, key.second});
    open.swap(next);
    row = r;
  }
  for (auto& [key, first] : open) done.push_back({first, row, key.first, key.second});
  std::sort(done.begin(), done.end(), [](const SpanRect& a, const SpanRect& b) {
    return a.r0 != b.r0 ? a.r0 < b.r0 : a.c0 < b.c0;
  });
  return done;
}

}  // namespace

std::vector<SpanRect> ScanAreas(const std::vector<const Area*>& areas, const View& view) {
  // One winding count serves one area, or a union of non-zero ones; an
  // even-odd area in a union is scanned on its own and the rows joined.
  const bool evenOdd = std::any_of(areas.begin(), areas.end(), [](const Area* a) { return a->evenOdd; });
  if (evenOdd && areas.size() > 1) {
    std::vector<std::pair<const Area*, bool>> parts;
    for (const Area* a : areas) parts.emplace_back(a, true);
    return ScanComposite(parts, view);
  }
  std::vector<Crossing> crossings;
  for (const Area* a : areas)
    for (const auto& c : a->contours) AddCrossings(crossings, c, view);
  return JoinRows(crossings, evenOdd);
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
          else
            out.push_back(run);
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
  std::vector<SpanRect> done;
  std::map<std::pair<int, int>, size_t> open;  // run -> its rectangle in done
  int last = -2;
  for (const auto& [y, runs] : rows) {
    std::map<std::pair<int, int>, size_t> next;
    for (const auto& run : runs) {
      auto it = open.find(run);
      if (it != open.end() && last + 1 == y) {
        done[it->second].r1 = y;
        next[run] = it->second;
      } else {
        done.push_back({y, y, run.first, run.second});
        next[run] = done.size() - 1;
      }
    }
    open.swap(next);
    last = y;
  }
  return done;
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
