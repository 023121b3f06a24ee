// Plane geometry on board shapes: outlines of circles, arcs and swept
// shapes as polygons, and the rotations the macro primitives use.
#pragma once

#include <vector>

#include "board/model.h"

namespace svga1024::board {

inline constexpr double kPi = 3.14159265358979323846;

Point Rotate(Point p, double degrees);
Point Add(Point a, Point b);

// Number of polygon sides for a circle of this radius (mils), fine enough
// that the chord error stays below a tenth of a mil.
int CircleSegments(double radius);

// A circle as a counter-clockwise polygon.
std::vector<Point> CircleContour(Point c, double radius);
// Points on the arc from startDeg sweeping sweepDeg (both ends included).
void AppendArcPoints(std::vector<Point>& out, Point c, double radius, double startDeg, double sweepDeg);
// The first of a thermal's four quarters around the origin (outer radius
// ro, inner ri, half the gap g, with ri < ro and g < ro): the outer arc
// outside the gap's cross and the inner arc back, or the cross's inner
// corner when the inner circle lies within the cross.
std::vector<Point> ThermalQuarter(double ro, double ri, double g);
// The outline of a round-ended band around a segment (a stadium).
std::vector<Point> StadiumContour(Point a, Point b, double width);
// The convex hull of a point set, counter-clockwise (fewer than three
// points come back as they are).
std::vector<Point> ConvexHull(std::vector<Point> pts);
// The convex hull of a rectangle of w x h swept from a to b.
std::vector<Point> SweptRectContour(Point a, Point b, double w, double h);
// The area a convex aperture outline (around the origin) covers when it is
// swept from a to b: the convex hull of the outline at both ends.
std::vector<Point> SweptContour(const std::vector<Point>& shape, Point a, Point b);
// An obround of w x h swept from a to b: along its long axis a longer
// round-ended band (a trace); at a standstill the obround itself; in any
// other direction the hull of the two end obrounds.
Shape SweptObround(Point a, Point b, double w, double h);
// The hole of a standard aperture, added to an area running the other way:
// a rectangle when both sizes are given, else a circle, else nothing.
void AddHole(Area& area, Point c, double holeX, double holeY);
// A regular polygon of the given circumscribed diameter, its first vertex
// at rotationDeg, counter-clockwise.
std::vector<Point> RegularPolygonContour(Point c, double diameter, int sides, double rotationDeg);
// An axis-parallel rectangle, counter-clockwise.
std::vector<Point> RectContour(Point lo, Point hi);
// An obround as a polygon, counter-clockwise.
std::vector<Point> ObroundContour(Point c, double w, double h);
// Twice the signed area; positive when counter-clockwise.
double SignedArea2(const std::vector<Point>& contour);
// Makes the contour run counter-clockwise (ccw) or clockwise (!ccw).
void Orient(std::vector<Point>& contour, bool ccw);
// Any shape as an area with the same pixels under the non-zero rule.
Area ToArea(const Shape& shape);

Point Apply(const Affine& m, Point p);
// A turn by a multiple of 90 degrees is exact; any other angle is not.
Affine RotationOf(double degrees);
// The shape's image under the map. A map that keeps circles round (a turn,
// a mirror, one scale for both axes) keeps the shape's kind, and one that
// also keeps the axes keeps boxes and obrounds; under any other map a shape
// becomes the area of its mapped outline, which is its exact image.
Shape Transform(const Shape& shape, const Affine& m);

}  // namespace svga1024::board
