#pragma once

#include <QString>

#include <vector>

// The points of an instruction book, made from a shape: a raster, a line, a circle or an arc, or
// a pasted list. Every maker returns false with a message for the operator when the shape
// cannot be made, and leaves `out` empty then.
namespace InstructionPoints {

// Up to four coordinates; the shapes fill x and y, a pasted list whatever its lines hold.
struct Point {
    double x = 0, y = 0, z = 0, t = 0;
    int dims = 2; // how many coordinates the point was given
};

// A book holds at most a sheet's rows below its heading.
constexpr int kMaxPoints = 1048575;

// Columns from x0 towards x1 at pitch px, rows from y0 towards y1 at pitch py (pitches are
// distances, > 0; the direction follows the range). Both ends are points: a pitch that does not
// divide the range gives a shorter last step onto the end. Row-by-row order starts every row at
// x0; serpentine order runs every other row back from x1.
struct Raster {
    double x0 = 0, x1 = 0, px = 1;
    double y0 = 0, y1 = 0, py = 1;
    bool serpentine = true;
};
bool MakeRaster(const Raster& r, std::vector<Point>& out, QString* error);

// n points from (x0, y0) to (x1, y1), both ends included; n >= 2.
bool MakeLine(double x0, double y0, double x1, double y1, int n, std::vector<Point>& out, QString* error);

// n points on the circle of centre (cx, cy) and radius r > 0, from `startDeg` (0 = +X, counter-
// clockwise) over `sweepDeg`. A whole turn (|sweep| = 360) spreads the n points evenly without
// repeating the first; an arc includes both of its ends (n >= 2).
bool MakeCircle(double cx, double cy, double r, int n, double startDeg, double sweepDeg,
                std::vector<Point>& out, QString* error);

// One point a line, its 2 to 4 numbers separated by tabs, commas or blanks (as copied from a
// spreadsheet or a text file); empty lines are skipped.
bool ParseList(const QString& text, std::vector<Point>& out, QString* error);

} // namespace InstructionPoints
