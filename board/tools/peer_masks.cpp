// The peer test's pictures as lit/unlit masks, and their comparison.
#include "board/tools/peer_masks.h"

#include <png.h>

#include <algorithm>
#include <fstream>

namespace svga1024::board::peer {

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

namespace {

// The kW x kH picture at `path` as bytes in libpng's `format`.
bool ReadPixels(const std::string& path, uint32_t format, std::vector<uint8_t>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = format;
  if (image.width != kW || image.height != kH) {
    png_image_free(&image);
    return false;
  }
  pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

}  // namespace

bool ReadPng(const std::string& path, Mask& mask) {
  std::vector<uint8_t> rgb;
  if (!ReadPixels(path, PNG_FORMAT_RGB, rgb)) return false;
  mask.assign(kW * kH, 0);
  for (int i = 0; i < kW * kH; ++i) mask[i] = (rgb[3 * i] | rgb[3 * i + 1] | rgb[3 * i + 2]) != 0;
  return true;
}

bool ReadHalfLit(const std::string& path, Mask& mask) {
  std::vector<uint8_t> grey;
  if (!ReadPixels(path, PNG_FORMAT_GRAY, grey)) return false;
  mask.assign(kW * kH, 0);
  for (int i = 0; i < kW * kH; ++i) mask[i] = grey[i] >= 128;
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

Score Compare(const Mask& a, const Mask& b, const Mask* skip) {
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

}  // namespace svga1024::board::peer
