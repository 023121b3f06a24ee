// Builds a layer as a reader parses: objects go into the open block with the
// current line, each checked before it is kept. Every limit is here, so the
// Gerber and Excellon readers hold any file to bounded time and memory the
// same way:
//   - an object with a non-finite or negative size, or a degenerate outline,
//     is damage: skipped and counted;
//   - an object outside the driver's world is refused with its line and
//     position (or, cropping, dropped and counted), after its placement;
//   - objects are counted as they will be drawn, every copy of a repeat and
//     every primitive of a macro, before anything is expanded;
//   - the memory the layer takes is charged as its arrays grow, against a
//     limit set from the file's size;
//   - warnings are counted, and the first texts kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/model.h"
#include "board/reader.h"

namespace svga1024::board {

class LayerBuilder {
 public:
  LayerBuilder(Layer& layer, const ReadOptions& options);

  // The line of the file the next objects and messages come from.
  void SetLine(uint32_t line) { line_ = line; }
  uint32_t line() const { return line_; }

  // The first error; once set, every further call is ignored and the reader
  // should stop.
  bool failed() const { return error_.has_value(); }
  const ReadError& error() const { return *error_; }
  // Sets the error (the first one wins) at the current line; returns false
  // so that a parser can `return builder.Fail(...)`.
  bool Fail(ReadErrorKind kind, std::string message);

  // Adds one object to the open block; false when the read must stop.
  bool Add(Shape shape, Source source, bool clear);
  // The same for a disc (a flash of a round aperture, a drilled hole), the
  // commonest object, without the general shape's dispatch.
  bool Add(const Disc& disc, Source source, bool clear);
  // The same for a round trace (a draw with a round aperture).
  bool Add(const RoundTrace& trace, Source source, bool clear);
  // A hint from a reader that can count cheaply: about n more objects will
  // go into the open block, so that it grows once instead of by doubling.
  // The room is charged to the memory limit, and taken only as far as the
  // limits leave it.
  void Reserve(size_t n);
  // Adds the primitives of one flash as a group (pieces with hole set cut
  // the ones before them).
  struct Piece {
    Shape shape;
    bool hole = false;
  };
  bool AddGroup(std::vector<Piece> parts, Source source, bool clear);

  // A block of its own, drawn at placements other than the layer's own
  // (a step and repeat, an aperture block). Objects added while a block is
  // open go into it; blocks nest, the innermost open one taking the objects.
  // `reach`, when the block's placements are already known (a step and
  // repeat), is the extent of its copies' offsets: each object is then
  // checked against the world where its copies land, at its own line.
  void OpenBlock(const Extent* reach = nullptr);
  // Closes the innermost open block and returns its index in layer.blocks.
  uint32_t CloseBlock();
  // Draws a closed block at a placement (its block index set). At the top
  // level this adds the placement to the layer, counting its objects as
  // drawn and checking where they land; inside an open block, the block's
  // objects are copied into it, mapped. `invert` draws the block with its
  // polarities swapped (a block flashed with clear polarity: its dark
  // objects clear, its clear ones dark); at the top level the inverted copy
  // is made once per block and placed like the block itself.
  bool Place(const Placement& placement, bool invert = false);

  // Memory the layer may take, in bytes: the objects as stored (the arrays
  // of their outlines included) and whatever a reader charges for what it
  // holds while it parses. Past it the read fails with a Limit error. No
  // limit until one is set.
  void SetMemoryLimit(uint64_t bytes) { memoryLimit_ = bytes; }
  // Takes (bytes > 0) or gives back (bytes < 0) memory a reader holds;
  // false when the limit is passed (the error is set).
  bool Charge(int64_t bytes);

  void Warn(std::string text);
  void Skip(const std::string& kind, int n = 1) { CountKind(layer_.skipped, kind, n); }
  void Approximate(const std::string& kind, int n = 1) { CountKind(layer_.approximated, kind, n); }
  void Note(std::string text) { layer_.notes.push_back(std::move(text)); }

  // Ends the read: closes the layer's own block, computes the extents;
  // fails with Empty when nothing drawable was kept.
  bool Finish();

  uint64_t drawnObjects() const { return drawn_; }

 private:
  // Whether n objects (one object, or a group) of this extent go into the
  // open block: in the world where they land, and within the counts. When
  // not, failed() tells whether the read must stop.
  bool Admit(const Extent& e, uint64_t n) {
    const OpenBlockState& st = open_.back();
    if (st.topLevel || st.hasReach) {
      if (!InWorld(st.hasReach ? Moved(e, st.reach) : e)) {
        if (!failed()) ++cropped_;
        return false;
      }
      if (st.topLevel && !CountDrawn(n)) return false;
    }
    return CountStored(n);
  }
  // The extent moved by the reach of a block's copies.
  static Extent Moved(const Extent& e, const Extent& reach) {
    if (e.Empty() || reach.Empty()) return e;
    return {e.xMin + reach.xMin, e.yMin + reach.yMin, e.xMax + reach.xMax, e.yMax + reach.yMax};
  }
  // The counts against --max-objects: the checks are inline, the failures
  // not, since every object passes here. n may be a product of large
  // counts: both compare before adding.
  bool CountStored(uint64_t n) {
    if (n > options_.maxObjects || stored_ > options_.maxObjects - n) return TooManyStored();
    stored_ += n;
    return true;
  }
  bool CountDrawn(uint64_t n) {
    if (n > options_.maxObjects || drawn_ > options_.maxObjects - n) return TooManyDrawn();
    drawn_ += n;
    return true;
  }
  bool TooManyStored();
  bool TooManyDrawn();
  bool OverMemory();
  bool CopyInto(const Block& source, const Placement& placement, bool invert);
  template <class T>
  bool Room(std::vector<T>& v, size_t more);
  // Whether the extent lies in the world; if not, fails (or, cropping,
  // returns false with the error unset).
  bool InWorld(const Extent& e) { return board::InWorld(e) || OutsideWorld(e); }
  bool OutsideWorld(const Extent& e);
  // The innermost open block, opening a top-level one when none is.
  Block& Current() { return open_.empty() ? OpenTopLevel() : layer_.blocks[open_.back().index]; }
  Block& OpenTopLevel();

  Layer& layer_;
  const ReadOptions& options_;
  uint32_t line_ = 0;
  std::optional<ReadError> error_;
  uint64_t stored_ = 0;  // objects held in the model
  uint64_t drawn_ = 0;   // objects as drawn, every copy counted
  uint64_t cropped_ = 0;
  uint64_t memory_ = 0;
  uint64_t memoryLimit_ = UINT64_MAX;
  // Inverted copies of blocks placed at the top level: block index, copy.
  std::vector<std::pair<uint32_t, uint32_t>> inverted_;
  // The blocks being filled, innermost last. A top-level block (one the
  // layer draws once, in place) may sit at the bottom.
  struct OpenBlockState {
    uint32_t index = 0;
    bool topLevel = false;
    bool hasReach = false;
    Extent reach;
  };
  std::vector<OpenBlockState> open_;
};

// The extent of a block's objects under a placement's map, before the
// copies' offsets.
Extent MappedExtent(const Block& block, const Affine& map);
// The extent of a placement's offsets: from the smallest to the largest.
Extent OffsetReach(const Placement& placement);

// The memory the reader may take for a file of this size: 48 MB and three
// times the file, so that the file itself, the layer and the reader's own
// tables stay within 64 MB and four times the file.
uint64_t MemoryBudget(size_t inputBytes);

// The bytes an object's shape holds beyond the object, its outline's
// arrays included.
uint64_t ShapeBytes(const Shape& shape);

// Whether every number of a shape is finite and every size non-negative
// (and an outline has at least three points).
bool Sound(const Shape& shape);

}  // namespace svga1024::board
