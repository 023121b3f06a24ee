// The playground's WebAssembly module for boards, over Session and the
// board host: reads Gerber and Excellon files from their bytes, and draws
// a view of them on a fresh PC exactly as `svga1024 board --window` does;
// then plays the page's further calls (the cursor, the measuring line) on
// the same screen, and gives every call made since the view was drawn as a
// call script that `svga1024 run` replays. Scripts have a module of their
// own (entry.cpp): each page mode loads only what it needs, and this one
// has neither the script runner nor the stream library it writes with.
//
// The page passes its inputs in buffers it allocated with malloc (a big
// layer must not go through the wasm stack); results come back as JSON text
// in one buffer (svga_text) and as the screen's pixel values.
#include <emscripten/emscripten.h>
#include <svga1024/session.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/model.h"
#include "board/plan.h"
#include "board/planner.h"
#include "board/reader.h"
#include "board/render.h"
#include "board/viewer.h"

namespace {

using svga1024::Session;
namespace board = svga1024::board;

// ---- JSON out -------------------------------------------------------------

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// Times as whole microseconds: the JSON holds no fractions (the page gets
// the layers' extents, which must be exact, as doubles on the heap).
std::string Microseconds(double ms) { return std::to_string(std::llround(ms * 1000)); }

// ---- boards ---------------------------------------------------------------

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

struct Board {
  std::vector<board::Layer> layers;    // the files read, in their order
  std::vector<board::Layer> mirrored;  // the same seen from below, made when first asked for
  std::optional<Session> session;      // the screen as last drawn
  board::Plan calls;                   // every call made on it since it was opened
  std::vector<double> flashes;         // the doubles asked for last (extents, flash centres)
};

Board& TheBoard() {
  static Board b;
  return b;
}

std::string& Text() {
  static std::string text;
  return text;
}

// Reads a file from the page's pack: a 32-bit little-endian length, then
// that many bytes. False when the pack ends first.
bool TakePart(std::string_view& pack, std::string_view& part) {
  if (pack.size() < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(pack.data());
  const uint32_t n = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  if (pack.size() - 4 < n) return false;
  part = pack.substr(4, n);
  pack.remove_prefix(4 + size_t{n});
  return true;
}

const char* RoleName(board::Role r) {
  const auto i = static_cast<size_t>(r);
  return i < board::kRoleNames.size() ? board::kRoleNames[i] : "unknown";
}

const char* SideName(board::Side s) {
  switch (s) {
    case board::Side::Top: return "top";
    case board::Side::Bottom: return "bottom";
    case board::Side::Inner: return "inner";
    case board::Side::None: break;
  }
  return "";
}

// The files read as the command line reads them: Gerber layers first,
// each adding to the board's extent, then drill files read to fit that
// board. A file that cannot be read is reported and left out; the others
// are read all the same.
int OpenBoard(std::string_view pack) {
  Board& b = TheBoard();
  b = Board{};
  struct File {
    std::string name;
    std::string_view bytes;
    bool drill = false;
    std::optional<board::ReadError> error;
    int layer = -1;
  };
  std::vector<File> files;
  for (std::string_view name, bytes; TakePart(pack, name) && TakePart(pack, bytes);) {
    File f{std::string(name), bytes, false, std::nullopt, -1};
    f.drill = board::SniffKind(bytes) == board::FileKind::Excellon;
    files.push_back(std::move(f));
  }
  const auto started = std::chrono::steady_clock::now();
  board::ReadOptions options;
  std::vector<std::optional<board::Layer>> read(files.size());
  for (const bool drills : {false, true})
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i].drill != drills) continue;
      board::ReadResult r = board::ReadLayer(files[i].bytes, files[i].name, options);
      if (!r.ok) {
        files[i].error = r.error;
        continue;
      }
      if (!drills) options.board.Add(r.layer.extent);
      read[i] = std::move(r.layer);
    }
  for (size_t i = 0; i < files.size(); ++i)
    if (read[i]) {
      files[i].layer = static_cast<int>(b.layers.size());
      b.layers.push_back(std::move(*read[i]));
    }
  const double readMs = MsSince(started);

  std::string& out = Text();
  out = "{\"files\":[";
  for (size_t i = 0; i < files.size(); ++i) {
    const File& f = files[i];
    if (i > 0) out += ',';
    out += "{\"name\":";
    AppendJsonString(out, f.name);
    if (f.error) {
      out += ",\"error\":";
      AppendJsonString(out, board::FormatError(f.name, *f.error));
      if (f.error->kind == board::ReadErrorKind::NotBoard) out += ",\"notBoard\":true";
    } else {
      const board::Layer& l = b.layers[static_cast<size_t>(f.layer)];
      out += ",\"layer\":" + std::to_string(f.layer) + ",\"role\":";
      AppendJsonString(out, RoleName(l.role.role));
      out += ",\"side\":";
      AppendJsonString(out, SideName(l.role.side));
      out += ",\"rank\":" + std::to_string(board::RoleRank(l.role));
      out += ",\"empty\":";
      out += l.extent.Empty() ? "true" : "false";
    }
    out += '}';
  }
  out += "],\"order\":[";
  const std::vector<size_t> order = board::DefaultOrder(b.layers);
  for (size_t k = 0; k < order.size(); ++k) out += (k ? "," : "") + std::to_string(order[k]);
  out += "],\"readUs\":" + Microseconds(readMs) + "}";
  return static_cast<int>(b.layers.size());
}

const std::vector<board::Layer>& SideLayers(bool bottom) {
  Board& b = TheBoard();
  if (!bottom) return b.layers;
  if (b.mirrored.size() != b.layers.size()) {
    b.mirrored.clear();
    for (const board::Layer& l : b.layers) b.mirrored.push_back(board::MirroredLayer(l));
  }
  return b.mirrored;
}

// The words of a draw: x0, y0, scale, flags (1 bottom, 2 draft, 4 fit:
// the layers fitted, x0, y0 and scale found), grid spacing in mils (0
// none), then the indices of the layers to draw, in the list's order.
constexpr int kBottom = 1, kDraft = 2, kFit = 4;

int DrawBoard(const int32_t* words, size_t count) {
  Board& b = TheBoard();
  std::string& out = Text();
  auto fail = [&](int status, const std::string& message) {
    out = "{\"error\":";
    AppendJsonString(out, message);
    out += "}";
    return status;
  };
  if (count < 5) return fail(2, "a draw needs its view");
  const bool bottom = (words[3] & kBottom) != 0;
  const std::vector<board::Layer>& side = SideLayers(bottom);
  std::vector<const board::Layer*> chosen;
  for (size_t k = 5; k < count; ++k) {
    const int32_t i = words[k];
    if (i < 0 || static_cast<size_t>(i) >= side.size()) return fail(2, "no layer " + std::to_string(i));
    chosen.push_back(&side[static_cast<size_t>(i)]);
  }
  board::View view;
  if ((words[3] & kFit) != 0) {
    board::Extent extent;
    for (const board::Layer* l : chosen) extent.Add(l->extent);
    view = board::FitView(extent);
  } else {
    view.x0 = words[0];
    view.y0 = words[1];
    view.scale = words[2];
  }
  if (std::string error = board::CheckView(view); !error.empty()) return fail(2, error);
  const int32_t grid = words[4];
  if (grid < 0 || grid > 32767) return fail(2, "the grid takes a spacing up to 32.767 in");
  if (grid > 0 && grid < 2 * view.scale) return fail(2, "the grid is under two pixels at this scale");

  board::PlanOptions options;
  options.view = view;
  options.gridMils = grid;
  options.draft = (words[3] & kDraft) != 0;
  options.reversed = bottom;
  const auto planStart = std::chrono::steady_clock::now();
  board::PlanResult planned = board::PlanLayers(chosen, options);
  const double planMs = MsSince(planStart);

  // A fresh PC for each view, as the command line draws it.
  const auto drawStart = std::chrono::steady_clock::now();
  svga1024::Result<Session> opened = Session::Open();
  if (!opened.ok()) return fail(1, "cannot start the driver: " + opened.error());
  b.session.emplace(std::move(opened).value());
  b.calls = std::move(planned.plan);
  if (const svga1024::Status st = board::PlayPlan(*b.session, b.calls); !st.ok()) return fail(1, st.error());
  const double drawMs = MsSince(drawStart);

  out = "{\"lines\":[";
  for (size_t k = 0; k < chosen.size(); ++k) {
    if (k > 0) out += ',';
    AppendJsonString(out, board::LayerLine(*chosen[k], planned.layers[k]));
  }
  out += "],\"colors\":[";
  for (size_t k = 0; k < chosen.size(); ++k) out += (k ? "," : "") + std::to_string(planned.layers[k].color);
  out += "],\"view\":[" + std::to_string(view.x0) + "," + std::to_string(view.y0) + "," + std::to_string(view.scale) +
         "],\"area\":";
  AppendJsonString(out, board::ViewArea(view, bottom));
  // The mapping the plan set up, for the calls the page makes on it.
  for (const board::Call& c : b.calls) {
    if (c.op == board::Op::SetClipWindow)
      out += ",\"clip\":[" + std::to_string(c.w[0]) + "," + std::to_string(c.w[1]) + "," + std::to_string(c.w[2]) +
             "," + std::to_string(c.w[3]) + "]";
    if (c.op == board::Op::SetOrigin) {
      out += ",\"origin\":[" + std::to_string(c.w[0]) + "," + std::to_string(c.w[1]) + "]";
      break;
    }
  }
  out += ",\"calls\":" + std::to_string(b.calls.size()) + ",\"planUs\":" + Microseconds(planMs) +
         ",\"drawUs\":" + Microseconds(drawMs) + "}";
  return 0;
}

// Plays `count` calls on the drawn screen, each nine words: the call's
// index in the plan's list of calls (board/plan.h), then its eight words.
int PlayCalls(const int16_t* words, size_t count) {
  Board& b = TheBoard();
  std::string& out = Text();
  out.clear();
  if (!b.session) {
    out = "nothing is drawn";
    return 2;
  }
  board::Plan calls;
  for (size_t k = 0; k < count; ++k) {
    const int16_t* w = words + 9 * k;
    if (w[0] < 0 || w[0] >= board::kOpCount || static_cast<board::Op>(w[0]) == board::Op::DrawStrokeText ||
        static_cast<board::Op>(w[0]) == board::Op::OpenDisplay) {
      out = "call " + std::to_string(k) + " is not one the page makes";
      return 2;
    }
    board::Call c;
    c.op = static_cast<board::Op>(w[0]);
    for (size_t i = 0; i < 8; ++i) c.w[i] = w[1 + i];
    calls.push_back(c);
  }
  b.calls.insert(b.calls.end(), calls.begin(), calls.end());
  if (const svga1024::Status st = board::PlayPlan(*b.session, calls); !st.ok()) {
    out = st.error();
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

// The mode's 16 colours as r, g, b bytes.
EMSCRIPTEN_KEEPALIVE const uint8_t* svga_palette() {
  static std::vector<uint8_t> palette;
  if (palette.empty())
    for (const svga1024::Rgb& c : Session::Palette()) palette.insert(palette.end(), {c.r, c.g, c.b});
  return palette.data();
}

// The names of the calls a plan holds, in their order (svga_board_play
// takes their indices): a JSON list in svga_text.
EMSCRIPTEN_KEEPALIVE size_t svga_board_ops() {
  std::string& out = Text();
  out = "[";
  for (size_t i = 0; i < board::kOps.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonString(out, board::kOps[i].name);
  }
  out += "]";
  return out.size();
}

// The text the last board call gave.
EMSCRIPTEN_KEEPALIVE const char* svga_text() { return Text().data(); }
EMSCRIPTEN_KEEPALIVE size_t svga_text_size() { return Text().size(); }

// Reads the board files packed at `pack` (name, then bytes, each with its
// length before it); returns the number of layers read; svga_text gives
// each file's layer or error and the default order.
EMSCRIPTEN_KEEPALIVE int svga_board_open(const char* pack, size_t size) {
  return OpenBoard(std::string_view(pack, size));
}

// Draws a view (see DrawBoard for the words) on a fresh PC: 0 drawn, 1 a
// call failed, 2 a view that cannot be drawn; svga_text gives the summary.
EMSCRIPTEN_KEEPALIVE int svga_board_draw(const int32_t* words, size_t count) { return DrawBoard(words, count); }

// Plays calls on the drawn view (see PlayCalls): 0 played, 1 a call
// failed, 2 calls the page may not make.
EMSCRIPTEN_KEEPALIVE int svga_board_play(const int16_t* words, size_t count) { return PlayCalls(words, count); }

// The drawn view's screen: 768 rows of 1024 pixel values, valid until the
// next board call.
EMSCRIPTEN_KEEPALIVE const uint8_t* svga_board_screen() {
  static std::vector<uint8_t> screen;
  Board& b = TheBoard();
  screen = b.session ? b.session->Screen() : std::vector<uint8_t>(size_t{Session::kWidth} * Session::kHeight);
  return screen.data();
}

// Every call made on the drawn screen, as a call script; svga_text holds it.
EMSCRIPTEN_KEEPALIVE size_t svga_board_script() {
  Text() = board::PlanToScript(TheBoard().calls);
  return Text().size();
}

// The extents of the layers read, four doubles each (x min, y min, x max,
// y max, mils; an empty layer's minimum above its maximum): returns how
// many layers; svga_board_flash_data gives them.
EMSCRIPTEN_KEEPALIVE size_t svga_board_extents() {
  Board& b = TheBoard();
  b.flashes.clear();
  for (const board::Layer& l : b.layers)
    b.flashes.insert(b.flashes.end(), {l.extent.xMin, l.extent.yMin, l.extent.xMax, l.extent.yMax});
  return b.layers.size();
}

// The flash and hole centres of layer `index`, seen from below when
// `bottom`: returns how many; svga_board_flash_data gives them as x, y pairs
// of doubles (mils, in the view's coordinates).
EMSCRIPTEN_KEEPALIVE size_t svga_board_flashes(int index, int bottom) {
  Board& b = TheBoard();
  b.flashes.clear();
  const std::vector<board::Layer>& side = SideLayers(bottom != 0);
  if (index < 0 || static_cast<size_t>(index) >= side.size()) return 0;
  for (const board::Point& p : board::FlashCentres(side[static_cast<size_t>(index)])) {
    b.flashes.push_back(p.x);
    b.flashes.push_back(p.y);
  }
  return b.flashes.size() / 2;
}
EMSCRIPTEN_KEEPALIVE const double* svga_board_flash_data() { return TheBoard().flashes.data(); }

}  // extern "C"
