// The calls the board host makes, as data: the planner writes them, and a
// runner plays them through a Session or writes them as a call script.
#pragma once

#include <svga1024/session.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svga1024::board {

// The entries the board host uses, with their argument words.
enum class Op : uint8_t {
  OpenDisplay,     // maxScale
  SetClipWindow,   // x0, y0, x1, y1
  SetOrigin,       // x, y
  SetScale,        // s
  SetColor,        // c
  SetNormalMode,   //
  SetXorMode,      //
  FillRect,        // x0, y0, x1, y1
  DrawTrace,       // x0, y0, x1, y1, width, style
  DrawOval,        // x, y, rx, ry, fill
  DrawThickArc,    // cx, cy, xs, ys, xe, ye, r, w
  DrawGridOffset,  // spacing, offX, offY
  MoveTo,          // x, y
  DrawStrokeText,  // text; dx, dy, size
  DrawPointList,   // count; points
  DrawLine,        // x0, y0, x1, y1
  SetCursor,       // show, x, y
  SetCursorStyle,  // kind, size
};
inline constexpr int kOpCount = 18;

struct OpInfo {
  std::string_view name;
  int words;  // argument words besides the text
};
// An op as the entry table's public row named `name` gives it; a name the
// table does not have does not compile.
constexpr OpInfo FromRow(std::string_view name) {
  for (const EntryRow& row : kEntries) {
    if (row.name != name) continue;
    int words = 0;
    for (const char c : row.args) words += c == 'w' ? 1 : 0;
    return {row.name, words};
  }
  throw "no entry of that name";
}
inline constexpr std::array<OpInfo, kOpCount> kOps = {{
    FromRow("OpenDisplay"),
    FromRow("SetClipWindow"),
    FromRow("SetOrigin"),
    FromRow("SetScale"),
    FromRow("SetColor"),
    FromRow("SetNormalMode"),
    FromRow("SetXorMode"),
    FromRow("FillRect"),
    FromRow("DrawTrace"),
    FromRow("DrawOval"),
    FromRow("DrawThickArc"),
    FromRow("DrawGridOffset"),
    FromRow("MoveTo"),
    FromRow("DrawStrokeText"),
    FromRow("DrawPointList"),
    FromRow("DrawLine"),
    FromRow("SetCursor"),
    FromRow("SetCursorStyle"),
}};
inline const OpInfo& InfoOf(Op op) { return kOps[static_cast<size_t>(op)]; }

struct Call {
  Op op = Op::SetNormalMode;
  std::array<int16_t, 8> w{};
  std::string text;  // DrawStrokeText only
  // DrawPointList only: record 0 absolute, the rest offsets from it (w[0]
  // holds the count).
  std::vector<std::pair<int16_t, int16_t>> points;
};

using Plan = std::vector<Call>;

// The plan as a call script for `svga1024 run`, one line per call.
std::string PlanToScript(const Plan& plan);

}  // namespace svga1024::board
