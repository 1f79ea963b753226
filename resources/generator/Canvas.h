#pragma once
// Small drawing vocabulary over cairo for the artwork: colours, shapes, text.
// All coordinates are window pixels; the scale lives in the cairo matrix.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace artwork {

inline constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

constexpr Rgb rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

inline Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb lighter(const Rgb& c, double t) { return mix(c, {1, 1, 1}, t); }
inline Rgb darker(const Rgb& c, double t) { return mix(c, {0, 0, 0}, t); }

inline void setColor(cairo_t* cr, const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }
inline void addStop(cairo_pattern_t* p, double offset, const Rgb& c, double alpha = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, offset, c.r, c.g, c.b, alpha);
}

// Owns a pattern for the length of one fill.
class Pattern {
 public:
  explicit Pattern(cairo_pattern_t* pattern) : pattern_(pattern) {}
  ~Pattern() { cairo_pattern_destroy(pattern_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  operator cairo_pattern_t*() const { return pattern_; }
  Pattern& stop(double offset, const Rgb& c, double alpha = 1.0) {
    addStop(pattern_, offset, c, alpha);
    return *this;
  }

 private:
  cairo_pattern_t* pattern_;
};

inline Pattern linear(double x0, double y0, double x1, double y1) {
  return Pattern(cairo_pattern_create_linear(x0, y0, x1, y1));
}
inline Pattern radial(double cx0, double cy0, double r0, double cx1, double cy1, double r1) {
  return Pattern(cairo_pattern_create_radial(cx0, cy0, r0, cx1, cy1, r1));
}

inline void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

inline void circle(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
}

// Point at distance r from (cx, cy) in the direction `angle`, measured
// clockwise from straight up (the way knob positions are spoken of).
struct Point {
  double x, y;
};
inline Point polar(double cx, double cy, double r, double angle) {
  return {cx + r * std::sin(angle), cy - r * std::cos(angle)};
}

enum class Align { Left, Center, Right };

enum class Face { CondensedBold, Condensed, SansBold, Sans, SansOblique };

void selectFace(cairo_t* cr, Face face, double size);

// True when fontconfig finds the DejaVu faces the legends are set in; else
// writes which one is missing to `missing`. A substitute face would change
// every legend's width, so the artwork is not drawn without them.
bool legendFacesInstalled(const char** missing);

// Draws UTF-8 text with its baseline at y; `tracking` adds space between glyphs.
// Returns the advance width.
double text(cairo_t* cr, const char* utf8, double x, double y, double size, Align align, const Rgb& color,
            Face face = Face::CondensedBold, double alpha = 1.0, double tracking = 0.0);
double textWidth(cairo_t* cr, const char* utf8, double size, Face face, double tracking = 0.0);

// Deterministic noise for brushed-metal streaks, the same on every machine.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double next() {  // in [0, 1)
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) / 16777216.0;
  }

 private:
  std::uint32_t state_;
};

}  // namespace artwork
