#include "board/builder.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "board/geometry.h"

namespace svga1024::board {

namespace {

constexpr const char* kDamagedKind = "objects with a non-finite or negative size, or a degenerate outline";

bool Finite(double v) { return std::isfinite(v); }
bool FinitePoint(Point p) { return Finite(p.x) && Finite(p.y); }
bool Size(double v) { return Finite(v) && v >= 0; }

// a * b, or UINT64_MAX when that does not fit.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

std::string PositionText(double x, double y) {
  // Four decimals of an inch up to a million inches, beyond that as many
  // significant digits: every position fits the line, whatever its size.
  auto inches = [](double v) {
    char text[40];
    std::snprintf(text, sizeof text, std::fabs(v) < 1e9 ? "%.4f" : "%.4g", v / 1000);
    return std::string(text);
  };
  return "position " + inches(x) + "," + inches(y) + " in";
}

}  // namespace

bool Sound(const Shape& shape) {
  return std::visit(
      [](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoundTrace>) return FinitePoint(s.a) && FinitePoint(s.b) && Size(s.width);
        if constexpr (std::is_same_v<T, Disc>) return FinitePoint(s.c) && Size(s.diameter);
        if constexpr (std::is_same_v<T, Box>) return FinitePoint(s.lo) && FinitePoint(s.hi);
        if constexpr (std::is_same_v<T, Obround>) return FinitePoint(s.c) && Size(s.width) && Size(s.height);
        if constexpr (std::is_same_v<T, Arc>)
          return FinitePoint(s.c) && Size(s.radius) && Finite(s.startDeg) && Finite(s.sweepDeg) && Size(s.width);
        if constexpr (std::is_same_v<T, Ring>)
          return FinitePoint(s.c) && Size(s.outerDiameter) && Size(s.innerDiameter) &&
                 s.innerDiameter < s.outerDiameter;
        if constexpr (std::is_same_v<T, Area>) {
          bool any = false;
          for (const auto& c : s.contours) {
            if (c.size() >= 3) any = true;
            for (Point p : c)
              if (!FinitePoint(p)) return false;
          }
          return any;
        }
      },
      shape);
}

uint64_t MemoryBudget(size_t inputBytes) {
  constexpr uint64_t kBase = uint64_t{48} << 20;
  return kBase + SaturatingProduct(3, inputBytes);
}

uint64_t ShapeBytes(const Shape& shape) {
  const auto* area = std::get_if<Area>(&shape);
  if (area == nullptr) return 0;
  uint64_t n = area->contours.capacity() * sizeof(std::vector<Point>) +
               area->onArc.capacity() * sizeof(std::vector<bool>);
  for (const auto& c : area->contours) n += c.capacity() * sizeof(Point);
  for (const auto& f : area->onArc) n += f.capacity() / 8 + 8;
  return n;
}

Extent MappedExtent(const Block& block, const Affine& map) {
  if (map.Identity()) return block.extent;
  Extent e;
  const bool keepsAxes = (map.xy == 0 && map.yx == 0) || (map.xx == 0 && map.yy == 0);
  if (keepsAxes) {
    if (block.extent.Empty()) return e;
    for (Point p : {Point{block.extent.xMin, block.extent.yMin}, Point{block.extent.xMax, block.extent.yMax}}) {
      const Point q = Apply(map, p);
      e.Add(q.x, q.y);
    }
    return e;
  }
  for (const Object& o : block.objects) e.Add(ShapeExtent(Transform(o.shape, map)));
  return e;
}

Extent OffsetReach(const Placement& p) {
  Extent e;
  const uint32_t ix = p.nx > 0 ? p.nx - 1 : 0, jy = p.ny > 0 ? p.ny - 1 : 0;
  for (Point d : {p.Offset(0, 0), p.Offset(ix, 0), p.Offset(0, jy), p.Offset(ix, jy)}) e.Add(d.x, d.y);
  return e;
}

LayerBuilder::LayerBuilder(Layer& layer, const ReadOptions& options) : layer_(layer), options_(options) {}

bool LayerBuilder::Fail(ReadErrorKind kind, std::string message) {
  if (!error_) error_ = ReadError{kind, line_, std::move(message)};
  return false;
}

void LayerBuilder::Warn(std::string text) {
  ++layer_.warnings;
  if (layer_.messages.size() < kMaxKeptMessages) {
    char where[32];
    std::snprintf(where, sizeof where, "line %u: ", line_);
    layer_.messages.push_back(where + std::move(text));
  }
}

bool LayerBuilder::Charge(int64_t bytes) {
  if (bytes < 0) {
    const uint64_t back = 0 - static_cast<uint64_t>(bytes);
    memory_ = back > memory_ ? 0 : memory_ - back;
    return !failed();
  }
  memory_ += static_cast<uint64_t>(bytes);
  if (memory_ > memoryLimit_) [[unlikely]]
    return OverMemory();
  return true;
}

bool LayerBuilder::OverMemory() {
  const uint64_t mb = memoryLimit_ >> 20;
  return Fail(ReadErrorKind::Limit, "the layer needs more than " + std::to_string(mb) +
                                        " MB of memory (the limit is 48 MB and three times the file's size)");
}

// Makes room for `more` elements in v, charging what its array takes. While
// the elements move to a larger array the old one is held too: both count
// until the move is done.
template <class T>
bool LayerBuilder::Room(std::vector<T>& v, size_t more) {
  if (v.capacity() - v.size() >= more) [[likely]]
    return !failed();
  const size_t old = v.capacity();
  const size_t grown = std::max(v.size() + more, 2 * old);
  if (!Charge(static_cast<int64_t>(grown * sizeof(T)))) return false;
  v.reserve(grown);
  return Charge(-static_cast<int64_t>(old * sizeof(T)));
}

bool LayerBuilder::TooManyStored() {
  return Fail(ReadErrorKind::Limit,
              "more than " + std::to_string(options_.maxObjects) + " objects to hold (--max-objects)");
}

bool LayerBuilder::TooManyDrawn() {
  return Fail(ReadErrorKind::Limit, "more than " + std::to_string(options_.maxObjects) +
                                        " objects after step and repeat and macros (--max-objects)");
}

bool LayerBuilder::OutsideWorld(const Extent& e) {
  if (options_.crop) return false;
  // Name the corner that lies furthest out.
  const double x = std::fabs(e.xMin) > std::fabs(e.xMax) ? e.xMin : e.xMax;
  const double y = std::fabs(e.yMin) > std::fabs(e.yMax) ? e.yMin : e.yMax;
  Fail(ReadErrorKind::Range, PositionText(x, y) + " lies outside +-32.767 in");
  return false;
}

Block& LayerBuilder::OpenTopLevel() {
  // A top-level block of its own, drawn once where its objects are, after
  // whatever the layer placed before it.
  const auto index = static_cast<uint32_t>(layer_.blocks.size());
  Room(layer_.blocks, 1);
  layer_.blocks.emplace_back();
  Placement p;
  p.block = index;
  Room(layer_.placements, 1);
  layer_.placements.push_back(p);
  OpenBlockState st;
  st.index = index;
  st.topLevel = true;
  open_.push_back(st);
  return layer_.blocks[index];
}

bool LayerBuilder::Add(Shape shape, Source source, bool clear) {
  if (failed()) return false;
  if (!Sound(shape)) {
    Skip(kDamagedKind);
    return true;
  }
  Block& block = Current();
  const Extent e = ShapeExtent(shape);
  if (!Admit(e, 1)) return !failed();
  if (!Room(block.objects, 1) || !Charge(static_cast<int64_t>(ShapeBytes(shape)))) return false;
  block.extent.Add(e);
  block.objects.push_back(Object{std::move(shape), clear, source, false, line_});
  return true;
}

bool LayerBuilder::Add(const Disc& disc, Source source, bool clear) {
  if (failed()) return false;
  if (!FinitePoint(disc.c) || !Size(disc.diameter)) {
    Skip(kDamagedKind);
    return true;
  }
  Block& block = Current();
  // ShapeExtent's extent of a disc, whose size is sound.
  const double r = disc.diameter / 2;
  const Extent e{disc.c.x - r, disc.c.y - r, disc.c.x + r, disc.c.y + r};
  if (!Admit(e, 1)) return !failed();
  if (!Room(block.objects, 1)) return false;
  block.extent.Add(e);
  block.objects.push_back(Object{disc, clear, source, false, line_});
  return true;
}

bool LayerBuilder::Add(const RoundTrace& trace, Source source, bool clear) {
  if (failed()) return false;
  if (!FinitePoint(trace.a) || !FinitePoint(trace.b) || !Size(trace.width)) {
    Skip(kDamagedKind);
    return true;
  }
  Block& block = Current();
  // ShapeExtent's extent of a round trace, its corners added in its order.
  const double r = trace.width / 2;
  Extent e;
  e.Add(trace.a.x - r, trace.a.y - r);
  e.Add(trace.a.x + r, trace.a.y + r);
  e.Add(trace.b.x - r, trace.b.y - r);
  e.Add(trace.b.x + r, trace.b.y + r);
  if (!Admit(e, 1)) return !failed();
  if (!Room(block.objects, 1)) return false;
  block.extent.Add(e);
  block.objects.push_back(Object{trace, clear, source, false, line_});
  return true;
}

void LayerBuilder::Reserve(size_t n) {
  if (failed()) return;
  std::vector<Object>& objects = Current().objects;
  // Never more than the limits let the layer hold: the objects it may
  // still count, and a quarter of the memory left (the array may yet grow
  // while it moves).
  const uint64_t room = options_.maxObjects > stored_ ? options_.maxObjects - stored_ : 0;
  const uint64_t memory = memoryLimit_ > memory_ ? (memoryLimit_ - memory_) / 4 / sizeof(Object) : 0;
  const auto more = static_cast<size_t>(std::min({uint64_t{n}, room, memory}));
  if (objects.size() + more > objects.capacity()) Room(objects, more);
}

bool LayerBuilder::AddGroup(std::vector<Piece> parts, Source source, bool clear) {
  if (failed()) return false;
  for (const Piece& p : parts)
    if (!Sound(p.shape)) {
      Skip(kDamagedKind);
      return true;
    }
  if (parts.empty()) return true;
  if (parts.size() == 1 && !parts[0].hole) return Add(std::move(parts[0].shape), source, clear);
  Block& block = Current();
  // The group is kept or dropped whole.
  Extent e;
  for (const Piece& p : parts) e.Add(ShapeExtent(p.shape));
  if (!Admit(e, parts.size())) return !failed();
  uint64_t bytes = 0;
  for (const Piece& p : parts) bytes += ShapeBytes(p.shape);
  if (!Room(block.objects, parts.size()) || !Room(block.groups, 1) || !Charge(static_cast<int64_t>(bytes)))
    return false;
  const auto first = static_cast<uint32_t>(block.objects.size());
  for (Piece& p : parts) block.objects.push_back(Object{std::move(p.shape), clear, source, p.hole, line_});
  block.groups.push_back({first, static_cast<uint32_t>(parts.size())});
  block.extent.Add(e);
  return true;
}

void LayerBuilder::OpenBlock(const Extent* reach) {
  // Objects after this block go into a new top-level block, drawn after it.
  if (!open_.empty() && open_.back().topLevel) open_.pop_back();
  OpenBlockState st;
  st.index = static_cast<uint32_t>(layer_.blocks.size());
  Room(layer_.blocks, 1);
  layer_.blocks.emplace_back();
  if (reach != nullptr) {
    st.hasReach = true;
    st.reach = *reach;
    // Nested in a placed block, the copies land where that one's do too.
    for (const OpenBlockState& outer : open_)
      if (outer.hasReach) st.reach = Moved(st.reach, outer.reach);
  }
  open_.push_back(st);
}

uint32_t LayerBuilder::CloseBlock() {
  if (open_.empty() || open_.back().topLevel) {
    // Nothing open (a stray close): an empty block, so that the caller's
    // placement draws nothing.
    Room(layer_.blocks, 1);
    layer_.blocks.emplace_back();
    return static_cast<uint32_t>(layer_.blocks.size() - 1);
  }
  const uint32_t index = open_.back().index;
  open_.pop_back();
  return index;
}

bool LayerBuilder::Place(const Placement& placement, bool invert) {
  if (failed()) return false;
  if (placement.block >= layer_.blocks.size() || placement.Copies() == 0) return true;
  const bool nested = !open_.empty() && !open_.back().topLevel;
  if (nested) {
    // Inside a block being defined: copy the objects in, mapped and moved.
    const Block source = layer_.blocks[placement.block];
    return CopyInto(source, placement, invert);
  }
  Placement p = placement;
  if (invert) {
    // The block drawn with its polarities swapped: a copy of it, made once.
    uint32_t copy = UINT32_MAX;
    for (const auto& [block, inverse] : inverted_)
      if (block == placement.block) copy = inverse;
    if (copy == UINT32_MAX) {
      if (!open_.empty()) open_.pop_back();
      OpenBlock();
      Placement once;
      once.block = placement.block;
      const Block source = layer_.blocks[placement.block];
      if (!CopyInto(source, once, true)) return false;
      copy = CloseBlock();
      inverted_.emplace_back(placement.block, copy);
    }
    p.block = copy;
  }
  // Top level: the block is drawn as it is, at each copy.
  if (!open_.empty()) open_.pop_back();
  const Block& block = layer_.blocks[p.block];
  if (block.objects.empty()) return true;
  const Extent placed = Moved(MappedExtent(block, p.map), OffsetReach(p));
  if (!InWorld(placed)) {
    if (failed()) return false;
    p.crop = true;
  }
  if (!CountDrawn(SaturatingProduct(block.objects.size(), p.Copies()))) return false;
  if (!Room(layer_.placements, 1)) return false;
  layer_.placements.push_back(p);
  return true;
}

bool LayerBuilder::CopyInto(const Block& source, const Placement& placement, bool invert) {
  if (!CountStored(SaturatingProduct(source.objects.size(), placement.Copies()))) return false;
  for (uint32_t i = 0; i < placement.nx; ++i)
    for (uint32_t j = 0; j < placement.ny; ++j) {
      const Affine m = placement.CopyMap(i, j);
      size_t g = 0;
      for (size_t k = 0; k < source.objects.size();) {
        if (g < source.groups.size() && source.groups[g].first == k) {
          std::vector<Piece> parts;
          for (uint32_t n = 0; n < source.groups[g].count; ++n)
            parts.push_back({Transform(source.objects[k + n].shape, m), source.objects[k + n].hole});
          const Object& head = source.objects[k];
          // The stored count was taken above; AddGroup counts again, so
          // give it back first.
          stored_ -= parts.size();
          if (!AddGroup(std::move(parts), head.source, head.clear != invert)) return false;
          k += source.groups[g].count;
          ++g;
          continue;
        }
        const Object& o = source.objects[k];
        --stored_;
        if (!Add(Transform(o.shape, m), o.source, o.clear != invert)) return false;
        ++k;
      }
    }
  return true;
}

bool LayerBuilder::Finish() {
  if (failed()) return false;
  open_.clear();
  if (cropped_ > 0) Skip(kCroppedKind, static_cast<int>(std::min<uint64_t>(cropped_, INT32_MAX)));
  // Keep and AddGroup kept each block's extent.
  layer_.UpdatePlacedExtent();
  if (layer_.ObjectCount() == 0 || layer_.extent.Empty()) {
    // A fault of the file as a whole, not of its last line.
    line_ = 0;
    std::string why = cropped_ > 0 ? "every object lies outside +-32.767 in and was dropped (--crop); nothing to draw"
                                   : "no drawable object in the file";
    if (!options_.emptyIsLayer) return Fail(ReadErrorKind::Empty, std::move(why));
    ++layer_.warnings;
    if (layer_.messages.size() < kMaxKeptMessages) layer_.messages.push_back(std::move(why));
  }
  return true;
}

}  // namespace svga1024::board
