// Turns board layers into the entry calls a CAD host makes to draw them:
// the display opened at the view's scale, one colour (one plane, up to
// four layers) per layer, and each object through the driver's own
// primitives, or as host-filled rows where the driver has no such shape.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "board/model.h"
#include "board/plan.h"
#include "board/scan.h"

namespace svga1024::board {

// The colours of the first four layers: one plane each (colour 7 paints
// plane 3 alone).
inline constexpr std::array<int, 4> kLayerColors = {1, 2, 4, 7};
// The plane bit of each of those colours, as pixel values.
inline constexpr std::array<int, 4> kLayerPlanes = {1, 2, 4, 8};

// The whole extent fitted to the screen: the smallest whole scale that
// holds it, centred.
View FitView(const Extent& extent);
// The board area from (x0, y0) to (x1, y1), mils, at the smallest whole
// scale that holds it, its lower-left corner on the screen's lower-left
// pixel; with a scale given, that scale.
View WindowView(double x0, double y0, double x1, double y1, std::optional<int32_t> scale);
// Why a view cannot be drawn in 16-bit world units, or empty.
std::string CheckView(const View& view);

struct PlanOptions {
  View view;
  int32_t gridMils = 0;  // dot grid spacing; 0 for none
  std::string label;     // stroke text in the lower-left corner; empty for none
  // Pads, holes and areas as their outlines and traces as their centre
  // lines, through the driver's outline ovals and lines: nothing is filled
  // and nothing cleared, so every layer shows through the others.
  bool draft = false;
  // The layers drawn last first, each in the colour of its place in the
  // list: the board seen from below, its layers mirrored by the caller
  // (MirroredLayer).
  bool reversed = false;
};

struct LayerReport {
  int color = 0;
  std::array<int, 6> objects{};  // by Source
  int calls = 0;
  int outside = 0;  // objects wholly outside the view, not drawn
  int clears = 0;   // clear objects
  int cropped = 0;  // placed objects outside the world, dropped (cropped reading)
  // Objects drawn in a nearer form than exact (to one unit), by kind.
  std::vector<std::pair<std::string, int>> approximated;
  void Approximate(const std::string& kind, int n = 1);
};

struct PlanResult {
  Plan plan;
  std::vector<LayerReport> layers;
};

// The layers drawn in order, each placement's copies streamed through the
// planner one drawing unit at a time.
PlanResult PlanBoard(const std::vector<Layer>& layers, const PlanOptions& options);
// The same for layers held elsewhere (the page picks and orders them
// without copying).
PlanResult PlanLayers(const std::vector<const Layer*>& layers, const PlanOptions& options);

}  // namespace svga1024::board
