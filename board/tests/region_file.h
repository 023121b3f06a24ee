// A Gerber layer of one region whose n vertices lie on a circle of radius
// 1 in, each `turn` n-ths of a turn on from the last: a convex outline for
// turn 1, a star that crosses itself at every edge for turn near n / 2,
// about n^2 / 4 crossings. The tests bound its memory; the benchmark times
// it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace svga1024::board {

inline std::string CircleRegionFile(int n, int turn) {
  std::string s = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n";
  s.reserve(size_t(n) * 18 + 64);
  s += "G36*\n";
  char line[64];
  for (int k = 0; k <= n; ++k) {
    const double a = 2 * M_PI * double(int64_t{k} * turn % n) / n;
    std::snprintf(line, sizeof line, "X%ldY%ld%s*\n", std::lround(10000 * std::cos(a)),
                  std::lround(10000 * std::sin(a)), k == 0 ? "D02" : "D01");
    s += line;
  }
  s += "G37*\nM02*\n";
  return s;
}

}  // namespace svga1024::board
