// The one file that sees libgerbv, a peer for the tests. Its header pulls
// in GTK 2 and cairo, so this file alone is compiled with their include
// folders.
#include "board/tools/gerbv_reader.h"

#include <gerbv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board/builder.h"
#include "board/geometry.h"
#include "board/placed.h"
#include "board/tools/gerbv_macro.h"

namespace svga1024::board {

namespace {

using gerbv_peer::CountOf;
using gerbv_peer::kMilsPerInch;
using gerbv_peer::MacroParts;

struct LogCapture {
  Layer* layer = nullptr;
};

void CaptureLog(const gchar* /*domain*/, GLogLevelFlags level, const gchar* message, gpointer data) {
  auto* capture = static_cast<LogCapture*>(data);
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) ++capture->layer->warnings;
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty() && capture->layer->messages.size() < kMaxKeptMessages) capture->layer->messages.push_back(text);
}

// Installs the handler for the lifetime of one read, and puts back the one
// that was there.
class LogScope {
 public:
  explicit LogScope(LogCapture* capture) { previous_ = g_log_set_default_handler(CaptureLog, capture); }
  ~LogScope() { g_log_set_default_handler(previous_, nullptr); }
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

 private:
  GLogFunc previous_;
};

Point Mils(double xInch, double yInch) { return {xInch * kMilsPerInch, yInch * kMilsPerInch}; }

// An arc's sweep in degrees, at most one turn either way (a file's arc
// never turns more; a damaged one may say so).
double Sweep(const gerbv_cirseg_t& cs) {
  const double sweep = cs.angle2 - cs.angle1;
  if (!std::isfinite(sweep)) return 0;
  return std::clamp(sweep, -360.0, 360.0);
}

class Converter {
 public:
  Converter(const gerbv_image_t& image, LayerBuilder& builder) : image_(image), builder_(builder) {}

  bool Run() {
    for (const gerbv_net_t* net = image_.netlist; net != nullptr && !builder_.failed(); net = net->next) {
      if (net->interpolation == GERBV_INTERPOLATION_PAREA_START) {
        net = Region(net);
        if (net == nullptr) break;
        continue;
      }
      if (net->interpolation == GERBV_INTERPOLATION_DELETED) continue;
      if (net->aperture_state == GERBV_APERTURE_STATE_FLASH) {
        Flash(*net);
      } else if (net->aperture_state == GERBV_APERTURE_STATE_ON) {
        Draw(*net);
      }
    }
    Flush();
    return !builder_.failed();
  }

 private:
  bool IsClear(const gerbv_net_t& net) const {
    return net.layer != nullptr && net.layer->polarity == GERBV_POLARITY_CLEAR;
  }

  const gerbv_aperture_t* ApertureOf(const gerbv_net_t& net) const {
    if (net.aperture < 0 || net.aperture >= APERTURE_MAX) return nullptr;
    return image_.aperture[net.aperture];
  }

  using Piece = LayerBuilder::Piece;

  void Emit(const gerbv_net_t& net, Shape shape, Source source, bool clear) {
    std::vector<Piece> one;
    one.push_back({std::move(shape), false});
    EmitGroup(net, std::move(one), source, clear, false);
  }

  // One object, or the primitives of one macro flash (a group), kept until
  // its step-and-repeat run is complete.
  struct Item {
    std::vector<Piece> parts;
    Source source = Source::Draw;
    bool clear = false;
    bool group = false;
    Affine map;
  };

  // The netlist holds one copy of a step and repeat; the layer group says
  // how many. libgerbv starts a layer group at each %SR and at each %LP, so
  // a new group with the same repeat and a new polarity continues the
  // repeat, and one with the same polarity starts another.
  static bool SameRepeat(const gerbv_step_and_repeat_t& a, const gerbv_step_and_repeat_t& b) {
    return a.X == b.X && a.Y == b.Y && a.dist_X == b.dist_X && a.dist_Y == b.dist_Y;
  }
  bool StartsRun(const gerbv_layer_t* layer) const {
    if (layer == runLayer_) return false;
    if (runLayer_ == nullptr || layer == nullptr) return true;
    if (!SameRepeat(layer->stepAndRepeat, runLayer_->stepAndRepeat)) return true;
    const bool single = std::max(1, layer->stepAndRepeat.X) == 1 && std::max(1, layer->stepAndRepeat.Y) == 1;
    return !single && layer->polarity == runLayer_->polarity;
  }

  void EmitGroup(const gerbv_net_t& net, std::vector<Piece> parts, Source source, bool clear, bool group) {
    if (StartsRun(net.layer)) {
      Flush();
      runLayer_ = net.layer;
    }
    // Only the polarity may change within a run: follow the layer group.
    runLayer_ = net.layer;
    run_.push_back({std::move(parts), source, clear, group, PlacementOf(net)});
  }

  // The run's copies one after the other, each with the run's objects in
  // file order: the order of our reader's placements.
  void Flush() {
    int nx = 1, ny = 1;
    double dx = 0, dy = 0;
    if (runLayer_ != nullptr) {
      nx = std::max(1, runLayer_->stepAndRepeat.X);
      ny = std::max(1, runLayer_->stepAndRepeat.Y);
      dx = runLayer_->stepAndRepeat.dist_X * kMilsPerInch;
      dy = runLayer_->stepAndRepeat.dist_Y * kMilsPerInch;
    }
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j)
        for (const Item& item : run_) {
          std::vector<Piece> parts;
          parts.reserve(item.parts.size());
          for (const Piece& part : item.parts) {
            Shape s = part.shape;
            const Affine& m = item.map;
            if (m.Linear()) {
              Translate(s, {m.dx + i * dx, m.dy + j * dy});
            } else {
              // The copies step in the file's own coordinates, before the
              // image is mirrored, scaled or turned.
              Translate(s, {i * dx, j * dy});
              s = Transform(s, m);
            }
            parts.push_back({std::move(s), part.hole});
          }
          const bool ok = item.group ? builder_.AddGroup(std::move(parts), item.source, item.clear)
                                     : builder_.Add(std::move(parts[0].shape), item.source, item.clear);
          if (!ok) {
            run_.clear();
            return;
          }
        }
    run_.clear();
  }

  // Where the file's coordinates land on the board, as libgerbv reports the
  // commands that move them: axis select, mirror, offset and scale factor
  // (the net's state), the layer's rotation, then the image's rotation and
  // offset, applied in that order, as the peer applies them. The axis
  // select AYBX takes the file's X values as board y and its Y values as
  // board x.
  Affine PlacementOf(const gerbv_net_t& net) const {
    Affine m;
    double layerDeg = 0;
    if (net.layer != nullptr) layerDeg = net.layer->rotation * 180 / kPi;
    if (const gerbv_netstate_t* st = net.state) {
      if (st->axisSelect == GERBV_AXIS_SELECT_SWAPAB) m = {0, 1, 1, 0, 0, 0};
      const bool flipA = st->mirrorState == GERBV_MIRROR_STATE_FLIPA || st->mirrorState == GERBV_MIRROR_STATE_FLIPAB;
      const bool flipB = st->mirrorState == GERBV_MIRROR_STATE_FLIPB || st->mirrorState == GERBV_MIRROR_STATE_FLIPAB;
      m = Affine{flipA ? -1.0 : 1.0, 0, 0, flipB ? -1.0 : 1.0, 0, 0}.After(m);
      m = Affine{1, 0, 0, 1, st->offsetA * kMilsPerInch, st->offsetB * kMilsPerInch}.After(m);
      m = Affine{st->scaleA, 0, 0, st->scaleB, 0, 0}.After(m);
    }
    double imageDeg = 0;
    Point imageOffset{0, 0};
    if (image_.info != nullptr) {
      imageDeg = image_.info->imageRotation * 180 / kPi;
      imageOffset = Mils(image_.info->offsetA, image_.info->offsetB);
    }
    m = RotationOf(layerDeg).After(m);
    m = RotationOf(imageDeg).After(m);
    return Affine{1, 0, 0, 1, imageOffset.x, imageOffset.y}.After(m);
  }

  // The shape moved by d; one not moved stays as it is to the bit.
  static void Translate(Shape& shape, Point d) {
    if (d.x == 0 && d.y == 0) return;
    shape = Moved(shape, d);
  }

  void Skip(const std::string& what) { builder_.Skip(what); }
  void Approximate(const std::string& what) { builder_.Approximate(what); }

  void Draw(const gerbv_net_t& net) {
    const gerbv_aperture_t* ap = ApertureOf(net);
    const Point a = Mils(net.start_x, net.start_y);
    const Point b = Mils(net.stop_x, net.stop_y);
    const bool clear = IsClear(net);
    const bool arc = (net.interpolation == GERBV_INTERPOLATION_CW_CIRCULAR ||
                      net.interpolation == GERBV_INTERPOLATION_CCW_CIRCULAR) &&
                     net.cirseg != nullptr;
    const bool drill = image_.layertype == GERBV_LAYERTYPE_DRILL;
    if (ap == nullptr) {
      Skip("draws without an aperture");
      return;
    }
    if (arc) {
      const gerbv_cirseg_t& cs = *net.cirseg;
      double width = ap->parameter[0] * kMilsPerInch;
      if (ap->type != GERBV_APTYPE_CIRCLE) Approximate("arcs with a non-round aperture, drawn round");
      Emit(net, Arc{Mils(cs.cp_x, cs.cp_y), cs.width * kMilsPerInch / 2, cs.angle1, Sweep(cs), width}, Source::Arc,
           clear);
      return;
    }
    switch (ap->type) {
      case GERBV_APTYPE_CIRCLE:
        Emit(net, RoundTrace{a, b, ap->parameter[0] * kMilsPerInch}, drill ? Source::Drill : Source::Draw, clear);
        return;
      case GERBV_APTYPE_RECTANGLE: {
        const double w = ap->parameter[0] * kMilsPerInch, h = ap->parameter[1] * kMilsPerInch;
        if (a.x == b.x || a.y == b.y) {
          Emit(net,
               Box{{std::min(a.x, b.x) - w / 2, std::min(a.y, b.y) - h / 2},
                   {std::max(a.x, b.x) + w / 2, std::max(a.y, b.y) + h / 2}},
               Source::Draw, clear);
        } else {
          Emit(net, Area{{SweptRectContour(a, b, w, h)}}, Source::Draw, clear);
        }
        return;
      }
      case GERBV_APTYPE_OVAL: {
        const double w = ap->parameter[0] * kMilsPerInch, h = ap->parameter[1] * kMilsPerInch;
        Emit(net, SweptObround(a, b, w, h), Source::Draw, clear);
        return;
      }
      case GERBV_APTYPE_POLYGON: {
        const std::optional<int> sides = CountOf(ap->parameter[1], 3, 1000);
        if (!sides) {
          Skip("polygon apertures with fewer than 3 or more than 1000 sides");
          return;
        }
        std::vector<Point> outline = RegularPolygonContour({0, 0}, ap->parameter[0] * kMilsPerInch, *sides,
                                                           ap->parameter[2]);
        Emit(net, Area{{SweptContour(outline, a, b)}}, Source::Draw, clear);
        return;
      }
      default:
        // A macro aperture has no defined sweep; a round band of its
        // smaller size is the nearest form.
        Approximate("draws with a " + std::string(gerbv_aperture_type_name(ap->type)) + " aperture, drawn round");
        Emit(net,
             RoundTrace{
                 a, b,
                 std::min(ap->parameter[0], ap->parameter[1] > 0 ? ap->parameter[1] : ap->parameter[0]) * kMilsPerInch},
             Source::Draw, clear);
        return;
    }
  }

  void Flash(const gerbv_net_t& net) {
    const gerbv_aperture_t* ap = ApertureOf(net);
    const Point c = Mils(net.stop_x, net.stop_y);
    const bool clear = IsClear(net);
    const bool drill = image_.layertype == GERBV_LAYERTYPE_DRILL;
    if (ap == nullptr) {
      Skip("flashes without an aperture");
      return;
    }
    const double* p = ap->parameter;
    const double m = kMilsPerInch;
    switch (ap->type) {
      case GERBV_APTYPE_CIRCLE: {
        const double d = p[0] * m, hx = p[1] * m, hy = p[2] * m;
        if (hy > 0) {
          Area area{{CircleContour(c, d / 2)}};
          AddHole(area, c, hx, hy);
          Emit(net, std::move(area), Source::Flash, clear);
        } else if (hx > 0) {
          Emit(net, Ring{c, d, hx}, Source::Flash, clear);
        } else {
          Emit(net, Disc{c, d}, drill ? Source::Drill : Source::Flash, clear);
        }
        return;
      }
      case GERBV_APTYPE_RECTANGLE:
      case GERBV_APTYPE_OVAL: {
        const double w = p[0] * m, h = p[1] * m, hx = p[2] * m, hy = p[3] * m;
        const bool rect = ap->type == GERBV_APTYPE_RECTANGLE;
        if (hx > 0 || hy > 0) {
          Area area{
              {rect ? RectContour({c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}) : ObroundContour(c, w, h)}};
          Orient(area.contours[0], true);
          AddHole(area, c, hx, hy);
          Emit(net, std::move(area), Source::Flash, clear);
        } else if (rect) {
          Emit(net, Box{{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}}, Source::Flash, clear);
        } else {
          Emit(net, Obround{c, w, h}, Source::Flash, clear);
        }
        return;
      }
      case GERBV_APTYPE_POLYGON: {
        const double d = p[0] * m, rot = p[2];
        const std::optional<int> count = CountOf(p[1], 3, 1000);
        if (!count) {
          Skip("polygon apertures with fewer than 3 or more than 1000 sides");
          return;
        }
        Area area;
        std::vector<Point> outline = RegularPolygonContour(c, d, *count, rot);
        Orient(outline, true);
        area.contours.push_back(std::move(outline));
        AddHole(area, c, p[3] * m, p[4] * m);
        Emit(net, std::move(area), Source::Flash, clear);
        return;
      }
      case GERBV_APTYPE_MACRO: Macro(net, *ap, c, clear); return;
      default: Skip("flashes of an unknown aperture"); return;
    }
  }

  // Each simplified primitive of a macro aperture, placed at the flash.
  void Macro(const gerbv_net_t& net, const gerbv_aperture_t& ap, Point c, bool clear) {
    std::vector<Piece> parts = MacroParts(ap, c, builder_);
    if (ap.simplified == nullptr) Skip("macro apertures without primitives");
    if (!parts.empty()) EmitGroup(net, std::move(parts), Source::Macro, clear, true);
  }

  // A G36/G37 area: its nets up to the end marker, contours split at
  // moves; returns the end marker.
  const gerbv_net_t* Region(const gerbv_net_t* start) {
    Area area;
    area.evenOdd = true;
    area.onCorners = true;
    std::vector<Point> contour;
    std::vector<bool> onArc;
    auto close = [&] {
      if (contour.size() >= 3) {
        area.contours.push_back(std::move(contour));
        area.onArc.push_back(std::move(onArc));
      }
      contour.clear();
      onArc.clear();
    };
    const gerbv_net_t* net = start->next;
    for (; net != nullptr && net->interpolation != GERBV_INTERPOLATION_PAREA_END; net = net->next) {
      if (net->interpolation == GERBV_INTERPOLATION_DELETED) continue;
      if (net->aperture_state != GERBV_APERTURE_STATE_ON) {
        close();
        continue;
      }
      if (contour.empty()) {
        contour.push_back(Mils(net->start_x, net->start_y));
        onArc.push_back(false);
      }
      const bool arc = (net->interpolation == GERBV_INTERPOLATION_CW_CIRCULAR ||
                        net->interpolation == GERBV_INTERPOLATION_CCW_CIRCULAR) &&
                       net->cirseg != nullptr;
      if (arc) {
        // The arc from its own start to its own end: straight edges join
        // it to the vertices before and after, which move to pixel corners
        // while the arc does not.
        const gerbv_cirseg_t& cs = *net->cirseg;
        std::vector<Point> pts;
        AppendArcPoints(pts, Mils(cs.cp_x, cs.cp_y), cs.width * kMilsPerInch / 2, cs.angle1, Sweep(cs));
        contour.insert(contour.end(), pts.begin(), pts.end());
        onArc.insert(onArc.end(), pts.size(), true);
        continue;
      }
      contour.push_back(Mils(net->stop_x, net->stop_y));
      onArc.push_back(false);
    }
    close();
    if (!area.contours.empty()) Emit(*start, std::move(area), Source::Region, IsClear(*start));
    return net;
  }

  const gerbv_image_t& image_;
  LayerBuilder& builder_;
  const gerbv_layer_t* runLayer_ = nullptr;
  std::vector<Item> run_;
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ReadResult ReadLayerWithGerbv(const std::string& path, const ReadOptions& options) {
  ReadResult result;
  Layer& layer = result.layer;
  layer.path = path;
  layer.name = BaseName(path);
  auto fail = [&](ReadErrorKind kind, std::string message) {
    result.error = ReadError{kind, 0, std::move(message)};
    return result;
  };
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
  } else {
    return fail(ReadErrorKind::NotBoard, "cannot open the file");
  }
  LogCapture capture{&layer};
  LogScope scope(&capture);
  gerbv_project_t* project = gerbv_create_project();
  gerbv_open_layer_from_filename(project, path.c_str());
  const gerbv_image_t* image = nullptr;
  if (project->last_loaded >= 0 && project->file != nullptr && project->file[0] != nullptr)
    image = project->file[0]->image;
  if (image == nullptr || image->netlist == nullptr) {
    gerbv_destroy_project(project);
    return fail(ReadErrorKind::NotBoard, "not a Gerber or Excellon file libgerbv can read");
  }
  layer.negative = image->info != nullptr && image->info->polarity == GERBV_POLARITY_NEGATIVE;
  LayerBuilder builder(layer, options);
  // Justification moves the whole image by its own extent; the layer is
  // drawn where its coordinates put it, and the summary says so.
  if (image->info != nullptr && (image->info->imageJustifyTypeA != GERBV_JUSTIFY_NOJUSTIFY ||
                                 image->info->imageJustifyTypeB != GERBV_JUSTIFY_NOJUSTIFY))
    builder.Approximate("images with a justification (%IJ), drawn unjustified");
  Converter(*image, builder).Run();
  gerbv_destroy_project(project);
  if (!builder.failed()) builder.Finish();
  if (builder.failed()) {
    result.error = builder.error();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace svga1024::board
