// The board model: layers of primitives in board units (mils, y up), as the
// reader hands them to the planner. Nothing here knows the parser or the
// driver; the reader fills it, the planner turns it into entry calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace svga1024::board {

// A point on the board in mils, y up. Kept in floating point: the host-side
// fills sample the exact outline, and calls round to whole mils.
struct Point {
  double x = 0;
  double y = 0;
};

// A straight draw with a round aperture: the band of `width` around the
// segment, with round ends. A zero-length draw is a disc.
struct RoundTrace {
  Point a, b;
  double width = 0;
};

// A filled circle.
struct Disc {
  Point c;
  double diameter = 0;
};

// An axis-parallel filled rectangle (corners in any order).
struct Box {
  Point lo, hi;
};

// A filled obround of the given total size, centred on c (axis-parallel).
struct Obround {
  Point c;
  double width = 0, height = 0;
};

// A circular arc drawn with a round aperture: the ring sector of `width`
// around the arc of `radius` from `startDeg` sweeping `sweepDeg`
// (counter-clockwise positive, board orientation), with round caps.
struct Arc {
  Point c;
  double radius = 0;
  double startDeg = 0, sweepDeg = 0;
  double width = 0;
};

// A filled annulus: a round pad with a round hole.
struct Ring {
  Point c;
  double outerDiameter = 0, innerDiameter = 0;
};

// A filled area: the union of its contours under the non-zero rule, holes
// running against the outer contours' direction; or, for the file's own
// regions and outlines, the points inside an odd number of times (a contour
// that crosses itself or runs round twice leaves those parts empty, as the
// peer draws them).
struct Area {
  std::vector<std::vector<Point>> contours;
  bool evenOdd = false;
  // The outline is a path of the file's own vertices (a region): when it is
  // filled, each vertex of its straight edges first moves to the nearest
  // pixel corner, while the points along its arcs stay where they are. One
  // flag per point of each contour marks those; missing flags mean none.
  bool onCorners = false;
  std::vector<std::vector<bool>> onArc = {};
};

using Shape = std::variant<RoundTrace, Disc, Box, Obround, Arc, Ring, Area>;

// What an object was in the file, for the summary.
enum class Source : uint8_t { Draw, Arc, Flash, Region, Macro, Drill };
inline constexpr std::array<const char*, 6> kSourceNames = {"draws", "arcs", "flashes", "regions", "macro flashes",
                                                              "holes"};

struct Object {
  Shape shape;
  bool clear = false;  // clear polarity: removes what the layer drew before
  Source source = Source::Draw;
  bool partOfPrevious = false;  // a further primitive of the same macro flash
  // An exposure-off primitive of a macro: a hole in the primitives of the
  // same flash before it, transparent to what lies under the flash.
  bool hole = false;
};

struct Extent {
  double xMin = 0, yMin = 0, xMax = -1, yMax = -1;
  bool Empty() const { return xMax < xMin || yMax < yMin; }
  void Add(double x, double y) {
    if (Empty()) {
      xMin = xMax = x;
      yMin = yMax = y;
      return;
    }
    if (x < xMin) xMin = x;
    if (x > xMax) xMax = x;
    if (y < yMin) yMin = y;
    if (y > yMax) yMax = y;
  }
  void Add(const Extent& e) {
    if (e.Empty()) return;
    Add(e.xMin, e.yMin);
    Add(e.xMax, e.yMax);
  }
};

struct Layer {
  std::string path;
  std::string name;          // file name without its folder
  std::vector<Object> objects;
  bool negative = false;     // the image is drawn dark with its objects clear
  int warnings = 0;          // libgerbv's warnings while reading it
  std::vector<std::string> messages;  // their texts, for --verbose
  // Objects the reader could not draw, and objects it gave a nearer form
  // than the file's, counted by kind.
  std::vector<std::pair<std::string, int>> skipped;
  std::vector<std::pair<std::string, int>> approximated;
  Extent extent;             // of its objects, in mils
};

// Adds n to the count of a kind in such a list.
void CountKind(std::vector<std::pair<std::string, int>>& list, const std::string& kind, int n = 1);

// The extent a shape covers, in mils.
Extent ShapeExtent(const Shape& shape);

}  // namespace svga1024::board
