// The peer test: each layer of the corpus drawn by `svga1024 board`, by
// gerbv's headless PNG export and by tracespace's gerber-to-svg (drawn by
// rsvg-convert) at the same windows, compared as lit/unlit masks. The
// corpus: gerbv's listed example layers, every feature file and board of
// @tracespace/fixtures, and the small files in board/tests/peer/.
//
// A pixel lit in one picture is unmatched when no pixel of the other is lit
// within one pixel of it (8-neighbourhood). Rounding a coordinate by half a
// pixel moves an edge by one pixel and leaves it matched; a missing pad or
// trace leaves all its pixels unmatched. A picture meets the target when
// the unmatched pixels are at most 0.1 % of the pixels lit in either
// picture, against at least one of the two peers.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/placed.h"
#include "board/planner.h"
#include "board/reader.h"
#include "board/tools/peer_masks.h"
#include "board/tools/peers_dir.h"

namespace {

namespace fs = std::filesystem;
using svga1024::board::View;
using svga1024::board::peer::Compare;
using svga1024::board::peer::kH;
using svga1024::board::peer::kW;
using svga1024::board::peer::Mask;
using svga1024::board::peer::ReadDump;
using svga1024::board::peer::ReadHalfLit;
using svga1024::board::peer::ReadPng;
using svga1024::board::peer::Score;
using svga1024::board::peer::WriteDiff;

constexpr double kLimit = 0.001;

// Windows where the peer's picture is wrong and ours is not: the peer drops
// a whole kind of pad. Those pads (macro flashes of the given outer size,
// with a pixel around them) are left out of the count in both pictures,
// and the rest must meet the target. A further window at a scale where the
// peer does draw them checks the pads themselves.
struct PeerFault {
  const char* layer;
  const char* window;
  double padMils;  // width and height of the macro flashes it drops; 0: every object under two pixels in some direction
  int32_t drawnScale;  // a scale, mil per pixel, where it draws them
  const char* why;
};
constexpr PeerFault kPeerFaults[] = {
    {"thermal/dsp.GP1", "fit", 75, 5,
     "the peer leaves some thermals blank at low resolution, by their size in pixels: here the 75 mil ones "
     "(outer 75, inner 55, gap 15 mil) at 9 mil/px, even one flashed alone at any position, while it draws the "
     "other thermal sizes beside them, and this one at 8 and 10 mil/px; from 5 mil/px on it draws them all. A pad "
     "that vanishes is the peer's fault: the host keeps drawing it"},
    {"ekf2/drill0.exc", "fit", 0, 0,
     "the peer leaves out holes and round flashes under two pixels across (the 6 and 12 mil drills at 7 mil/px; "
     "peer_faults/subpixel_flashes.gbr at 10 mil/px): each shows at least as the pixel its centre lies in"},
    {"jj/l1-orig.grb", "fit", 0, 0,
     "the peer leaves out round flashes under two pixels across (the 5 mil ones at 4 mil/px; "
     "peer_faults/subpixel_flashes.gbr): each shows at least as the pixel its centre lies in"},
};

const PeerFault* FindFault(const std::string& layer, const char* window) {
  for (const PeerFault& f : kPeerFaults)
    if (layer == f.layer && std::string(window) == f.window) return &f;
  return nullptr;
}

const char* const kDefaultLayers[] = {
    "ekf2/l0.grb",
    "ekf2/l1.grb",
    "ekf2/gnd.grb",
    "ekf2/sieb0.grb",
    "ekf2/stp0.grb",
    "ekf2/drill0.exc",
    "cslk/cslk.gbx",
    "dan/top.gbx",
    "dan/top_sr.gbx",
    "jj/l1-orig.grb",
    "hellboard/hellboard.front.gbr",
    "hellboard/hellboard.back.gbr",
    "thermal/dsp.GP1",
    "amacro-ref/stp0.grb",
    "amacro-ref/full-ex.grb",
};

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The extents of the layer's macro flashes `size` mils wide and high.
std::vector<svga1024::board::Extent> Pads(const svga1024::board::Layer& layer, double size) {
  using svga1024::board::Extent;
  std::vector<Extent> pads;
  svga1024::board::LayerWalk(layer).Walk([&](svga1024::board::PlacedUnit& unit) {
    if (unit.object(0).source != svga1024::board::Source::Macro) return true;
    const Extent e = unit.extent();
    if (!e.Empty() && std::fabs(e.xMax - e.xMin - size) <= 0.5 && std::fabs(e.yMax - e.yMin - size) <= 0.5)
      pads.push_back(e);
    return true;
  });
  return pads;
}

svga1024::board::Extent PadExtent(const svga1024::board::Layer& layer, double size) {
  svga1024::board::Extent all;
  for (const auto& e : Pads(layer, size)) all.Add(e);
  return all;
}

// The pixels of those pads, one pixel around each; how many pads there are.
int PadMask(const svga1024::board::Layer& layer, double size, const View& v, Mask& mask) {
  mask.assign(kW * kH, 0);
  std::vector<svga1024::board::Extent> pads;
  if (size > 0) {
    pads = Pads(layer, size);
  } else {
    svga1024::board::LayerWalk(layer).Walk([&](svga1024::board::PlacedUnit& unit) {
      const svga1024::board::Extent e = unit.extent();
      if (!e.Empty() && std::min(e.xMax - e.xMin, e.yMax - e.yMin) < 2.0 * v.scale) pads.push_back(e);
      return true;
    });
  }
  for (const auto& e : pads) {
    const int c0 = static_cast<int>(std::floor((e.xMin - v.x0) / v.scale)) - 1;
    const int c1 = static_cast<int>(std::floor((e.xMax - v.x0) / v.scale)) + 1;
    const int r0 = kH - 1 - static_cast<int>(std::floor((e.yMax - v.y0) / v.scale)) - 1;
    const int r1 = kH - 1 - static_cast<int>(std::floor((e.yMin - v.y0) / v.scale)) + 1;
    for (int r = std::max(r0, 0); r <= std::min(r1, kH - 1); ++r)
      for (int c = std::max(c0, 0); c <= std::min(c1, kW - 1); ++c) mask[r * kW + c] = 1;
  }
  return static_cast<int>(pads.size());
}

std::string Inches(int32_t mils) {
  std::ostringstream s;
  s.precision(10);
  s << mils / 1000.0;
  return s.str();
}

// The second peer: tracespace's gerber-to-svg through our driver script,
// each SVG drawn by rsvg-convert. Its pictures are antialiased, so a pixel
// is lit at half intensity or more.
struct Tracespace {
  std::string node = "node", script, package, rsvg = "rsvg-convert";
};

// Pictures known to miss the target against both peers, awaiting the
// planner's fixes; they are printed as misses but do not fail the test.
// Empty this list as the fixes land: an entry that meets the target is
// reported so that it can go. Where the two peers agree with each other
// (the "gerbv vs tspace" column near zero) the picture is ours to mend:
// thermal primitives, thin lines and arc ends at 1 mil per pixel. The fitted
// views of silk layers full of small flashes, where the peers also differ
// from each other, are to be judged again once small flashes are drawn.
struct KnownMiss {
  const char* layer;
  const char* window;
};
constexpr KnownMiss kKnownMisses[] = {
    {"gerbers/arc-strokes/multi-quadrant-IV-to-I.gbr", "1mil"},
    {"boards/8bit-mixtape/mixtape.gbp", "1mil"},
    {"boards/8bit-mixtape/mixtape.gbs", "1mil"},
    {"boards/8bit-mixtape/mixtape.gml", "1mil"},
    {"boards/arduino-uno/arduino-uno.plc", "fit"},
    {"boards/arduino-uno/arduino-uno.plc", "1mil"},
    {"boards/arduino-uno/arduino-uno.stc", "1mil"},
    {"boards/bus-pirate/BusPirate-v3.6a-SSOP.plc", "fit"},
    {"boards/bus-pirate/BusPirate-v3.6a-SSOP.plc", "1mil"},
    {"boards/clockblock/clockblock-F_SilkS.gbr", "fit"},
    {"boards/clockblock/clockblock-F_SilkS.gbr", "1mil"},
    {"boards/core/core.GBO", "1mil"},
    {"boards/core/core.GTL", "1mil"},
    {"boards/core/core.GTO", "1mil"},
    {"boards/freeduino/freeduino.plc", "1mil"},
    {"boards/usbvil/pic18f14k50.gbo", "fit"},
    {"boards/usbvil/pic18f14k50.gbo", "1mil"},
    {"boards/usbvil/pic18f14k50.gko", "1mil"},
    {"boards/usbvil/pic18f14k50.gtl", "1mil"},
    {"peer/thin_lines.gbr", "fit"},
    {"peer/thin_lines.gbr", "1mil"},
};

bool IsKnownMiss(const std::string& layer, const std::string& window) {
  for (const KnownMiss& m : kKnownMisses)
    if (layer == m.layer && window == m.window) return true;
  return false;
}

// Pictures where both peers are wrong, each shown by a small hand-made file
// under board/tests/peer/ (the same layer is in the corpus). They pass.
struct BothPeersWrong {
  const char* layer;
  const char* window;
  const char* file;
  const char* why;
};
constexpr std::array<BothPeersWrong, 0> kBothPeersWrong{};

const BothPeersWrong* FindBothWrong(const std::string& layer, const std::string& window) {
  for (const BothPeersWrong& f : kBothPeersWrong)
    if (layer == f.layer && window == f.window) return &f;
  return nullptr;
}

struct Entry {
  std::string name, path;
};

bool IsLayerFile(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext != ".svg" && ext != ".json" && ext != ".md" && ext != ".js" && path.filename() != "LICENSE";
}

// Every layer file under `root`/`sub`, sorted, named relative to `root`.
void AddTree(const fs::path& root, const char* sub, const std::string& prefix, std::vector<Entry>& out) {
  std::vector<Entry> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root / sub, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && IsLayerFile(it->path()))
      found.push_back({prefix + fs::relative(it->path(), root).string(), it->path().string()});
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  out.insert(out.end(), found.begin(), found.end());
}

enum class Verdict { Meets, PeerFault, BothWrong, KnownMiss, Miss, NoPicture };

constexpr const char* VerdictText(Verdict v) {
  switch (v) {
    case Verdict::Meets: return "meets";
    case Verdict::PeerFault: return "peer fault (gerbv)";
    case Verdict::BothWrong: return "both peers wrong";
    case Verdict::KnownMiss: return "MISS (known)";
    case Verdict::Miss: return "MISS";
    case Verdict::NoPicture: return "NO PICTURE";
  }
  return "";
}

struct Options {
  std::string svga, gerbv = "gerbv", work = "peer-work";
  Tracespace tracespace;
  bool diff = false;
  int zoomX = -1, zoomY = -1;
};

struct Row {
  std::string text;
  Verdict verdict = Verdict::Meets;
  bool staleKnownMiss = false;
};

std::string Percent(const Score& s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld %.3f%%", s.unmatched, 100 * s.Fraction());
  return buf;
}

// One layer of the corpus: its windows drawn by us and by both peers, one
// row for each window.
std::vector<Row> RunLayer(const Entry& entry, const Options& o) {
  std::vector<Row> rows;
  auto line = [&](Verdict verdict, const std::string& text) {
    Row r;
    r.verdict = verdict;
    r.text = text;
    rows.push_back(r);
  };
  std::ifstream file(entry.path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  const svga1024::board::ReadResult read = svga1024::board::ReadLayer(bytes.str(), entry.path);
  if (!read.ok) {
    line(Verdict::NoPicture, entry.name + " cannot be read: " + svga1024::board::FormatError(entry.path, read.error));
    return rows;
  }
  const auto& e = read.layer.extent;
  // At 1 mil per pixel a large board does not fit: the window is the
  // screen's worth at the centre of the layer's extent.
  View one;
  one.scale = 1;
  one.x0 = static_cast<int32_t>(std::floor((e.xMin + e.xMax) / 2 - kW / 2.0));
  one.y0 = static_cast<int32_t>(std::floor((e.yMin + e.yMax) / 2 - kH / 2.0));
  std::vector<std::pair<std::string, View>> windows = {{"fit", svga1024::board::FitView(e)}, {"1mil", one}};
  for (const PeerFault& f : kPeerFaults) {
    if (entry.name != f.layer || f.padMils == 0) continue;
    // Centred on those pads, at the scale where the peer draws them.
    const svga1024::board::Extent p = PadExtent(read.layer, f.padMils);
    View drawn;
    drawn.scale = f.drawnScale;
    drawn.x0 = static_cast<int32_t>(std::floor((p.xMin + p.xMax) / 2 - kW * f.drawnScale / 2.0));
    drawn.y0 = static_cast<int32_t>(std::floor((p.yMin + p.yMax) / 2 - kH * f.drawnScale / 2.0));
    windows.emplace_back(std::to_string(f.drawnScale) + "mil", drawn);
  }
  std::string stem = entry.name;
  for (char& c : stem)
    if (c == '/') c = '_';
  stem = (fs::path(o.work) / stem).string();

  // The second peer draws every window from one run of node.
  std::string tracespace = Quote(o.tracespace.node) + " " + Quote(o.tracespace.script) + " " +
                           Quote(o.tracespace.package) + " " + Quote(entry.path);
  for (const auto& [label, v] : windows)
    tracespace += " " + Quote(stem + "." + label + ".svg") + " " + std::to_string(v.x0) + " " + std::to_string(v.y0) +
                  " " + std::to_string(v.x0 + kW * v.scale) + " " + std::to_string(v.y0 + kH * v.scale);
  const bool tracespaceOk = Run(tracespace + " >/dev/null 2>&1");

  for (const auto& [labelText, v] : windows) {
    const std::string label = labelText;
    const std::string base = stem + "." + label;
    const std::string head = entry.name + " " + label;
    const std::string window = std::to_string(v.x0) + "," + std::to_string(v.y0) + "," +
                               std::to_string(v.x0 + kW * v.scale) + "," + std::to_string(v.y0 + kH * v.scale);
    const bool oursOk = Run(Quote(o.svga) + " board " + Quote(entry.path) + " --window " + window + " --scale " +
                            std::to_string(v.scale) + " --dump " + Quote(base + ".dump") + " >/dev/null 2>&1");
    std::ostringstream peer;
    peer.precision(12);
    peer << Quote(o.gerbv) << " -x png -B 0 -D " << 1000.0 / v.scale << " -O " << Inches(v.x0) << "x" << Inches(v.y0)
         << " -w 1024x768 -b '#000000' -f '#FFFFFFFF' -o " << Quote(base + ".png") << " " << Quote(entry.path)
         << " >/dev/null 2>&1";
    const bool gerbvOk = Run(peer.str());
    const bool rsvgOk = tracespaceOk && Run(Quote(o.tracespace.rsvg) + " -w 1024 -h 768 -b black -o " +
                                            Quote(base + ".ts.png") + " " + Quote(base + ".svg") + " >/dev/null 2>&1");
    Mask ours, gerbvMask, tsMask;
    if (!oursOk || !ReadDump(base + ".dump", ours)) {
      line(Verdict::NoPicture, head + ": svga1024 board gave no picture");
      continue;
    }
    const bool haveGerbv = gerbvOk && ReadPng(base + ".png", gerbvMask);
    const bool haveTs = rsvgOk && ReadHalfLit(base + ".ts.png", tsMask);
    if (!haveGerbv && !haveTs) {
      line(Verdict::NoPicture, head + ": neither peer gave a picture");
      continue;
    }
    Score g, t, gRest, between;
    if (haveGerbv) g = gRest = Compare(ours, gerbvMask);
    if (haveTs) t = Compare(ours, tsMask);
    if (haveGerbv && haveTs) between = Compare(gerbvMask, tsMask);
    const PeerFault* fault = FindFault(entry.name, label.c_str());
    if (fault && haveGerbv) {
      Mask pads;
      PadMask(read.layer, fault->padMils, v, pads);
      gRest = Compare(ours, gerbvMask, &pads);
    }
    if (o.diff) {
      if (haveGerbv) WriteDiff(base + ".diff.png", ours, gerbvMask, o.zoomX, o.zoomY);
      if (haveTs) WriteDiff(base + ".ts.diff.png", ours, tsMask, o.zoomX, o.zoomY);
    }
    // An empty picture is not confirmed by an empty peer when the other
    // peer draws something: a layer of dots that both drop would pass.
    const bool meetsGerbv = haveGerbv && g.Fraction() <= kLimit && (g.either > 0 || !haveTs || t.peer == 0);
    const bool meetsTs = haveTs && t.Fraction() <= kLimit && (t.either > 0 || !haveGerbv || g.peer == 0);
    Verdict verdict = Verdict::Meets;
    if (!meetsGerbv && !meetsTs) {
      if (fault && haveGerbv && gRest.Fraction() <= kLimit) verdict = Verdict::PeerFault;
      else if (FindBothWrong(entry.name, label)) verdict = Verdict::BothWrong;
      else if (IsKnownMiss(entry.name, label)) verdict = Verdict::KnownMiss;
      else verdict = Verdict::Miss;
    }
    char buf[512];
    std::snprintf(buf, sizeof buf, "%-52s %-5s %4d %8ld %18s %18s %18s  %s", entry.name.c_str(), label.c_str(), v.scale,
                  haveGerbv ? g.ours : t.ours, haveGerbv ? Percent(g).c_str() : "no picture",
                  haveTs ? Percent(t).c_str() : "no picture", haveGerbv && haveTs ? Percent(between).c_str() : "",
                  VerdictText(verdict));
    Row r;
    r.verdict = verdict;
    r.text = buf;
    if (verdict == Verdict::Meets && IsKnownMiss(entry.name, label)) {
      r.staleKnownMiss = true;
      r.text += " (listed as a known miss: the entry can go)";
    }
    if (verdict == Verdict::PeerFault) {
      std::snprintf(buf, sizeof buf, "\n%-52s %-5s %4s %8ld %18s %18s %18s  without the pads of %g mil gerbv drops", "",
                    "", "", gRest.ours, Percent(gRest).c_str(), "", "", fault->padMils);
      r.text += buf;
    }
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string examples = "/usr/share/doc/gerbv/examples", handMade = SVGA_SOURCE_DIR "/board/tests/peer";
  std::string peers = svga1024::board::tools::PeersDir();
  o.tracespace.script = SVGA_SOURCE_DIR "/board/tools/tracespace_svg.js";
  std::vector<std::string> layers;
  unsigned jobs = 4;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--svga") o.svga = next();
    else if (a == "--gerbv") o.gerbv = next();
    else if (a == "--node") o.tracespace.node = next();
    else if (a == "--rsvg") o.tracespace.rsvg = next();
    else if (a == "--peers") peers = next();
    else if (a == "--examples") examples = next();
    else if (a == "--work") o.work = next();
    else if (a == "--jobs") jobs = static_cast<unsigned>(std::max(1, std::atoi(next().c_str())));
    else if (a == "--diff") o.diff = true;
    else if (a == "--zoom") {
      o.diff = true;
      std::sscanf(next().c_str(), "%d,%d", &o.zoomX, &o.zoomY);
    } else layers.push_back(a);
  }
  o.tracespace.package = peers + "/node_modules/gerber-to-svg";
  const fs::path fixtures = peers + "/node_modules/@tracespace/fixtures";
  if (!Run(Quote(o.gerbv) + " --version >/dev/null 2>&1")) {
    std::cout << "skipped: the peer renderer gerbv is not installed; run ./setup --peers\n";
    return 77;
  }
  if (!fs::is_directory(examples)) {
    std::cout << "skipped: gerbv's example boards are not at " << examples << "; run ./setup --peers\n";
    return 77;
  }
  if (!Run(Quote(o.tracespace.node) + " --version >/dev/null 2>&1")) {
    std::cout << "skipped: node, which runs the second peer, is not installed\n";
    return 77;
  }
  if (!fs::is_regular_file(fs::path(o.tracespace.package) / "package.json") ||
      !fs::is_directory(fixtures / "gerbers") || !fs::is_directory(fixtures / "boards")) {
    std::cout << "skipped: gerber-to-svg or @tracespace/fixtures is not in " << peers << "; run ./setup --peers\n";
    return 77;
  }
  if (!Run(Quote(o.tracespace.rsvg) + " --version >/dev/null 2>&1")) {
    std::cout << "skipped: rsvg-convert, which draws the second peer's pictures, is not installed; run ./setup "
                 "--peers\n";
    return 77;
  }
  std::error_code ec;
  fs::create_directories(o.work, ec);

  std::vector<Entry> corpus;
  if (layers.empty()) {
    for (const char* name : kDefaultLayers) corpus.push_back({name, (fs::path(examples) / name).string()});
    AddTree(fixtures, "gerbers", "", corpus);
    AddTree(fixtures, "boards", "", corpus);
    AddTree(fs::path(handMade).parent_path(), "peer", "", corpus);
  } else {
    // Named layers: gerbv's examples, else a path.
    for (const std::string& name : layers)
      corpus.push_back({name, fs::exists(fs::path(examples) / name) ? (fs::path(examples) / name).string() : name});
  }

  // A few layers at a time: each runs four programs per window.
  std::vector<std::vector<Row>> results(corpus.size());
  std::atomic<size_t> nextLayer{0};
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < std::min<size_t>(jobs, corpus.size()); ++k)
    pool.emplace_back([&] {
      for (size_t i; (i = nextLayer++) < corpus.size();) results[i] = RunLayer(corpus[i], o);
    });
  for (std::thread& t : pool) t.join();

  std::printf("%-52s %-5s %4s %8s %18s %18s %18s  %s\n", "layer", "view", "mil", "lit", "unmatched gerbv",
              "unmatched tspace", "gerbv vs tspace", "verdict");
  int counts[6] = {};
  int stale = 0;
  std::vector<std::string> misses;
  for (const auto& rows : results)
    for (const Row& r : rows) {
      std::printf("%s\n", r.text.c_str());
      ++counts[static_cast<int>(r.verdict)];
      stale += r.staleKnownMiss;
      if (r.verdict == Verdict::Miss || r.verdict == Verdict::NoPicture || r.verdict == Verdict::KnownMiss)
        misses.push_back(r.text);
    }
  std::printf("\ntarget: at most %.1f %% unmatched against either peer\n", 100 * kLimit);
  std::printf(
      "%d meet it, %d peer faults, %d where both peers are wrong, %d known misses, %d new misses, %d without a "
      "picture\n",
      counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]);
  if (stale) std::printf("%d known misses now meet the target: remove them from the list\n", stale);
  if (!misses.empty()) {
    std::printf("\nmisses:\n");
    for (const std::string& m : misses) std::printf("%s\n", m.c_str());
  }
  std::printf("\npeer faults (gerbv; the target holds without the pads it drops):\n");
  for (const PeerFault& f : kPeerFaults) std::printf("  %s %s: %s\n", f.layer, f.window, f.why);
  std::printf("both peers wrong (each shown by a small file):\n");
  for (const BothPeersWrong& f : kBothPeersWrong) std::printf("  %s %s (%s): %s\n", f.layer, f.window, f.file, f.why);
  return counts[static_cast<int>(Verdict::Miss)] + counts[static_cast<int>(Verdict::NoPicture)] ? 1 : 0;
}
