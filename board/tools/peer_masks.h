// The peer test's pictures as lit/unlit masks of the screen, read from our
// dumps and the peers' PNG files, and compared pixel by pixel with one
// pixel's tolerance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svga1024::board::peer {

inline constexpr int kW = 1024, kH = 768;

// kW x kH bytes, 1 where a pixel is lit.
using Mask = std::vector<uint8_t>;

// Our screen dump: kH lines of kW digits, '0' unlit.
bool ReadDump(const std::string& path, Mask& mask);
// A PNG picture: lit where a pixel is not black.
bool ReadPng(const std::string& path, Mask& mask);
// An antialiased PNG picture: lit at half intensity or more.
bool ReadHalfLit(const std::string& path, Mask& mask);

// Every pixel lit in m and its eight neighbours.
Mask Dilate(const Mask& m);

// The pixels lit in ours, the peer's, either and both pictures, and those
// lit in one with no lit pixel of the other within one pixel (unmatched;
// oursOnly those of ours).
struct Score {
  long ours = 0, peer = 0, either = 0, both = 0, unmatched = 0, oursOnly = 0;
  double Fraction() const { return either ? double(unmatched) / double(either) : 0; }
  double IoU() const { return either ? double(both) / double(either) : 1; }
};

// Pixels set in `skip` are matched as usual but left out of every count.
Score Compare(const Mask& a, const Mask& b, const Mask* skip = nullptr);

// A picture of the comparison: grey where both are lit, red where only ours
// is, green where only the peer's is; unmatched pixels bright. With zx >= 0
// a quarter of the screen around (zx, zy), four times larger.
void WriteDiff(const std::string& path, const Mask& a, const Mask& b, int zx, int zy);

}  // namespace svga1024::board::peer
