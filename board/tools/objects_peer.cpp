// The object peer test: every Gerber and Excellon layer among gerbv's
// example boards read by our reader and by libgerbv, both expanded to the
// objects they place, and compared one by one, in order: the same kind of
// shape, every coordinate and size within 1e-6 in (1e-3 mil), the same
// polarity, source, macro groups and holes.
//
// Where libgerbv is wrong, the layer is listed below with the reason, and a
// file of a few lines under board/tests/peer_faults shows the fault alone;
// those layers are compared and reported, but do not fail the test.
//
// Exit status: 0 when every other layer matches, 1 when one does not, 2 on
// bad arguments, 77 (skipped) without libgerbv or the examples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/reader.h"
#include "board/tools/peers_dir.h"

#ifdef SVGA_HAVE_GERBV
#include "board/tools/gerbv_reader.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace svga1024::board;

// 1e-6 in.
constexpr double kToleranceMils = 1e-3;

// Faults of libgerbv's, each shown alone by a file of a few lines under
// board/tests/peer_faults, on which the two readers must differ.
struct PeerFault {
  const char* sample;
  const char* reason;
  // A Gerber layer of the sample's board, read first (for a drill file
  // whose number format is taken from the board), or nothing.
  const char* board = nullptr;
};
constexpr PeerFault kPeerFaults[] = {
    {"macro_parentheses.gbr",
     "libgerbv drops the parentheses of macro arithmetic: (1+1)x0.25 reads as 1+1x0.25 (its precedence of x over + "
     "holds)"},
    {"macro_outline_vertices.gbr",
     "libgerbv keeps at most 102 modifiers of a macro primitive: an outline of more than 49 vertices (a custom pad) "
     "is dropped"},
    {"full_circle_offsets.gbr",
     "libgerbv draws a full circle (G75, ending where it starts) whose centre offsets are not exact in binary as an "
     "arc of no sweep: it compares the end's angle with the start's, not the points"},
    {"single_quadrant_arcs.gbr",
     "libgerbv's single-quadrant arcs (G74) whose end lies off the start's circle: of the centres the offsets allow "
     "it may take one the end fits worse, and a counter-clockwise arc from 0 degrees it turns clockwise"},
    {"drill_routed_slot.drl",
     "libgerbv leaves out slots routed with M15, G01 and M16 (in jj1.drl it drills a hole at each G00 move instead)"},
    {"drill_tool_zero.drl",
     "libgerbv takes T0 for unloading the tool even where the header defines a tool 0, and drills with another"},
    {"drill_leading_zeros.drl",
     "with a ;FILE_FORMAT comment, libgerbv reads an INCH,LZ number shorter than its digits as if its leading zeros "
     "were left out: X0152 in 2:3 reads as 0.152 in, not 1.52 in"},
    {"drill_format_guess.drl",
     "libgerbv reads a drill file whose number format nothing states with 4 decimals, even where that puts every "
     "hole off the board and 3 decimals put them on it",
     "drill_format_guess.gbr"},
};

// Example layers on which libgerbv is wrong, and the fault each shows.
struct FaultyLayer {
  const char* layer;   // relative to the examples folder
  const char* sample;  // its fault in kPeerFaults
};
constexpr FaultyLayer kFaultyLayers[] = {
    {"amacro-ref/1.grb", "single_quadrant_arcs.gbr"},
    {"amacro-ref/jj1.drl", "drill_routed_slot.drl"},
    {"ekf2/drill20.exc", "drill_tool_zero.drl"},
    {"ekf2/drill30.exc", "drill_tool_zero.drl"},
    {"protel-pnp/SE_SG_IF_V2.TXT", "drill_leading_zeros.drl"},
    {"numpres/numpres.pcb.output_plated-drill.grb", "drill_format_guess.drl"},
};

// Layers neither reader reads, and why; any other layer one of them does
// not read is a difference.
struct Unreadable {
  const char* layer;
  const char* why;
};
constexpr Unreadable kUnreadable[] = {
    {"ekf/l1.off", "RS-274D: its apertures are in a separate list (ekf.gap), which neither reader takes"},
};

const Unreadable* UnreadableOf(const std::string& layer) {
  for (const Unreadable& u : kUnreadable)
    if (layer == u.layer) return &u;
  return nullptr;
}

// Files libgerbv draws something from that are neither Gerber nor Excellon.
struct NotLayer {
  const char* file;
  const char* what;
};
constexpr NotLayer kNotLayers[] = {
    {"pick-and-place/LED.xy", "a pick-and-place list, which libgerbv draws as marks"},
    {"protel-pnp/Pick_Place_for_SE_SG_IF_V2.csv", "a pick-and-place list, which libgerbv draws as marks"},
    {"uwe/mail.txt", "a mail quoting a Gerber file (uwe/example.gbr)"},
};

const PeerFault* FaultOf(const std::string& layer) {
  for (const FaultyLayer& f : kFaultyLayers)
    if (layer == f.layer)
      for (const PeerFault& p : kPeerFaults)
        if (std::string(f.sample) == p.sample) return &p;
  return nullptr;
}

const NotLayer* NotLayerOf(const std::string& file) {
  for (const NotLayer& n : kNotLayers)
    if (file == n.file) return &n;
  return nullptr;
}

// One object as drawn: its shape under its placement, and where it stands
// in its macro group.
struct Placed {
  Object object;
  uint32_t groupSize = 0;  // 0 outside a group
  uint32_t groupIndex = 0;
};

std::vector<Placed> Expand(const Layer& layer) {
  std::vector<Placed> out;
  for (const Placement& p : layer.placements) {
    if (p.block >= layer.blocks.size()) continue;
    const Block& block = layer.blocks[p.block];
    std::vector<std::pair<uint32_t, uint32_t>> member(block.objects.size(), {0, 0});
    for (const Group& g : block.groups)
      for (uint32_t k = 0; k < g.count && g.first + k < member.size(); ++k) member[g.first + k] = {g.count, k};
    for (uint32_t i = 0; i < p.nx; ++i)
      for (uint32_t j = 0; j < p.ny; ++j) {
        const Affine m = p.CopyMap(i, j);
        for (size_t k = 0; k < block.objects.size(); ++k) {
          Placed placed{block.objects[k], member[k].first, member[k].second};
          if (!m.Identity()) placed.object.shape = Transform(placed.object.shape, m);
          if (p.crop) {
            const Extent e = ShapeExtent(placed.object.shape);
            if (e.xMin < -kWorldLimitMils || e.xMax > kWorldLimitMils || e.yMin < -kWorldLimitMils ||
                e.yMax > kWorldLimitMils)
              continue;
          }
          out.push_back(std::move(placed));
        }
      }
  }
  return out;
}

constexpr const char* kShapeNames[] = {"round trace", "disc", "box", "obround", "arc", "ring", "area"};

// Why two placed objects differ, or nothing when they match.
class Comparer {
 public:
  std::string operator()(const Placed& a, const Placed& b) {
    why_.clear();
    if (a.object.shape.index() != b.object.shape.index())
      return std::string("ours is a ") + kShapeNames[a.object.shape.index()] + ", libgerbv's a " +
             kShapeNames[b.object.shape.index()];
    std::visit([&](const auto& s) { Shapes(s, std::get<std::decay_t<decltype(s)>>(b.object.shape)); }, a.object.shape);
    if (!why_.empty()) return why_;
    if (a.object.clear != b.object.clear) return a.object.clear ? "ours is clear" : "libgerbv's is clear";
    if (a.object.hole != b.object.hole) return a.object.hole ? "ours is a macro hole" : "libgerbv's is a macro hole";
    if (a.groupSize != b.groupSize || a.groupIndex != b.groupIndex)
      return "macro group: ours " + GroupText(a) + ", libgerbv's " + GroupText(b);
    if (a.object.source != b.object.source)
      return std::string("source: ours ") + kSourceNames[static_cast<size_t>(a.object.source)] + ", libgerbv's " +
             kSourceNames[static_cast<size_t>(b.object.source)];
    return {};
  }

 private:
  static std::string GroupText(const Placed& p) {
    if (p.groupSize == 0) return "none";
    return std::to_string(p.groupIndex + 1) + " of " + std::to_string(p.groupSize);
  }
  static std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
  }

  void Near(const char* what, double a, double b) {
    if (!why_.empty()) return;
    if (std::fabs(a - b) <= kToleranceMils) return;
    why_ = std::string(what) + " " + Num(a) + " against " + Num(b) + " mil";
  }
  void Near(const char* what, Point a, Point b) {
    if (!why_.empty()) return;
    if (std::fabs(a.x - b.x) <= kToleranceMils && std::fabs(a.y - b.y) <= kToleranceMils) return;
    why_ = std::string(what) + " (" + Num(a.x) + "," + Num(a.y) + ") against (" + Num(b.x) + "," + Num(b.y) + ") mil";
  }
  // An angle, as the distance it moves a point at this radius.
  void NearAngle(const char* what, double a, double b, double radius) {
    if (!why_.empty()) return;
    if (std::fabs(a - b) * kPi / 180 * std::max(radius, 1.0) <= kToleranceMils) return;
    why_ = std::string(what) + " " + Num(a) + " against " + Num(b) + " degrees";
  }

  void Shapes(const RoundTrace& a, const RoundTrace& b) {
    // A round trace is the same drawn either way.
    const bool swapped = std::fabs(a.a.x - b.b.x) <= kToleranceMils && std::fabs(a.a.y - b.b.y) <= kToleranceMils &&
                         std::fabs(a.b.x - b.a.x) <= kToleranceMils && std::fabs(a.b.y - b.a.y) <= kToleranceMils;
    Near("start", a.a, swapped ? b.b : b.a);
    Near("end", a.b, swapped ? b.a : b.b);
    Near("width", a.width, b.width);
  }
  void Shapes(const Disc& a, const Disc& b) {
    Near("centre", a.c, b.c);
    Near("diameter", a.diameter, b.diameter);
  }
  void Shapes(const Box& a, const Box& b) {
    Near("lower left", Point{std::min(a.lo.x, a.hi.x), std::min(a.lo.y, a.hi.y)},
         Point{std::min(b.lo.x, b.hi.x), std::min(b.lo.y, b.hi.y)});
    Near("upper right", Point{std::max(a.lo.x, a.hi.x), std::max(a.lo.y, a.hi.y)},
         Point{std::max(b.lo.x, b.hi.x), std::max(b.lo.y, b.hi.y)});
  }
  void Shapes(const Obround& a, const Obround& b) {
    Near("centre", a.c, b.c);
    Near("width", a.width, b.width);
    Near("height", a.height, b.height);
  }
  void Shapes(const Arc& a, const Arc& b) {
    Near("centre", a.c, b.c);
    Near("radius", a.radius, b.radius);
    NearAngle("start", a.startDeg, b.startDeg, a.radius);
    NearAngle("sweep", a.sweepDeg, b.sweepDeg, a.radius);
    Near("width", a.width, b.width);
  }
  void Shapes(const Ring& a, const Ring& b) {
    Near("centre", a.c, b.c);
    Near("outer diameter", a.outerDiameter, b.outerDiameter);
    Near("inner diameter", a.innerDiameter, b.innerDiameter);
  }
  void Shapes(const Area& a, const Area& b) {
    if (a.evenOdd != b.evenOdd) why_ = a.evenOdd ? "ours fills even-odd" : "libgerbv's fills even-odd";
    if (why_.empty() && a.onCorners != b.onCorners) why_ = a.onCorners ? "ours is a region" : "libgerbv's is a region";
    if (why_.empty() && a.contours.size() != b.contours.size())
      why_ = std::to_string(a.contours.size()) + " contours against " + std::to_string(b.contours.size());
    for (size_t c = 0; why_.empty() && c < a.contours.size(); ++c) {
      const auto& p = a.contours[c];
      const auto& q = b.contours[c];
      if (p.size() != q.size()) {
        why_ = "contour " + std::to_string(c) + ": " + std::to_string(p.size()) + " points against " +
               std::to_string(q.size());
        break;
      }
      for (size_t i = 0; why_.empty() && i < p.size(); ++i) {
        Near("point", p[i], q[i]);
        if (!why_.empty()) why_ = "contour " + std::to_string(c) + " point " + std::to_string(i) + ": " + why_;
      }
      const bool arcA = c < a.onArc.size(), arcB = c < b.onArc.size();
      if (why_.empty() && arcA && arcB && a.onArc[c] != b.onArc[c])
        why_ = "contour " + std::to_string(c) + ": its points on arcs differ";
      if (why_.empty() && arcA != arcB) why_ = "contour " + std::to_string(c) + ": arc marks on one side only";
    }
  }

  std::string why_;
};

struct Row {
  std::string layer;
  std::string kind;
  std::string ours, peer;  // object counts, or the error
  size_t differences = 0;
  std::vector<std::string> shown;
  const PeerFault* fault = nullptr;
  const Unreadable* unreadable = nullptr;  // neither reads it, as listed
  bool compared = false;
};

bool ReadBytes(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return true;
}

Row CompareLayer(const fs::path& path, const std::string& name, FileKind kind, const std::string& bytes,
                 const ReadOptions& options, size_t show, Extent* board) {
  Row row;
  row.layer = name;
  row.kind = kind == FileKind::Gerber ? "Gerber" : "Excellon";
  row.fault = FaultOf(name);
  const ReadResult ours = ReadLayer(bytes, path.string(), options);
#ifdef SVGA_HAVE_GERBV
  const ReadResult peer = ReadLayerWithGerbv(path.string(), options);
#else
  const ReadResult peer;
#endif
  row.ours = ours.ok ? std::to_string(ours.layer.ObjectCount()) : "error: " + FormatError(name, ours.error);
  row.peer = peer.ok ? std::to_string(peer.layer.ObjectCount()) : "error: " + FormatError(name, peer.error);
  if (ours.ok && board != nullptr) board->Add(ours.layer.extent);
  if (!ours.ok && !peer.ok && ours.error.kind == ReadErrorKind::Empty && peer.error.kind == ReadErrorKind::Empty) {
    // Nothing to draw for either (a drill file without holes).
    row.ours = row.peer = "0";
    row.compared = true;
    return row;
  }
  if (!ours.ok && !peer.ok && UnreadableOf(name) != nullptr) {
    row.unreadable = UnreadableOf(name);
    return row;
  }
  if (!ours.ok || !peer.ok) {
    row.differences = 1;
    return row;
  }
  row.compared = true;
  if (ours.layer.negative != peer.layer.negative) {
    ++row.differences;
    row.shown.push_back(ours.layer.negative ? "ours is a negative image" : "libgerbv's is a negative image");
  }
  const std::vector<Placed> a = Expand(ours.layer), b = Expand(peer.layer);
  Comparer compare;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string why = compare(a[i], b[i]);
    if (why.empty()) continue;
    ++row.differences;
    if (row.shown.size() < show)
      row.shown.push_back("object " + std::to_string(i + 1) + " (line " + std::to_string(a[i].object.line) +
                          "): " + why);
  }
  if (a.size() != b.size()) {
    row.differences += std::max(a.size(), b.size()) - n;
    if (row.shown.size() < show)
      row.shown.push_back("ours has " + std::to_string(a.size()) + " objects, libgerbv " + std::to_string(b.size()));
  }
  return row;
}

// Whether libgerbv draws any object from the file.
bool PeerReads([[maybe_unused]] const fs::path& path) {
#ifdef SVGA_HAVE_GERBV
  const ReadResult peer = ReadLayerWithGerbv(path.string());
  return peer.ok && peer.layer.ObjectCount() > 0;
#else
  return false;
#endif
}

std::string ExamplesFolder(const std::string& given) {
  if (!given.empty()) return given;
  // A copy in the peers folder, where a set-up puts one; else the one the
  // gerbv package installs.
  const fs::path copy = fs::path(svga1024::board::tools::PeersDir()) / "gerbv-examples";
  if (fs::is_directory(copy)) return copy.string();
  return "/usr/share/doc/gerbv/examples";
}

int Usage() {
  std::fprintf(stderr,
               "usage: svga_board_objects [--examples DIR] [--layer NAME] [--show N] [--faults DIR]\n"
               "  Compares the objects of our reader and libgerbv on every Gerber and Excellon\n"
               "  layer under DIR (default gerbv-examples in the peers folder, else\n"
               "  /usr/share/doc/gerbv/examples); --layer compares one layer (its path under DIR),\n"
               "  --show prints the first N differences of each layer (default 3); --faults is\n"
               "  the folder of the files that show libgerbv's faults (board/tests/peer_faults).\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string given, only, faults = SVGA_SOURCE_DIR "/board/tests/peer_faults";
  size_t show = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* value = nullptr;
    if ((a == "--examples" || a == "--layer" || a == "--show" || a == "--faults") && (value = next()) == nullptr)
      return Usage();
    if (a == "--examples") {
      given = value;
    } else if (a == "--faults") {
      faults = value;
    } else if (a == "--layer") {
      only = value;
    } else if (a == "--show") {
      show = static_cast<size_t>(std::strtoul(value, nullptr, 10));
    } else {
      return Usage();
    }
  }
#ifndef SVGA_HAVE_GERBV
  std::printf("skipped: libgerbv was not found when this was built; run ./setup --peers and configure again\n");
  return 77;
#endif
  const std::string examples = ExamplesFolder(given);
  if (!fs::is_directory(examples)) {
    std::printf("skipped: gerbv's example boards are not at %s; run ./setup --peers\n", examples.c_str());
    return 77;
  }

  // The layers, folder by folder; in each folder the Gerber layers first,
  // so that a drill file whose number format nothing states is read against
  // the extent of its board, as the command line reads it.
  std::map<std::string, std::vector<fs::path>> folders;
  for (const auto& entry : fs::recursive_directory_iterator(examples))
    if (entry.is_regular_file()) folders[entry.path().parent_path().string()].push_back(entry.path());
  std::vector<Row> rows;
  std::vector<std::string> notLayers;
  for (auto& [folder, files] : folders) {
    std::sort(files.begin(), files.end());
    std::vector<std::pair<fs::path, FileKind>> layers;
    for (const fs::path& f : files) {
      std::string bytes;
      if (!ReadBytes(f, bytes)) continue;
      const FileKind kind = SniffKind(bytes);
      const std::string name = fs::relative(f, examples).string();
      if (!only.empty() && name != only) continue;
      if (kind == FileKind::Unknown) {
        // Not a layer to our reader: a picture or a note, unless libgerbv
        // draws something from it.
        if (!NotLayerOf(name) && PeerReads(f)) {
          Row row;
          row.layer = name;
          row.kind = "?";
          row.fault = FaultOf(name);
          row.differences = 1;
          row.shown.push_back("not a Gerber or Excellon file to our reader, but libgerbv draws objects from it");
          rows.push_back(std::move(row));
        } else {
          notLayers.push_back(name);
        }
        continue;
      }
      layers.push_back({f, kind});
    }
    std::stable_sort(layers.begin(), layers.end(), [](const auto& a, const auto& b) {
      return a.second == FileKind::Gerber && b.second != FileKind::Gerber;
    });
    Extent board;
    for (const auto& [f, kind] : layers) {
      std::string bytes;
      ReadBytes(f, bytes);
      ReadOptions options;
      if (kind == FileKind::Excellon) options.board = board;
      rows.push_back(CompareLayer(f, fs::relative(f, examples).string(), kind, bytes, options, show,
                                  kind == FileKind::Gerber ? &board : nullptr));
    }
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.layer < b.layer; });

  std::printf("%-48s %-8s %10s %10s %8s  %s\n", "layer", "kind", "ours", "libgerbv", "differ", "verdict");
  int failures = 0;
  for (const Row& r : rows) {
    const char* verdict = r.unreadable         ? "neither reads it"
                          : r.differences == 0 ? (r.fault ? "same (a listed peer fault no longer shows)" : "same")
                          : r.fault            ? "peer fault"
                                               : "DIFFERENT";
    if (r.differences > 0 && !r.fault) ++failures;
    const bool counts = r.compared;
    std::printf("%-48s %-8s %10s %10s %8zu  %s\n", r.layer.c_str(), r.kind.c_str(), counts ? r.ours.c_str() : "-",
                counts ? r.peer.c_str() : "-", r.differences, verdict);
    if (!counts) {
      if (r.ours.rfind("error", 0) == 0) std::printf("    ours: %s\n", r.ours.c_str());
      if (r.peer.rfind("error", 0) == 0) std::printf("    libgerbv: %s\n", r.peer.c_str());
    }
    for (const std::string& s : r.shown) std::printf("    %s\n", s.c_str());
    if (r.fault && r.differences > 0)
      std::printf("    peer fault (board/tests/peer_faults/%s): %s\n", r.fault->sample, r.fault->reason);
    if (r.unreadable) std::printf("    %s\n", r.unreadable->why);
  }
  std::printf("%zu layers compared, %d different; not layers: %zu files (", rows.size(), failures, notLayers.size());
  for (size_t i = 0; i < notLayers.size(); ++i) std::printf("%s%s", i ? ", " : "", notLayers[i].c_str());
  std::printf(")\n");
  for (const NotLayer& n : kNotLayers) std::printf("  %s: %s\n", n.file, n.what);

  // Each listed fault on its own file: the readers must still differ there.
  if (only.empty()) {
    std::printf("\npeer faults (board/tests/peer_faults):\n");
    for (const PeerFault& f : kPeerFaults) {
      const fs::path sample = fs::path(faults) / f.sample;
      std::string bytes;
      if (!ReadBytes(sample, bytes)) {
        std::printf("  %-32s missing\n", f.sample);
        ++failures;
        continue;
      }
      ReadOptions options;
      if (f.board != nullptr) {
        std::string board;
        if (ReadBytes(fs::path(faults) / f.board, board)) {
          const ReadResult b = ReadLayer(board, f.board);
          if (b.ok) options.board = b.layer.extent;
        }
      }
      const Row r = CompareLayer(sample, f.sample, SniffKind(bytes), bytes, options, 1, nullptr);
      // libgerbv may fail on the file outright; our reader must read it.
      const bool oursRead = r.ours.rfind("error", 0) != 0;
      const char* verdict = !oursRead           ? "OUR READER FAILS ON IT"
                            : r.differences > 0 ? "shows it"
                                                : "NO LONGER SHOWS IT";
      if (!oursRead) ++failures;
      std::printf("  %-32s %s: %s\n", f.sample, verdict, f.reason);
      for (const std::string& line : r.shown) std::printf("      %s\n", line.c_str());
      if (r.ours.rfind("error", 0) == 0) std::printf("      ours: %s\n", r.ours.c_str());
      if (r.peer.rfind("error", 0) == 0) std::printf("      libgerbv: %s\n", r.peer.c_str());
    }
  }
  if (rows.empty()) {
    std::printf("no Gerber or Excellon layer found under %s\n", examples.c_str());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
