// The primitives of libgerbv's macro apertures, mapped to the board model
// for the peer reader.
#include "board/tools/gerbv_macro.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace svga1024::board::gerbv_peer {

std::optional<int> CountOf(double v, int lo, int hi) {
  if (!std::isfinite(v)) return std::nullopt;
  const double r = std::round(v);
  if (std::fabs(v - r) > 1e-6 || r < lo || r > hi) return std::nullopt;
  return static_cast<int>(r);
}

namespace {

// The limit on moire rings our reader keeps.
constexpr int kMaxMoireRings = 100;

}  // namespace

std::vector<LayerBuilder::Piece> MacroParts(const gerbv_aperture_t& ap, Point c, LayerBuilder& builder) {
  const double m = kMilsPerInch;
  std::vector<LayerBuilder::Piece> parts;
  for (const gerbv_simplified_amacro_t* s = ap.simplified; s != nullptr; s = s->next) {
    const double* p = s->parameter;
    auto at = [&](double x, double y, double rot) { return Add(c, Rotate({x * m, y * m}, rot)); };
    // Exposure off cuts a hole into the flash's earlier primitives. A
    // damaged primitive is left out, and the rest of the flash kept, as
    // our reader does.
    auto emit = [&](Shape shape, double exposure) {
      if (!Sound(shape)) {
        builder.Skip("macro primitives with a negative size or a degenerate outline");
        return;
      }
      parts.push_back({std::move(shape), exposure == 0});
    };
    auto polygon = [&](std::vector<Point> pts) {
      Orient(pts, true);
      return Area{{std::move(pts)}};
    };
    switch (s->type) {
      case GERBV_APTYPE_MACRO_CIRCLE: {
        const double rot = p[4];
        emit(Disc{at(p[CIRCLE_CENTER_X], p[CIRCLE_CENTER_Y], rot), p[CIRCLE_DIAMETER] * m}, p[CIRCLE_EXPOSURE]);
        break;
      }
      case GERBV_APTYPE_MACRO_OUTLINE: {
        // Points 0 to n and the rotation after them must lie in the
        // parameters.
        const std::optional<int> count = CountOf(p[OUTLINE_NUMBER_OF_POINTS], 3,
                                                 (APERTURE_PARAMETERS_MAX - OUTLINE_ROTATION - 1) / 2);
        if (!count) {
          builder.Skip("macro outlines out of range");
          break;
        }
        const int n = *count;
        const double rot = p[2 * n + OUTLINE_ROTATION];
        std::vector<Point> pts;
        for (int i = 0; i <= n; ++i) pts.push_back(at(p[OUTLINE_X_IDX_OF_POINT(i)], p[OUTLINE_Y_IDX_OF_POINT(i)], rot));
        Area outline = polygon(std::move(pts));
        outline.evenOdd = true;
        emit(std::move(outline), p[OUTLINE_EXPOSURE]);
        break;
      }
      case GERBV_APTYPE_MACRO_POLYGON: {
        const std::optional<int> count = CountOf(p[POLYGON_NUMBER_OF_POINTS], 3, 1000);
        if (!count) {
          builder.Skip("macro polygons with fewer than 3 or more than 1000 sides");
          break;
        }
        const int n = *count;
        const double rot = p[POLYGON_ROTATION];
        std::vector<Point> pts;
        for (int i = 0; i < n; ++i) {
          const Point v = Rotate({p[POLYGON_DIAMETER] / 2, 0}, 360.0 * i / n);
          pts.push_back(at(p[POLYGON_CENTER_X] + v.x, p[POLYGON_CENTER_Y] + v.y, rot));
        }
        emit(polygon(std::move(pts)), p[POLYGON_EXPOSURE]);
        break;
      }
      case GERBV_APTYPE_MACRO_MOIRE: {
        const double rot = p[MOIRE_ROTATION];
        const Point centre = at(p[MOIRE_CENTER_X], p[MOIRE_CENTER_Y], rot);
        double outer = p[MOIRE_OUTSIDE_DIAMETER] * m;
        const double thick = p[MOIRE_CIRCLE_THICKNESS] * m, gap = p[MOIRE_GAP_WIDTH] * m;
        const double ringCount = p[MOIRE_NUMBER_OF_CIRCLES];
        const int rings = std::isfinite(ringCount)
                              ? static_cast<int>(std::clamp(std::floor(ringCount), 0.0, double{kMaxMoireRings}))
                              : 0;
        for (int i = 0; i < rings && outer > 0; ++i) {
          emit(Ring{centre, outer, std::max(0.0, outer - 2 * thick)}, 1);
          outer -= 2 * (thick + gap);
        }
        const double ct = p[MOIRE_CROSSHAIR_THICKNESS], cl = p[MOIRE_CROSSHAIR_LENGTH];
        for (int k = 0; k < 2; ++k) {
          const double w = k == 0 ? cl : ct, h = k == 0 ? ct : cl;
          std::vector<Point> pts;
          for (Point q : {Point{-w / 2, -h / 2}, Point{w / 2, -h / 2}, Point{w / 2, h / 2}, Point{-w / 2, h / 2}})
            pts.push_back(at(p[MOIRE_CENTER_X] + q.x, p[MOIRE_CENTER_Y] + q.y, rot));
          emit(polygon(std::move(pts)), 1);
        }
        break;
      }
      case GERBV_APTYPE_MACRO_THERMAL: {
        const double rot = p[THERMAL_ROTATION];
        // Sampled in mils, as our reader samples every circle.
        const double ro = p[THERMAL_OUTSIDE_DIAMETER] / 2 * m, ri = p[THERMAL_INSIDE_DIAMETER] / 2 * m;
        const double g = p[THERMAL_CROSSHAIR_THICKNESS] / 2 * m;
        if (ro < 0 || ri < 0 || g < 0 || ri >= ro || ro <= g) {
          builder.Skip("macro primitives with a negative size or a degenerate outline");
          break;
        }
        // One quarter of the ring outside the cross, turned four times.
        const std::vector<Point> quarter = ThermalQuarter(ro, ri, g);
        for (int k = 0; k < 4; ++k) {
          std::vector<Point> pts;
          for (Point q : quarter) {
            const Point r = Rotate(q, 90.0 * k);
            pts.push_back(at(p[THERMAL_CENTER_X] + r.x / m, p[THERMAL_CENTER_Y] + r.y / m, rot));
          }
          emit(polygon(std::move(pts)), 1);
        }
        break;
      }
      case GERBV_APTYPE_MACRO_LINE20: {
        const double rot = p[LINE20_ROTATION], w = p[LINE20_WIDTH];
        const Point a{p[LINE20_START_X], p[LINE20_START_Y]}, b{p[LINE20_END_X], p[LINE20_END_Y]};
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len == 0) {
          builder.Skip("macro vector lines of zero length");
          break;
        }
        const Point n{-(b.y - a.y) / len * w / 2, (b.x - a.x) / len * w / 2};
        emit(polygon({at(a.x + n.x, a.y + n.y, rot), at(b.x + n.x, b.y + n.y, rot), at(b.x - n.x, b.y - n.y, rot),
                      at(a.x - n.x, a.y - n.y, rot)}),
             p[LINE20_EXPOSURE]);
        break;
      }
      case GERBV_APTYPE_MACRO_LINE21:
      case GERBV_APTYPE_MACRO_LINE22: {
        const bool centred = s->type == GERBV_APTYPE_MACRO_LINE21;
        const double w = p[LINE21_WIDTH], h = p[LINE21_HEIGHT], rot = p[LINE21_ROTATION];
        const double x0 = centred ? p[LINE21_CENTER_X] - w / 2 : p[LINE22_LOWER_LEFT_X];
        const double y0 = centred ? p[LINE21_CENTER_Y] - h / 2 : p[LINE22_LOWER_LEFT_Y];
        if (rot == 0) {
          emit(Box{at(x0, y0, 0), at(x0 + w, y0 + h, 0)}, p[LINE21_EXPOSURE]);
        } else {
          emit(polygon({at(x0, y0, rot), at(x0 + w, y0, rot), at(x0 + w, y0 + h, rot), at(x0, y0 + h, rot)}),
               p[LINE21_EXPOSURE]);
        }
        break;
      }
      default: builder.Skip("macro primitives of an unknown kind"); break;
    }
  }
  if (ap.simplified == nullptr) builder.Skip("macro apertures without primitives");
  return parts;
}

}  // namespace svga1024::board::gerbv_peer
