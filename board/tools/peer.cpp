// The peer test: each listed layer drawn by `svga1024 board` and by gerbv's
// headless PNG export at the same windows, compared as lit/unlit masks.
//
// A pixel lit in one picture is unmatched when no pixel of the other is lit
// within one pixel of it (8-neighbourhood). Rounding a coordinate by half a
// pixel moves an edge by one pixel and leaves it matched; a missing pad or
// trace leaves all its pixels unmatched. The test fails when the unmatched
// pixels exceed 0.1 % of the pixels lit in either picture.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board/placed.h"
#include "board/planner.h"
#include "board/reader.h"

namespace {

namespace fs = std::filesystem;
using svga1024::board::View;

constexpr int kW = 1024, kH = 768;
constexpr double kLimit = 0.001;

// Windows where the peer's picture is wrong and ours is not: the peer drops
// a whole kind of pad. Those pads (macro flashes of the given outer size,
// with a pixel around them) are left out of the count in both pictures,
// and the rest must meet the target. A further window at a scale where the
// peer does draw them checks the pads themselves.
struct PeerFault {
  const char* layer;
  const char* window;
  double padMils;     // width and height of the macro flashes it drops; 0: every object under two pixels in some direction
  int32_t drawnScale; // a scale, mil per pixel, where it draws them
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
    "ekf2/l0.grb",   "ekf2/l1.grb",      "ekf2/gnd.grb",        "ekf2/sieb0.grb",
    "ekf2/stp0.grb", "ekf2/drill0.exc",  "cslk/cslk.gbx",       "dan/top.gbx",
    "dan/top_sr.gbx", "jj/l1-orig.grb", "hellboard/hellboard.front.gbr", "hellboard/hellboard.back.gbr",
    "thermal/dsp.GP1", "amacro-ref/stp0.grb", "amacro-ref/full-ex.grb",
};

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

using Mask = std::vector<uint8_t>;

bool ReadDump(const std::string& path, Mask& mask) {
  std::ifstream f(path);
  mask.assign(kW * kH, 0);
  std::string line;
  for (int r = 0; r < kH; ++r) {
    if (!std::getline(f, line) || line.size() < kW) return false;
    for (int c = 0; c < kW; ++c) mask[r * kW + c] = line[c] != '0';
  }
  return true;
}

bool ReadPng(const std::string& path, Mask& mask) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  if (image.width != kW || image.height != kH) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  mask.assign(kW * kH, 0);
  for (int i = 0; i < kW * kH; ++i) mask[i] = (rgb[3 * i] | rgb[3 * i + 1] | rgb[3 * i + 2]) != 0;
  return true;
}

Mask Dilate(const Mask& m) {
  Mask out(m.size(), 0);
  for (int r = 0; r < kH; ++r)
    for (int c = 0; c < kW; ++c) {
      if (!m[r * kW + c]) continue;
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if (rr >= 0 && rr < kH && cc >= 0 && cc < kW) out[rr * kW + cc] = 1;
        }
    }
  return out;
}

struct Score {
  long ours = 0, peer = 0, either = 0, both = 0, unmatched = 0, oursOnly = 0;
  double Fraction() const { return either ? double(unmatched) / double(either) : 0; }
  double IoU() const { return either ? double(both) / double(either) : 1; }
};

// A picture of the comparison: grey where both are lit, red where only ours
// is, green where only the peer's is; unmatched pixels bright.
void WriteDiff(const std::string& path, const Mask& a, const Mask& b, int zx, int zy) {
  const Mask da = Dilate(a), db = Dilate(b);
  std::vector<uint8_t> rgb(kW * kH * 3, 0);
  for (int i = 0; i < kW * kH; ++i) {
    uint8_t* p = &rgb[3 * i];
    if (a[i] && b[i]) p[0] = p[1] = p[2] = 90;
    else if (a[i]) p[0] = db[i] ? 110 : 255;
    else if (b[i]) p[1] = da[i] ? 110 : 255;
  }
  if (zx >= 0) {
    // A quarter of the screen around (zx, zy), four times larger.
    std::vector<uint8_t> big(kW * kH * 3, 0);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c) {
        const int sr = std::clamp(zy + r / 4, 0, kH - 1), sc = std::clamp(zx + c / 4, 0, kW - 1);
        for (int k = 0; k < 3; ++k) big[3 * (r * kW + c) + k] = rgb[3 * (sr * kW + sc) + k];
      }
    rgb.swap(big);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kW;
  image.height = kH;
  image.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

// Pixels set in `skip` are matched as usual but left out of every count.
Score Compare(const Mask& a, const Mask& b, const Mask* skip = nullptr) {
  const Mask da = Dilate(a), db = Dilate(b);
  Score s;
  for (size_t i = 0; i < a.size(); ++i) {
    if (skip && (*skip)[i]) continue;
    s.ours += a[i];
    s.peer += b[i];
    s.either += a[i] | b[i];
    s.both += a[i] & b[i];
    s.unmatched += (a[i] && !db[i]) + (b[i] && !da[i]);
    s.oursOnly += a[i] && !db[i];
  }
  return s;
}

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

}  // namespace

int main(int argc, char** argv) {
  std::string svga, gerbv = "gerbv", examples = "/usr/share/doc/gerbv/examples", work = "peer-work";
  std::vector<std::string> layers;
  bool diff = false;
  int zoomX = -1, zoomY = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--svga") svga = next();
    else if (a == "--gerbv") gerbv = next();
    else if (a == "--examples") examples = next();
    else if (a == "--work") work = next();
    else if (a == "--diff") diff = true;
    else if (a == "--zoom") {
      diff = true;
      std::sscanf(next().c_str(), "%d,%d", &zoomX, &zoomY);
    }
    else layers.push_back(a);
  }
  if (layers.empty()) layers.assign(std::begin(kDefaultLayers), std::end(kDefaultLayers));
  if (!Run(Quote(gerbv) + " --version >/dev/null 2>&1")) {
    std::cout << "skipped: the peer renderer gerbv is not installed; run ./setup\n";
    return 77;
  }
  if (!fs::is_directory(examples)) {
    std::cout << "skipped: gerbv's example boards are not at " << examples << "; run ./setup\n";
    return 77;
  }
  std::error_code ec;
  fs::create_directories(work, ec);

  bool failed = false;
  std::printf("%-30s %-7s %5s %9s %9s %9s %8s %6s\n", "layer", "window", "mil/px", "lit ours", "lit peer", "unmatched",
              "percent", "IoU");
  for (const std::string& name : layers) {
    const std::string path = (fs::path(examples) / name).string();
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const svga1024::board::ReadResult read = svga1024::board::ReadLayer(bytes.str(), path);
    if (!read.ok) {
      std::printf("%-30s cannot be read: %s\n", name.c_str(), svga1024::board::FormatError(path, read.error).c_str());
      failed = true;
      continue;
    }
    const View fit = svga1024::board::FitView(read.layer.extent);
    const auto& e = read.layer.extent;
    View one;
    one.scale = 1;
    one.x0 = static_cast<int32_t>(std::floor((e.xMin + e.xMax) / 2 - kW / 2.0));
    one.y0 = static_cast<int32_t>(std::floor((e.yMin + e.yMax) / 2 - kH / 2.0));
    std::vector<std::pair<std::string, View>> windows = {{"fit", fit}, {"1mil", one}};
    for (const PeerFault& f : kPeerFaults) {
      if (name != f.layer || f.padMils == 0) continue;
      // Centred on those pads, at the scale where the peer draws them.
      const svga1024::board::Extent p = PadExtent(read.layer, f.padMils);
      View drawn;
      drawn.scale = f.drawnScale;
      drawn.x0 = static_cast<int32_t>(std::floor((p.xMin + p.xMax) / 2 - kW * f.drawnScale / 2.0));
      drawn.y0 = static_cast<int32_t>(std::floor((p.yMin + p.yMax) / 2 - kH * f.drawnScale / 2.0));
      windows.emplace_back(std::to_string(f.drawnScale) + "mil", drawn);
    }
    for (const auto& [labelText, v] : windows) {
      const char* label = labelText.c_str();
      std::string stem = name;
      for (char& c : stem)
        if (c == '/') c = '_';
      stem = (fs::path(work) / (stem + "." + label)).string();
      const std::string window = std::to_string(v.x0) + "," + std::to_string(v.y0) + "," +
                                 std::to_string(v.x0 + kW * v.scale) + "," + std::to_string(v.y0 + kH * v.scale);
      const bool oursOk = Run(Quote(svga) + " board " + Quote(path) + " --window " + window + " --scale " +
                              std::to_string(v.scale) + " --dump " + Quote(stem + ".dump") + " 2>/dev/null");
      std::ostringstream peer;
      peer.precision(12);
      peer << Quote(gerbv) << " -x png -B 0 -D " << 1000.0 / v.scale << " -O " << Inches(v.x0) << "x" << Inches(v.y0)
           << " -w 1024x768 -b '#000000' -f '#FFFFFFFF' -o " << Quote(stem + ".png") << " " << Quote(path)
           << " >/dev/null 2>&1";
      const bool peerOk = Run(peer.str());
      Mask ours, theirs;
      if (!oursOk || !ReadDump(stem + ".dump", ours)) {
        std::printf("%-30s %-7s svga1024 board gave no picture\n", name.c_str(), label);
        failed = true;
        continue;
      }
      if (!peerOk || !ReadPng(stem + ".png", theirs)) {
        std::printf("%-30s %-7s gerbv gave no picture\n", name.c_str(), label);
        failed = true;
        continue;
      }
      const Score s = Compare(ours, theirs);
      if (diff) WriteDiff(stem + ".diff.png", ours, theirs, zoomX, zoomY);
      const PeerFault* fault = FindFault(name, label);
      Score rest = s;
      Mask pads;
      int padCount = 0;
      if (fault) {
        padCount = PadMask(read.layer, fault->padMils, v, pads);
        rest = Compare(ours, theirs, &pads);
      }
      const bool pass = rest.Fraction() <= kLimit;
      failed |= !pass;
      std::printf("%-30s %-7s %5d %9ld %9ld %9ld %7.3f%% %6.3f  (%ld of ours, %ld of the peer's)%s\n", name.c_str(),
                  label, v.scale, s.ours, s.peer, s.unmatched, 100 * s.Fraction(), s.IoU(), s.oursOnly,
                  s.unmatched - s.oursOnly,
                  !pass ? "  FAIL" : fault ? "  (peer fault, see below)" : "");
      if (fault)
        std::printf("%-30s %-7s       %9ld %9ld %9ld %7.3f%% %6.3f  without the %d pads of %g mil, %ld unmatched in them\n",
                    "", "", rest.ours, rest.peer, rest.unmatched, 100 * rest.Fraction(), rest.IoU(), padCount,
                    fault->padMils, s.unmatched - rest.unmatched);
    }
  }
  std::printf("\ntarget: at most %.1f %% unmatched\npeer faults (the target holds without the pads the peer drops):\n",
              100 * kLimit);
  for (const PeerFault& f : kPeerFaults) std::printf("  %s %s: %s\n", f.layer, f.window, f.why);
  return failed ? 1 : 0;
}
