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

// A linear map followed by a move: x' = xx x + xy y + dx, y' = yx x + yy y + dy.
struct Affine {
  double xx = 1, xy = 0, yx = 0, yy = 1;
  double dx = 0, dy = 0;
  // This map applied after `first`.
  Affine After(const Affine& first) const;
  bool Linear() const { return xx == 1 && xy == 0 && yx == 0 && yy == 1; }
  bool Identity() const { return Linear() && dx == 0 && dy == 0; }
};

using Shape = std::variant<RoundTrace, Disc, Box, Obround, Arc, Ring, Area>;

// What an object was in the file, for the summary.
enum class Source : uint8_t { Draw, Arc, Flash, Region, Macro, Drill };
inline constexpr std::array<const char*, 6> kSourceNames = {"draws",   "arcs",          "flashes",
                                                            "regions", "macro flashes", "holes"};

struct Object {
  Shape shape;
  bool clear = false;  // clear polarity: removes what the layer drew before
  Source source = Source::Draw;
  // An exposure-off primitive of a macro flash: a hole in the primitives of
  // the same flash before it, transparent to what lies under the flash.
  bool hole = false;
  uint32_t line = 0;  // the line of the file it comes from (1-based; 0 unknown)
};

// Objects [first, first + count) of a block drawn as one: the primitives of
// one macro flash. Objects in no group are drawn one by one.
struct Group {
  uint32_t first = 0;
  uint32_t count = 0;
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

// Where a block is drawn: the map of its first copy, then nx x ny copies,
// copy (i, j) moved by i * stepX + j * stepY (board mils, the steps already
// mapped like the objects). A step and repeat is one placement of its block;
// an aperture block flashed several times is one placement per flash.
struct Placement {
  uint32_t block = 0;  // index in Layer::blocks
  Affine map;          // block coordinates to board mils
  uint32_t nx = 1, ny = 1;
  Point stepX, stepY;
  // Some copies reach outside the driver's world: each placed object is
  // checked, and those outside are dropped and counted (cropped reading).
  bool crop = false;
  uint64_t Copies() const { return uint64_t{nx} * ny; }
  Point Offset(uint32_t i, uint32_t j) const { return {i * stepX.x + j * stepY.x, i * stepX.y + j * stepY.y}; }
  // The map of copy (i, j): the first copy's, moved by the copy's offset.
  Affine CopyMap(uint32_t i, uint32_t j) const {
    Affine m = map;
    const Point d = Offset(i, j);
    m.dx += d.x;
    m.dy += d.y;
    return m;
  }
};

// A list of objects in drawing order, in the coordinates of its placements.
struct Block {
  std::vector<Object> objects;
  std::vector<Group> groups;  // ascending, disjoint; only groups of two or more
  Extent extent;              // of its objects, before any placement
};

// What a layer is on the board, from its file function attribute or, failing
// that, its file name. Metadata: the command line draws layers in the order
// given whatever their roles.
enum class Role : uint8_t {
  Unknown,
  Copper,
  SolderMask,
  Paste,
  Legend,
  Profile,
  PlatedDrill,
  NonPlatedDrill,
  Drill,  // holes whose plating the file does not say
  Other,  // a file function with none of the roles above (assembly, fab, ...)
};
enum class Side : uint8_t { None, Top, Bottom, Inner };
inline constexpr std::array<const char*, 10> kRoleNames = {"unknown", "copper",  "solder mask",  "paste",
                                                           "legend",  "profile", "plated drill", "non-plated drill",
                                                           "drill",   "other"};

struct LayerRole {
  Role role = Role::Unknown;
  Side side = Side::None;
  int copperLayer = 0;  // the copper layer's number (1 top), where known
  std::string reason;   // how it was found, for --verbose
};

// The driver's world: 16-bit words in mils, so every placed object must lie
// within +-32.767 in.
inline constexpr double kWorldLimitMils = 32767;
// A position on the far side of the world's edge by less than this (the
// rounding of a coordinate written to its last digit) is taken as on it.
inline constexpr double kWorldSlackMils = 5e-4;
// Whether the extent lies within the world, to that slack.
inline bool InWorld(const Extent& e) {
  const double lim = kWorldLimitMils + kWorldSlackMils;
  return e.Empty() || (e.xMin >= -lim && e.xMax <= lim && e.yMin >= -lim && e.yMax <= lim);
}
// The kind under which objects outside the world are counted when they are
// dropped instead of refused.
inline constexpr const char* kCroppedKind = "objects outside +-32.767 in, dropped (--crop)";

// The number of message texts a layer keeps; further warnings are counted.
inline constexpr size_t kMaxKeptMessages = 100;

struct Layer {
  std::string path;
  std::string name;  // file name without its folder
  // The layer's objects: each placement draws its block's objects, in the
  // order of the placements.
  std::vector<Block> blocks;
  std::vector<Placement> placements;
  bool negative = false;  // the image is drawn dark with its objects clear
  LayerRole role;
  bool complete = true;               // the file ended with its end code (M02, M30)
  int warnings = 0;                   // warnings while reading it
  std::vector<std::string> messages;  // the first kMaxKeptMessages of them, for --verbose
  std::vector<std::string> notes;     // how the reader read it (formats found), for --verbose
  // Attributes of the file (%TF): name, then the fields after it.
  std::vector<std::pair<std::string, std::string>> attributes;
  // Objects the reader could not draw, and objects it gave a nearer form
  // than the file's, counted by kind.
  std::vector<std::pair<std::string, int>> skipped;
  std::vector<std::pair<std::string, int>> approximated;
  Extent extent;  // of its placed objects, in mils

  // The objects once every placement is expanded.
  uint64_t ObjectCount() const;
  // A layer of the given objects, drawn once where they are (for hosts and
  // tests that make layers by hand). Groups may be added to blocks[0].
  static Layer Of(std::vector<Object> objects, std::string name = {});
  // Recomputes the extents of the blocks and the layer.
  void UpdateExtent();
  // Recomputes the layer's extent from its blocks' extents, which the
  // caller keeps up to date.
  void UpdatePlacedExtent();
};

// Adds n to the count of a kind in such a list.
void CountKind(std::vector<std::pair<std::string, int>>& list, const std::string& kind, int n = 1);

// The extent a shape covers, in mils.
Extent ShapeExtent(const Shape& shape);

}  // namespace svga1024::board
