#include "board/command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "board/model.h"
#include "board/planner.h"
#include "board/reader.h"
#include "board/render.h"
#include "board/viewer.h"
#include "host/command_line.h"
#include "host/output_file.h"

namespace svga1024::board {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 2;

constexpr std::string_view kHelp =
    "usage: svga1024 board [LAYER...] [--png FILE] [--dump FILE] [--trace FILE]\n"
    "                      [--window X0,Y0,X1,Y1] [--scale S] [--units mil|mm|in]\n"
    "                      [--grid N] [--label] [--verbose] [--strict] [--crop]\n"
    "                      [--max-objects N] [--max-input BYTES] [--bottom]\n"
    "                      [--draft]\n"
    "\n"
    "Draws Gerber (RS-274X) and Excellon drill layers through the driver, as a CAD\n"
    "host would: traces, pads, arcs and areas become the driver's own entry calls.\n"
    "Layers are drawn in the order given, each in a colour of its own: the first\n"
    "four on planes 0 to 3 (colours 1, 2, 4 and 7), so every overlap shows. With no\n"
    "LAYER, draws the example board (examples/board). A LAYER of - is read from\n"
    "standard input.\n"
    "\n"
    "options:\n"
    "  --png FILE             write the screen as a PNG (- : standard output)\n"
    "  --dump FILE            write the screen as 768 lines of 1024 hex digits\n"
    "  --trace FILE           write the calls made as a call script that\n"
    "                         'svga1024 run' replays to the same screen\n"
    "  --window X0,Y0,X1,Y1   show this board area (y up; lower-left corner on the\n"
    "                         screen's lower-left pixel) at the smallest whole scale\n"
    "                         that holds it; default: all layers fitted and centred\n"
    "  --scale S              mil per pixel, a whole number (default: the fit)\n"
    "  --units mil|mm|in      the unit of --window and --grid (default mil)\n"
    "  --grid N               a dot grid every N units\n"
    "  --label                write the file names and the scale in a corner\n"
    "  --bottom               the board seen from below: mirrored in x, the layers\n"
    "                         drawn last first, each in its own colour; --window\n"
    "                         still names the area in board coordinates\n"
    "  --draft                pads, holes and areas as outlines, traces as centre\n"
    "                         lines: nothing filled or cleared\n"
    "  --verbose              also show each layer's role and why, how it was read,\n"
    "                         and the reader's warnings (the first 100)\n"
    "  --strict               a file that ends without its end code (M02, M30) is\n"
    "                         an error; by default it is drawn as far as it goes\n"
    "  --crop                 drop and count the objects outside +-32.767 in\n"
    "                         instead of refusing the file\n"
    "  --max-objects N        refuse a layer of more than N objects once step and\n"
    "                         repeat and macros are expanded (default 20000000)\n"
    "  --max-input BYTES      refuse a file larger than this (default 268435456,\n"
    "                         256 MB)\n"
    "\n"
    "On standard error: one line per layer (colour, objects by kind, calls made,\n"
    "objects approximated and skipped, warnings, and whether the file may be cut\n"
    "short) and one with the view and the times taken.\n"
    "\n"
    "exit status: 0 drawn; 1 a driver call failed; 2 a file that cannot be read\n"
    "or holds nothing to draw (of several layers, only when none has anything),\n"
    "a board beyond +-32.767 in, a limit reached, a bad option or an output that\n"
    "cannot be written (no file is written then). A file's error is one line,\n"
    "FILE:LINE: what is wrong.\n";

// The example board's layers, in drawing order.
constexpr std::string_view kExampleLayers[] = {"bottom.gbr", "top.gbr", "silk.gbr", "drill.drl"};

struct Options {
  std::vector<std::string> layers;
  RenderRequest outputs;
  std::optional<std::array<double, 4>> window;
  std::optional<int32_t> scale;
  double unitMils = 1;
  std::optional<double> grid;
  bool label = false;
  bool bottom = false;
  bool draft = false;
  bool verbose = false;
  bool help = false;
  bool strict = false;
  bool crop = false;
  uint64_t maxObjects = 20'000'000;
  uint64_t maxInput = uint64_t{256} << 20;
};

// A whole number from 1 up, digits only.
bool ParseCount(std::string_view text, uint64_t& value) {
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && p == text.data() + text.size() && value >= 1;
}

bool ParseNumber(std::string_view text, double& value) {
  std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  value = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(value);
}

// The words of the command line (see host/command_line.h), then each
// option's value read; --window and --grid are read in --units, wherever
// it stands.
Status ParseOptions(std::span<const std::string_view> args, Options& o) {
  svga::host::CommandLine line;
  std::optional<std::string> png, dump, trace, windowText, scaleText, unitsText, gridText, maxObjectsText, maxInputText;
  line.Value("--png", png);
  line.Value("--dump", dump);
  line.Value("--trace", trace);
  line.Value("--window", windowText);
  line.Value("--scale", scaleText);
  line.Value("--units", unitsText);
  line.Value("--grid", gridText);
  line.Flag("--label", o.label);
  line.Flag("--bottom", o.bottom);
  line.Flag("--draft", o.draft);
  line.Flag("--verbose", o.verbose);
  line.Flag("--strict", o.strict);
  line.Flag("--crop", o.crop);
  line.Value("--max-objects", maxObjectsText);
  line.Value("--max-input", maxInputText);
  if (const Status parsed = line.Parse(args); !parsed.ok())
    return Error{parsed.error() + " (see svga1024 board --help)"};
  o.help = line.Help();
  if (o.help) return {};
  o.layers = line.Operands();
  o.outputs.png = png.value_or("");
  o.outputs.dump = dump.value_or("");
  o.outputs.trace = trace.value_or("");
  for (const auto& [name, text, count] : {std::tuple{"--max-objects", &maxObjectsText, &o.maxObjects},
                                          std::tuple{"--max-input", &maxInputText, &o.maxInput}})
    if (*text && !ParseCount(**text, *count))
      return Error{std::string(name) + " takes a whole number from 1, not '" + **text + "'"};
  if (scaleText) {
    const std::string_view v = *scaleText;
    int32_t s = 0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
    if (ec != std::errc() || p != v.data() + v.size() || s < 1 || s > 32767)
      return Error{"--scale takes a whole number of mil per pixel from 1 to 32767, not '" + *scaleText + "'"};
    o.scale = s;
  }
  if (unitsText) {
    if (*unitsText == "mil") {
      o.unitMils = 1;
    } else if (*unitsText == "mm") {
      o.unitMils = 1000 / 25.4;
    } else if (*unitsText == "in") {
      o.unitMils = 1000;
    } else {
      return Error{"--units takes mil, mm or in, not '" + *unitsText + "'"};
    }
  }
  if (windowText) {
    std::array<double, 4> w{};
    std::string_view rest = *windowText;
    for (size_t k = 0; k < 4; ++k) {
      const size_t comma = rest.find(',');
      const std::string_view part = rest.substr(0, comma);
      if (!ParseNumber(part, w[k]) || (k < 3) != (comma != std::string_view::npos))
        return Error{"--window takes X0,Y0,X1,Y1, not '" + *windowText + "'"};
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      w[k] *= o.unitMils;
    }
    if (w[2] <= w[0] || w[3] <= w[1]) return Error{"--window needs X1 > X0 and Y1 > Y0"};
    for (double v : w)
      if (std::fabs(v) > 32767)
        return Error{"--window reaches beyond +-32.767 in, the range of the driver's world units"};
    o.window = w;
  }
  if (gridText) {
    double g = 0;
    if (!ParseNumber(*gridText, g) || g <= 0) return Error{"--grid takes a positive number, not '" + *gridText + "'"};
    o.grid = g * o.unitMils;
    if (*o.grid > 32767) return Error{"--grid takes a spacing up to 32.767 in"};
  }
  return {};
}

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Reads the whole file ("-": standard input) into bytes; on failure, the
// error to print.
std::optional<ReadError> ReadInput(const std::string& path, uint64_t limit, std::string& bytes) {
  const bool standardInput = path == "-";
  std::FILE* f = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    const int why = errno;
    return ReadError{ReadErrorKind::NotBoard, 0, std::string("cannot open the file (") + std::strerror(why) + ")"};
  }
  const ReadError tooLarge{ReadErrorKind::Limit, 0, "larger than " + std::to_string(limit) + " bytes (--max-input)"};
  std::optional<ReadError> error;
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    // A file whose size is known is refused unread, and read in one piece.
    if (static_cast<uint64_t>(st.st_size) > limit) error = tooLarge;
    else bytes.reserve(static_cast<size_t>(st.st_size) + 1);
  }
  constexpr size_t kChunk = size_t{1} << 16;
  while (!error) {
    const size_t have = bytes.size();
    bytes.resize(have + kChunk);
    const size_t got = std::fread(bytes.data() + have, 1, kChunk, f);
    const int why = errno;
    bytes.resize(have + got);
    if (bytes.size() > limit) error = tooLarge;
    if (got < kChunk) {
      if (std::ferror(f) && !error)
        error = ReadError{ReadErrorKind::NotBoard, 0, std::string("cannot read the file (") + std::strerror(why) + ")"};
      break;
    }
  }
  if (!standardInput) std::fclose(f);
  if (error) bytes.clear();
  return error;
}

// The name files and standard input go by in messages.
std::string Shown(const std::string& path) { return path == "-" ? "<stdin>" : path; }

std::string RoleLine(const LayerRole& r) {
  std::string s = static_cast<size_t>(r.role) < kRoleNames.size() ? kRoleNames[static_cast<size_t>(r.role)] : "unknown";
  if (r.side == Side::Top) s += ", top";
  if (r.side == Side::Bottom) s += ", bottom";
  if (r.side == Side::Inner) s += r.copperLayer > 0 ? ", inner layer " + std::to_string(r.copperLayer) : ", inner";
  if (!r.reason.empty()) s += " (" + r.reason + ")";
  return s;
}

}  // namespace

int RunBoardCommand(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
                    const BoardDefaults& defaults) {
  Options o;
  if (const Status parsed = ParseOptions(args, o); !parsed.ok()) {
    err << "svga1024 board: " << parsed.error() << "\n";
    return kExitError;
  }
  if (o.help) {
    out << kHelp;
    return kExitOk;
  }
  if (o.layers.empty())
    for (std::string_view name : kExampleLayers)
      o.layers.push_back((std::filesystem::path(defaults.exampleBoardDir) / name).string());
  // Before anything is read: no output may replace a layer or another output.
  const svga::host::NamedOutput outputs[] = {
      {"--png", o.outputs.png}, {"--dump", o.outputs.dump}, {"--trace", o.outputs.trace}};
  if (const Status checked = svga::host::CheckOutputs(outputs, o.layers); !checked.ok()) {
    err << "svga1024 board: " << checked.error() << "\n";
    return kExitError;
  }

  const auto parseStart = std::chrono::steady_clock::now();
  // Every file is read once, whole (standard input and pipes can be read
  // only once). Gerber layers are parsed first, so that a drill file whose
  // number format nothing states is read to fit the board they make; the
  // layers are drawn in the order given.
  ReadOptions read;
  read.maxObjects = o.maxObjects;
  read.crop = o.crop;
  read.strict = o.strict;
  // Among several layers, one with nothing to draw is drawn as nothing;
  // the run fails only when no layer has anything to draw.
  read.emptyIsLayer = o.layers.size() > 1;
  std::vector<Layer> layers(o.layers.size());
  std::vector<std::pair<size_t, std::string>> drills;  // index, bytes
  auto parse = [&](size_t i, std::string_view bytes) {
    ReadResult r = ReadLayer(bytes, Shown(o.layers[i]), read);
    if (!r.ok) {
      err << FormatError(Shown(o.layers[i]), r.error) << "\n";
      return false;
    }
    layers[i] = std::move(r.layer);
    return true;
  };
  for (size_t i = 0; i < o.layers.size(); ++i) {
    std::string bytes;
    if (const std::optional<ReadError> e = ReadInput(o.layers[i], o.maxInput, bytes)) {
      err << FormatError(Shown(o.layers[i]), *e) << "\n";
      return kExitError;
    }
    if (SniffKind(bytes) == FileKind::Excellon) {
      drills.emplace_back(i, std::move(bytes));
      continue;
    }
    if (!parse(i, bytes)) return kExitError;
    read.board.Add(layers[i].extent);
  }
  for (const auto& [i, bytes] : drills)
    if (!parse(i, bytes)) return kExitError;
  const auto empty = [](const Layer& l) { return l.ObjectCount() == 0 || l.extent.Empty(); };
  if (std::all_of(layers.begin(), layers.end(), empty)) {
    err << "svga1024 board: no layer holds anything to draw\n";
    return kExitError;
  }
  const double parseMs = MsSince(parseStart);
  // Seen from below, the board's mirror image is planned.
  std::vector<Layer> mirrored;
  if (o.bottom)
    for (const Layer& l : layers) mirrored.push_back(MirroredLayer(l));
  const std::vector<Layer>& drawn = o.bottom ? mirrored : layers;
  Extent extent;
  for (const Layer& l : drawn) extent.Add(l.extent);

  View view;
  if (o.window) {
    const auto& w = *o.window;
    view = SideWindowView(w[0], w[1], w[2], w[3], o.scale, o.bottom);
  } else {
    view = FitView(extent);
    if (o.scale) {
      const double cx = (extent.xMin + extent.xMax) / 2, cy = (extent.yMin + extent.yMax) / 2;
      view.scale = *o.scale;
      view.x0 = static_cast<int32_t>(std::floor(cx - double{kScreenColumns} * view.scale / 2));
      view.y0 = static_cast<int32_t>(std::floor(cy - double{kScreenRows} * view.scale / 2));
    }
  }
  if (std::string error = CheckView(view); !error.empty()) {
    err << "svga1024 board: " << error << "\n";
    return kExitError;
  }

  // The grid's dots lie a whole number of pixels apart (the spacing over
  // the scale, truncated): under two pixels they would fill the screen.
  if (o.grid && *o.grid < 2.0 * view.scale) {
    err << "svga1024 board: --grid is under two pixels at " << view.scale << " mil/px; give a larger spacing\n";
    return kExitError;
  }
  PlanOptions plan;
  plan.view = view;
  plan.draft = o.draft;
  plan.reversed = o.bottom;
  if (o.grid) plan.gridMils = static_cast<int32_t>(std::max<long long>(1, std::llround(*o.grid)));
  if (o.label) {
    for (const Layer& l : layers) plan.label += (plan.label.empty() ? "" : " ") + l.name;
    plan.label += "  " + std::to_string(view.scale) + " mil/px";
  }
  const auto planStart = std::chrono::steady_clock::now();
  const PlanResult planned = PlanBoard(drawn, plan);
  const double planMs = MsSince(planStart);

  const RenderResult rendered = RenderPlan(planned.plan, o.outputs, out);
  if (!rendered.ok) {
    err << "svga1024 board: " << rendered.error << "\n";
    return rendered.exitStatus;
  }

  for (size_t i = 0; i < layers.size(); ++i) {
    const Layer& l = layers[i];
    err << LayerLine(l, planned.layers[i]) << "\n";
    if (!o.verbose) continue;
    err << "  role: " << RoleLine(l.role) << "\n";
    for (const std::string& n : l.notes) err << "  note: " << n << "\n";
    for (const std::string& m : l.messages) err << "  warning: " << m << "\n";
    if (static_cast<size_t>(l.warnings) > l.messages.size())
      err << "  (" << static_cast<size_t>(l.warnings) - l.messages.size() << " more warnings not kept)\n";
  }
  err << "view: " << ViewArea(view, o.bottom) << "; " << planned.plan.size() << " calls; parse "
      << static_cast<int>(std::lround(parseMs)) << " ms, plan " << static_cast<int>(std::lround(planMs)) << " ms, draw "
      << static_cast<int>(std::lround(rendered.drawMs)) << " ms, output "
      << static_cast<int>(std::lround(rendered.outputMs)) << " ms\n";
  return kExitOk;
}

}  // namespace svga1024::board
