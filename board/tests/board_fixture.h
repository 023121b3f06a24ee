// Shared by the board suites that read hand-made files: a layer rendered
// through a Session, masks of its plane, the peer's picture of the same
// file when gerbv is installed, and the unmatched-pixel measure.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <svga1024/session.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/placed.h"
#include "board/planner.h"
#include "board/reader.h"
#include "board/render.h"
#include "board/scan.h"

namespace svga1024::board::test {

using Mask = std::vector<uint8_t>;

inline Mask EmptyMask() { return Mask(size_t{kScreenColumns} * kScreenRows, 0); }

// The screen after the layers are planned for the view and played.
inline std::vector<uint8_t> Render(const std::vector<Layer>& layers, const View& v) {
  PlanOptions o;
  o.view = v;
  const PlanResult r = PlanBoard(layers, o);
  Result<Session> s = Session::Open();
  EXPECT_TRUE(s.ok()) << s.error();
  if (!s.ok()) return {};
  const Status st = PlayPlan(*s, r.plan);
  EXPECT_TRUE(st.ok()) << st.error();
  return s->Screen();
}

inline Mask PlaneOf(const std::vector<uint8_t>& screen, int planeBit) {
  Mask m(screen.size());
  for (size_t i = 0; i < screen.size(); ++i) m[i] = (screen[i] & planeBit) != 0;
  return m;
}

// The pixels whose centres satisfy inside(x, y), board mils.
template <typename Inside>
Mask Sampled(const View& v, Inside inside) {
  Mask m = EmptyMask();
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      const double x = v.x0 + (c + 0.5) * v.scale, y = v.y0 + (kScreenRows - 1 - r + 0.5) * v.scale;
      m[size_t(r) * kScreenColumns + c] = inside(x, y) ? 1 : 0;
    }
  return m;
}

inline int Count(const Mask& m) {
  int n = 0;
  for (uint8_t v : m) n += v;
  return n;
}

// Lit pixels of either mask with no lit pixel of the other within one pixel;
// the first few are named in `where`.
inline int Unmatched(const Mask& a, const Mask& b, std::string* where = nullptr) {
  auto near = [](const Mask& m, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if (xx >= 0 && xx < kScreenColumns && yy >= 0 && yy < kScreenRows && m[size_t(yy) * kScreenColumns + xx])
          return true;
      }
    return false;
  };
  int n = 0;
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenColumns; ++x) {
      const size_t i = size_t(y) * kScreenColumns + x;
      const bool onlyA = a[i] && !near(b, x, y), onlyB = b[i] && !near(a, x, y);
      if ((onlyA || onlyB) && where && n < 6)
        *where += " (" + std::to_string(x) + "," + std::to_string(y) + (onlyA ? " only first)" : " only second)");
      n += onlyA + onlyB;
    }
  return n;
}

// Pixels lit in either mask.
inline int Either(const Mask& a, const Mask& b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] | b[i];
  return n;
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A file read as the command reads it.
inline ReadResult ReadPath(const std::string& path, const ReadOptions& options = {}) {
  return ReadLayer(FileBytes(path), path, options);
}

// The layer read from a file, or a failure naming why not.
inline Layer ReadOrFail(const std::string& path) {
  ReadResult r = ReadPath(path);
  EXPECT_TRUE(r.ok) << FormatError(path, r.error);
  return std::move(r.layer);
}

// The layer's objects as drawn, every placement expanded.
inline std::vector<Object> PlacedObjects(const Layer& layer) {
  std::vector<Object> out;
  LayerWalk(layer).Walk([&](PlacedUnit& u) {
    for (size_t k = 0; k < u.size(); ++k) {
      out.push_back(u.object(k));
      out.back().shape = u.shape(k);
    }
    return true;
  });
  return out;
}

inline Mask Ours(const std::string& path, const View& v) { return PlaneOf(Render({ReadOrFail(path)}, v), 1); }

inline bool PeerInstalled() { return std::system("gerbv --version >/dev/null 2>&1") == 0; }

// gerbv's picture of the file at the view, as a mask; empty when it gave
// none.
inline Mask Peer(const std::string& path, const View& v, const std::string& png) {
  std::ostringstream cmd;
  cmd.precision(12);
  cmd << "gerbv -x png -B 0 -D " << 1000.0 / v.scale << " -O " << v.x0 / 1000.0 << "x" << v.y0 / 1000.0
      << " -w 1024x768 -b '#000000' -f '#FFFFFFFF' -o '" << png << "' '" << path << "' >/dev/null 2>&1";
  if (std::system(cmd.str().c_str()) != 0) return {};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  if (image.width != kScreenColumns || image.height != kScreenRows) {
    png_image_free(&image);
    return {};
  }
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  Mask m = EmptyMask();
  for (size_t i = 0; i < m.size(); ++i) m[i] = (rgb[3 * i] | rgb[3 * i + 1] | rgb[3 * i + 2]) != 0;
  return m;
}

inline void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace svga1024::board::test
