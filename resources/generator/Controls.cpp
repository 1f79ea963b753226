// The control strips: one frame at a time, drawn over the piece of the
// front panel the control covers.

#include <algorithm>
#include <cmath>

#include "Artwork.h"
#include "Canvas.h"
#include "Palette.h"
#include "SevenSegment.h"

namespace artwork {

namespace {

constexpr double deg(double degrees) { return degrees * kPi / 180.0; }

// Knob positions: frame 0 at the lower left, frame 50 straight up, the last
// frame at the lower right, in even steps clockwise.
double knobAngle(int frame, int frames) { return deg(-135.0 + 270.0 * frame / (frames - 1)); }

// Full strength up to r - spread, then fading to nothing at r + spread. The clamp keeps the inner
// radius from going negative when the spread is larger than r.
void softShadow(cairo_t* cr, double cx, double cy, double r, double spread, double alpha) {
  Pattern shade = radial(cx, cy, std::max(0.0, r - spread), cx, cy, r + spread);
  shade.stop(0, {0, 0, 0}, alpha).stop(1, {0, 0, 0}, 0);
  circle(cr, cx, cy, r + spread);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
}

// Colours that tell one knob from another: the ends of the skirt's diagonal shading, the three
// stops of the cap from its highlight outwards, and the line on the cap. The instances below are
// filled by position, so the order of the fields matters.
struct KnobColours {
  Rgb skirtLight, skirtDark;
  Rgb capCentre, capMiddle, capEdge;
  Rgb pointer;
};

const KnobColours kGreyKnob = {rgb8(92, 94, 98), rgb8(14, 14, 16), rgb8(252, 252, 249), rgb8(214, 214, 210),
                               rgb8(146, 147, 148), rgb8(18, 18, 20)};
const KnobColours kRedKnob = {rgb8(168, 34, 28), rgb8(46, 5, 5), rgb8(255, 128, 108), rgb8(214, 38, 30),
                              rgb8(118, 12, 10), rgb8(252, 250, 248)};

// Paints from back to front: shadow, skirt, ribs, rim, skirt line, cap, cap line. Only the ribs
// and the two lines use `angle`; the shading stays fixed to the window, so the light keeps coming
// from the upper left while the knob turns. redSkirtPointer changes nothing but the colour of the
// skirt line.
void knob(cairo_t* cr, double w, double h, double angle, const KnobColours& c, bool redSkirtPointer) {
  const double cx = w / 2, cy = h / 2;
  // The margin leaves room for most of the shadow inside the frame. A frame 44 wide gives a skirt
  // radius of 19.8 and a cap radius of about 13.1.
  const double skirt = w / 2 - 2.2;
  const double cap = skirt * 0.66;

  softShadow(cr, cx + 0.9, cy + 1.5, skirt, 1.6, 0.6);

  circle(cr, cx, cy, skirt);
  Pattern body = linear(cx - skirt, cy - skirt, cx + skirt, cy + skirt);
  body.stop(0, c.skirtLight).stop(1, c.skirtDark);
  cairo_set_source(cr, body);
  cairo_fill(cr);

  // Knurled edge of the skirt, turning with the knob.
  cairo_set_line_width(cr, 0.55);
  // The 48 ribs are 7.5 degrees apart while one knob frame turns 2.7 degrees, so neighbouring
  // frames show the ribs in different places and the edge visibly moves.
  for (int i = 0; i < 48; ++i) {
    const double a = angle + i * 2 * kPi / 48;
    const Point p = polar(cx, cy, skirt - 2.4, a);
    const Point q = polar(cx, cy, skirt - 0.2, a);
    // Ribs facing the light catch it.
    const double facing = 0.5 + 0.5 * std::cos(a - deg(-45));
    setColor(cr, {1, 1, 1}, 0.05 + 0.22 * facing);
    cairo_move_to(cr, p.x, p.y);
    cairo_line_to(cr, q.x, q.y);
    cairo_stroke(cr);
  }
  circle(cr, cx, cy, skirt - 0.3);
  cairo_set_line_width(cr, 0.6);
  Pattern rim = linear(cx - skirt, cy - skirt, cx + skirt, cy + skirt);
  rim.stop(0, {1, 1, 1}, 0.55).stop(0.5, {1, 1, 1}, 0.08).stop(1, {0, 0, 0}, 0.5);
  cairo_set_source(cr, rim);
  cairo_stroke(cr);

  // The line on the skirt.
  {
    // The line begins just outside the cap and stops short of the rim, so neither the cap nor the
    // skirt's edge cuts it off.
    const Point p = polar(cx, cy, cap + 1.0, angle);
    const Point q = polar(cx, cy, skirt - 0.9, angle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 1.3);
    setColor(cr, redSkirtPointer ? rgb8(255, 236, 230) : rgb8(246, 246, 244));
    cairo_move_to(cr, p.x, p.y);
    cairo_line_to(cr, q.x, q.y);
    cairo_stroke(cr);
  }

  // The cap's shadow has to come after the skirt and its line, because it falls on them.
  softShadow(cr, cx + 0.5, cy + 0.9, cap, 1.1, 0.55);
  circle(cr, cx, cy, cap);
  Pattern face = radial(cx - cap * 0.35, cy - cap * 0.42, 0.5, cx, cy, cap);
  face.stop(0, c.capCentre).stop(0.55, c.capMiddle).stop(1, c.capEdge);
  cairo_set_source(cr, face);
  cairo_fill(cr);
  circle(cr, cx, cy, cap - 0.4);
  cairo_set_line_width(cr, 0.8);
  Pattern bevel = linear(cx - cap, cy - cap, cx + cap, cy + cap);
  bevel.stop(0, {1, 1, 1}, 0.75).stop(0.55, {1, 1, 1}, 0.0).stop(1, {0, 0, 0}, 0.45);
  cairo_set_source(cr, bevel);
  cairo_stroke(cr);

  // Uses the same angle as the skirt line, so the two read as one pointer interrupted by the edge
  // of the cap.
  const Point p = polar(cx, cy, 2.2, angle);
  const Point q = polar(cx, cy, cap - 1.3, angle);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 1.6);
  setColor(cr, c.pointer);
  cairo_move_to(cr, p.x, p.y);
  cairo_line_to(cr, q.x, q.y);
  cairo_stroke(cr);
}

// A round lens lit to `level` (0 dark .. 1 full), with its glow spilling out.
void lens(cairo_t* cr, double cx, double cy, double r, const Rgb& hue, double level, double glowReach) {
  // The unlit colour is the hue taken 78 percent of the way to black. Every stop of the glass
  // below is mixed between an unlit and a lit colour by `level`, so one path serves dark, half-lit
  // and full lamps.
  const Rgb dark = darker(hue, 0.78);
  const Rgb body = mix(dark, hue, level);
  // The glow goes down before the glass so that the glass covers its middle. A reach of 0 turns it
  // off for callers that add their own spill of light.
  if (level > 0 && glowReach > 0) {
    Pattern glow = radial(cx, cy, r * 0.5, cx, cy, r + glowReach);
    glow.stop(0, lighter(hue, 0.2), 0.65 * level).stop(1, hue, 0);
    circle(cr, cx, cy, r + glowReach);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
  }
  circle(cr, cx, cy, r);
  Pattern glass = radial(cx - r * 0.2, cy - r * 0.25, 0.2, cx, cy, r);
  glass.stop(0, mix(lighter(dark, 0.18), mix(hue, {1, 1, 1}, 0.82), level))
      .stop(0.45, mix(lighter(dark, 0.06), lighter(hue, 0.15), level))
      .stop(1, mix(darker(dark, 0.4), darker(body, 0.25), level));
  cairo_set_source(cr, glass);
  cairo_fill(cr);
  // Reflection of the room light on the upper left of the glass.
  Pattern gleam = radial(cx - r * 0.38, cy - r * 0.45, 0, cx - r * 0.38, cy - r * 0.45, r * 0.55);
  // The reflection does not depend on `level`, so a dark lamp still looks like glass. It fades out
  // within the lens outline filled here.
  gleam.stop(0, {1, 1, 1}, 0.55).stop(1, {1, 1, 1}, 0);
  circle(cr, cx, cy, r);
  cairo_set_source(cr, gleam);
  cairo_fill(cr);
}

// A chrome ring holding a lens.
void bezel(cairo_t* cr, double cx, double cy, double outer, double inner) {
  softShadow(cr, cx + 0.5, cy + 0.9, outer, 1.0, 0.55);
  circle(cr, cx, cy, outer);
  Pattern chrome = linear(cx - outer, cy - outer, cx + outer, cy + outer);
  chrome.stop(0, rgb8(236, 238, 242)).stop(0.5, rgb8(150, 153, 160)).stop(1, rgb8(58, 60, 66));
  cairo_set_source(cr, chrome);
  cairo_fill(cr);
  // The groove is 0.7 wider than the lens, leaving a thin ring visible around it. Its shading runs
  // from dark to light, opposite to the chrome, which makes it look sunk. The whole centre is
  // filled, so the lens has to be drawn after the bezel.
  circle(cr, cx, cy, inner + 0.7);
  Pattern groove = linear(cx - inner, cy - inner, cx + inner, cy + inner);
  groove.stop(0, rgb8(20, 20, 22)).stop(1, rgb8(120, 122, 128));
  cairo_set_source(cr, groove);
  cairo_fill(cr);
}

const Rgb kButtonRed = rgb8(255, 52, 34);
const Rgb kLampGreen = rgb8(70, 255, 96);

// The radii are fixed and the frame size only centres the button: 9.0 outside and 7.0 inside for
// the lamp type, 8.4 and 6.0 for the other. Off and on differ in the lens level and in the wash of
// light added at the end.
void pushButton(cairo_t* cr, double w, double h, bool on, bool lampButton) {
  const double cx = w / 2, cy = h / 2;
  const double outer = lampButton ? 9.0 : 8.4;
  const double inner = outer - (lampButton ? 2.0 : 2.4);
  bezel(cr, cx, cy, outer, inner);
  const Rgb hue = lampButton ? rgb8(255, 70, 46) : kButtonRed;
  lens(cr, cx, cy, inner, hue, on ? 1.0 : 0.0, 0.0);
  if (on) {
    // The lit glass washes the ring around it.
    Pattern spill = radial(cx, cy, inner, cx, cy, outer + 1.2);
    spill.stop(0, hue, lampButton ? 0.7 : 0.55).stop(1, hue, 0);
    circle(cr, cx, cy, outer + 1.2);
    cairo_set_source(cr, spill);
    // Screen blending can only lighten, so the chrome shows through the red instead of being
    // covered by it. The operator stays set in the context, so it has to be put back to OVER
    // before anything else is drawn.
    cairo_set_operator(cr, CAIRO_OPERATOR_SCREEN);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
}

// A fixed 19 pixel square centred in the frame. Pressing moves the body, edge and arrow together
// by 0.8 down and 0.24 right, while the shadow pulls in to suggest less height.
void setButton(cairo_t* cr, double w, double h, bool pressed, bool pointsUp) {
  const double size = 19.0;
  const double x = (w - size) / 2, y = (h - size) / 2;
  const double push = pressed ? 0.8 : 0.0;
  // Shadow on the face, shorter while pressed in.
  roundedRect(cr, x + (pressed ? 0.3 : 0.9), y + (pressed ? 0.6 : 1.6), size, size, 3.2);
  setColor(cr, {0, 0, 0}, pressed ? 0.35 : 0.5);
  cairo_fill(cr);
  roundedRect(cr, x - 0.6 + push * 0.3, y - 0.6 + push, size + 1.2, size + 1.2, 3.6);
  setColor(cr, rgb8(12, 12, 14));
  cairo_fill(cr);
  roundedRect(cr, x + push * 0.3, y + push, size, size, 3.0);
  Pattern face = linear(0, y, 0, y + size);
  // `darker` takes the share of black, so a shade of 0.72 darkens by 0.28 and a shade of 1.0
  // leaves the colours as they are.
  const double shade = pressed ? 0.72 : 1.0;
  face.stop(0, darker(rgb8(92, 95, 102), 1 - shade)).stop(0.5, darker(rgb8(54, 56, 61), 1 - shade))
      .stop(1, darker(rgb8(30, 31, 35), 1 - shade));
  cairo_set_source(cr, face);
  cairo_fill(cr);
  roundedRect(cr, x + 0.5 + push * 0.3, y + 0.5 + push, size - 1, size - 1, 2.6);
  Pattern edge = linear(0, y, 0, y + size);
  edge.stop(0, {1, 1, 1}, pressed ? 0.18 : 0.42).stop(0.5, {1, 1, 1}, 0.04).stop(1, {0, 0, 0}, 0.5);
  cairo_set_line_width(cr, 0.9);
  cairo_set_source(cr, edge);
  cairo_stroke(cr);

  // The white line with its arrow head.
  const double cx = w / 2 + push * 0.3, cy = h / 2 + push;
  // y grows downwards, so +1 puts the arrow head at the bottom and -1 mirrors the whole arrow to
  // point up.
  const double dir = pointsUp ? -1.0 : 1.0;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 1.5);
  setColor(cr, rgb8(246, 246, 244), pressed ? 0.8 : 1.0);
  cairo_move_to(cr, cx, cy - 5.0 * dir);
  cairo_line_to(cr, cx, cy + 4.6 * dir);
  cairo_move_to(cr, cx - 3.2, cy + 1.3 * dir);
  cairo_line_to(cr, cx, cy + 4.6 * dir);
  cairo_line_to(cr, cx + 3.2, cy + 1.3 * dir);
  // Shaft and head are stroked as one path; separate strokes would show a brighter spot where they
  // overlap at the pressed opacity of 0.8.
  cairo_stroke(cr);
}

// Draws the slot first and then the metal thumb at one of its two ends. There are no positions in
// between.
void slideSwitch(cairo_t* cr, double w, double h, bool right) {
  roundedRect(cr, 0.5, 1.5, w - 1, h - 3, 2.2);
  // Dark above and light below makes the rim look recessed, with the light coming from the top.
  Pattern lip = linear(0, 1.5, 0, h - 1.5);
  lip.stop(0, {0, 0, 0}, 0.7).stop(1, {1, 1, 1}, 0.35);
  cairo_set_source(cr, lip);
  cairo_fill(cr);
  roundedRect(cr, 1.2, 2.2, w - 2.4, h - 4.4, 1.6);
  setColor(cr, rgb8(10, 10, 12));
  cairo_fill(cr);

  const double thumbWidth = 7.0;
  // The thumb keeps 1 pixel from either end: in a frame 25 wide its left edge is at 1 or at 17.
  const double x = right ? w - 1.0 - thumbWidth : 1.0;
  roundedRect(cr, x + 0.5, 1.0, thumbWidth, h - 1.2, 1.4);
  setColor(cr, {0, 0, 0}, 0.5);
  cairo_fill(cr);
  roundedRect(cr, x, 0.5, thumbWidth, h - 1.5, 1.4);
  Pattern metal = linear(x, 0.5, x + thumbWidth * 0.6, h - 1);
  metal.stop(0, rgb8(244, 245, 247)).stop(0.6, rgb8(178, 181, 188)).stop(1, rgb8(104, 107, 114));
  cairo_set_source(cr, metal);
  cairo_fill(cr);
  cairo_set_line_width(cr, 0.6);
  for (int i = 0; i < 3; ++i) {
    // Three grip lines at 2.0, 3.5 and 5.0 from the thumb's left edge. Each dark line has a light
    // one 0.6 to its right, which makes it look engraved.
    const double gx = x + 2.0 + i * 1.5;
    setColor(cr, rgb8(70, 72, 78));
    cairo_move_to(cr, gx, 2.3);
    cairo_line_to(cr, gx, h - 2.8);
    cairo_stroke(cr);
    setColor(cr, {1, 1, 1}, 0.6);
    cairo_move_to(cr, gx + 0.6, 2.3);
    cairo_line_to(cr, gx + 0.6, h - 2.8);
    cairo_stroke(cr);
  }
}

// Builds a long hexagon around the centre line. For a line from (0,0) to (10,0) with thickness 2,
// the tips are at x = -0.4 and 10.4 and the shoulders at x = 1 and 9, with y = 1 and -1. The line
// needs a length above zero, because the direction is found by dividing by it.
void segmentPath(cairo_t* cr, const SegmentLine& s, double thickness) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double length = std::hypot(dx, dy);
  const double ux = dx / length, uy = dy / length;
  const double nx = -uy * thickness / 2, ny = ux * thickness / 2;
  const double tx = ux * thickness / 2, ty = uy * thickness / 2;
  cairo_move_to(cr, s.x0 - tx * 0.4, s.y0 - ty * 0.4);
  cairo_line_to(cr, s.x0 + tx + nx, s.y0 + ty + ny);
  cairo_line_to(cr, s.x1 - tx + nx, s.y1 - ty + ny);
  cairo_line_to(cr, s.x1 + tx * 0.4, s.y1 + ty * 0.4);
  cairo_line_to(cr, s.x1 - tx - nx, s.y1 - ty - ny);
  cairo_line_to(cr, s.x0 + tx - nx, s.y0 + ty - ny);
  cairo_close_path(cr);
}

const Rgb kLedRed = rgb8(255, 46, 30);

// Goes over all segments four times so that layers do not mix between neighbours: first the unlit
// bodies, then a wide faint glow, then a narrower stronger one, and last the lit bodies with a
// pale core. With a single pass, an unlit segment drawn later would cover the glow of a lit one.
void digit(cairo_t* cr, double w, int frame) {
  for (int pass = 0; pass < 4; ++pass) {
    for (int s = 0; s < kSegmentCount; ++s) {
      const SegmentLine line = segmentLine(s, w);
      const bool lit = segmentLit(frame, s);
      if (pass == 0) {
        // Lit segments get no dark body here; the last pass paints them in full.
        if (lit) continue;
        segmentPath(cr, line, kSegmentThickness);
        setColor(cr, rgb8(54, 12, 12));
        cairo_fill(cr);
      } else if (lit && pass < 3) {
        // Glow around the lit segment, then the segment itself.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, pass == 1 ? 4.6 : 3.0);
        setColor(cr, kLedRed, pass == 1 ? 0.13 : 0.22);
        cairo_move_to(cr, line.x0, line.y0);
        cairo_line_to(cr, line.x1, line.y1);
        cairo_stroke(cr);
      } else if (lit) {
        segmentPath(cr, line, kSegmentThickness);
        setColor(cr, kLedRed);
        cairo_fill(cr);
        cairo_set_line_width(cr, 0.6);
        setColor(cr, rgb8(255, 186, 160), 0.85);
        cairo_move_to(cr, line.x0, line.y0);
        cairo_line_to(cr, line.x1, line.y1);
        cairo_stroke(cr);
      }
    }
  }
}

// The dark socket is 0.9 wider than the lens and is painted first, so the lamp's glow falls over
// it instead of being hidden.
void ledDot(cairo_t* cr, double cx, double cy, double r, const Rgb& hue, double level, double glowReach) {
  circle(cr, cx, cy, r + 0.9);
  setColor(cr, rgb8(8, 4, 4), 0.9);
  cairo_fill(cr);
  lens(cr, cx, cy, r, hue, level, glowReach);
}

void statusLamps(cairo_t* cr, double w, double h, int frame) {
  for (int i = 0; i < 3; ++i) {
    const bool lit = (frame >> (2 - i)) & 1;  // top lamp bit 2, middle bit 1, bottom bit 0
    // The centres lie at one sixth, one half and five sixths of the height. Frame 5 is binary 101,
    // so it lights the top and bottom lamps.
    ledDot(cr, w / 2, h * (2 * i + 1) / 6.0, 3.3, kLedRed, lit ? 1.0 : 0.0, 3.6);
  }
}

// A bar of five cells that fills from the bottom, four steps to a cell, so frame 0 is dark and
// frame 20 is full. The hues are listed from the top: red, yellow, then three greens.
void meter(cairo_t* cr, double w, double h, int frame) {
  const Rgb hues[5] = {rgb8(255, 44, 30), rgb8(255, 206, 40), rgb8(70, 240, 80), rgb8(70, 240, 80), rgb8(70, 240, 80)};
  const double cell = h / 5.0;
  for (int i = 0; i < 5; ++i) {  // top to bottom
    const int fromBottom = 4 - i;
    // At frame 6 the bottom cell is at 1.0, the second at 0.5 and the others at 0. The clamp holds
    // cells that are already full or not yet reached.
    const double level = std::clamp(frame - 4 * fromBottom, 0, 4) / 4.0;
    const Rgb& hue = hues[i];
    const double x = 0.6, y = i * cell + 1.1, lw = w - 1.2, lh = cell - 2.2;
    // The halo extends past the cell and lies under the glass, so only its border is seen.
    if (level > 0) {
      roundedRect(cr, x - 0.6, y - 0.8, lw + 1.2, lh + 1.6, 1.6);
      setColor(cr, hue, 0.28 * level);
      cairo_fill(cr);
    }
    roundedRect(cr, x, y, lw, lh, 1.0);
    const Rgb dark = darker(hue, 0.8);
    Pattern glass = linear(0, y, 0, y + lh);
    glass.stop(0, mix(lighter(dark, 0.12), mix(hue, {1, 1, 1}, 0.55), level))
        .stop(0.5, mix(dark, hue, level))
        .stop(1, mix(darker(dark, 0.35), darker(hue, 0.22), level));
    cairo_set_source(cr, glass);
    cairo_fill(cr);
    // This reflection stays faintly visible at level 0, with an opacity of 0.18, and rises to 0.48
    // when fully lit.
    cairo_rectangle(cr, x + 0.8, y + 0.6, lw - 1.6, 0.7);
    setColor(cr, {1, 1, 1}, 0.18 + 0.3 * level);
    cairo_fill(cr);
  }
}

// Small lamp on the blue face: chrome ring, lens.
void panelLamp(cairo_t* cr, double w, double h, const Rgb& hue, double level) {
  // The radius follows the shorter side of the frame, and the spill below reaches outer + 0.4,
  // exactly half that side, so the light ends at the frame's edge. `level` may be any fraction
  // from 0 to 1.
  const double cx = w / 2, cy = h / 2;
  const double outer = std::min(w, h) / 2 - 0.4;
  bezel(cr, cx, cy, outer, outer - 1.6);
  lens(cr, cx, cy, outer - 1.6, hue, level, 0.0);
  if (level > 0) {
    Pattern spill = radial(cx, cy, outer - 2.0, cx, cy, outer + 0.4);
    spill.stop(0, hue, 0.6 * level).stop(1, hue, 0);
    circle(cr, cx, cy, outer + 0.4);
    cairo_set_source(cr, spill);
    cairo_set_operator(cr, CAIRO_OPERATOR_SCREEN);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
}

// The browser's small raised plates: frame 0 at rest, 1 lit by the pointer, 2 pressed.
void plate(cairo_t* cr, double w, double h, int frame) {
  const bool pressed = frame == 2;
  const bool bright = frame == 1;
  roundedRect(cr, 0.9, 1.3, w - 1.4, h - 1.8, 2.4);
  setColor(cr, {0, 0, 0}, pressed ? 0.12 : 0.28);
  cairo_fill(cr);
  roundedRect(cr, 0.5, 0.5, w - 1.5, h - 1.6, 2.4);
  Pattern face = linear(0, 0.5, 0, h - 1);
  // Pressed turns the shading over, darker at the top, and weakens the shadow, so the plate looks
  // pushed in although its outline stays put.
  if (pressed) {
    face.stop(0, rgb8(170, 169, 160)).stop(1, rgb8(214, 213, 204));
  } else if (bright) {
    face.stop(0, rgb8(255, 255, 252)).stop(1, rgb8(222, 221, 212));
  } else {
    face.stop(0, rgb8(238, 237, 229)).stop(1, rgb8(194, 193, 184));
  }
  cairo_set_source(cr, face);
  cairo_fill(cr);
  roundedRect(cr, 0.5, 0.5, w - 1.5, h - 1.6, 2.4);
  cairo_set_line_width(cr, 0.8);
  setColor(cr, bright ? rgb8(110, 110, 104) : rgb8(128, 127, 120));
  cairo_stroke(cr);
}

enum class Glyph { ArrowOut, ArrowIn, Key };

// Draws the plate, then a coloured disk with a white symbol on it. When pressed, disk and symbol
// move down half a pixel together while the plate keeps its place.
void fileButton(cairo_t* cr, double w, double h, int frame, const Rgb& hue, Glyph glyph) {
  plate(cr, w, h, frame);
  const double push = frame == 2 ? 0.5 : 0.0;
  // The plate is not centred in its frame, because room is left for its shadow: it spans 0.5 to w
  // - 1 across, so its middle is w / 2 - 0.25, and in the same way h / 2 - 0.3 down.
  const double cx = w / 2 - 0.25, cy = h / 2 - 0.3 + push;
  const double r = 4.6;
  const Rgb disk = frame == 1 ? lighter(hue, 0.25) : frame == 2 ? darker(hue, 0.15) : hue;
  circle(cr, cx + 0.3, cy + 0.5, r);
  setColor(cr, {0, 0, 0}, 0.3);
  cairo_fill(cr);
  circle(cr, cx, cy, r);
  Pattern shade = radial(cx - 1.5, cy - 1.8, 0.3, cx, cy, r);
  shade.stop(0, lighter(disk, 0.45)).stop(0.6, disk).stop(1, darker(disk, 0.35));
  cairo_set_source(cr, shade);
  cairo_fill(cr);

  setColor(cr, {1, 1, 1}, 0.96);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, 1.2);
  // A ring for the bow, a shaft to the right and two teeth hanging from it, the outer one longer.
  if (glyph == Glyph::Key) {
    circle(cr, cx - 1.8, cy, 1.4);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - 0.4, cy);
    cairo_line_to(cr, cx + 3.0, cy);
    cairo_move_to(cr, cx + 2.9, cy);
    cairo_line_to(cr, cx + 2.9, cy + 1.7);
    cairo_move_to(cr, cx + 1.4, cy);
    cairo_line_to(cr, cx + 1.4, cy + 1.3);
    cairo_stroke(cr);
  } else {
    // Loading brings the program up out of the disk, saving puts it down in.
    const double dir = glyph == Glyph::ArrowOut ? -1.0 : 1.0;
    cairo_move_to(cr, cx, cy - 2.8 * dir);
    cairo_line_to(cr, cx, cy + 2.8 * dir);
    cairo_move_to(cr, cx - 2.2, cy + 0.7 * dir);
    cairo_line_to(cr, cx, cy + 2.9 * dir);
    cairo_line_to(cr, cx + 2.2, cy + 0.7 * dir);
    cairo_stroke(cr);
  }
}

// Frame 0 shows a dim red lamp, frame 1 a lit lamp on the bright plate, and frame 2 a lit lamp
// with a glow on the pressed plate.
void learnButton(cairo_t* cr, double w, double h, int frame) {
  plate(cr, w, h, frame == 2 ? 2 : frame);
  const double cx = w / 2 - 0.25, cy = h / 2 - 0.3 + (frame == 2 ? 0.5 : 0.0);
  const double level = frame == 0 ? 0.0 : 1.0;
  // The glow is painted here, over the plate and under the lens; the lens call below passes a
  // reach of 0 so that it adds none itself.
  if (frame == 2) {
    Pattern glow = radial(cx, cy, 1.5, cx, cy, 5.6);
    glow.stop(0, kButtonRed, 0.6).stop(1, kButtonRed, 0);
    circle(cr, cx, cy, 5.6);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
  }
  circle(cr, cx + 0.2, cy + 0.4, 3.3);
  setColor(cr, {0, 0, 0}, 0.3);
  cairo_fill(cr);
  // The resting lamp uses a darker red at level 0.35 rather than level 0, which keeps it
  // recognisably red.
  lens(cr, cx, cy, 3.1, level > 0 ? kButtonRed : rgb8(150, 26, 22), level > 0 ? 1.0 : 0.35, 0.0);
}

void forgetButton(cairo_t* cr, double w, double h, int frame) {
  plate(cr, w, h, frame);
  const double cx = w / 2 - 0.25, cy = h / 2 - 0.3 + (frame == 2 ? 0.5 : 0.0);
  const double arm = 2.6;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 1.5);
  // The cross is grey at rest and nearly black in the other frames; the plate underneath shows
  // which of those it is.
  setColor(cr, frame == 0 ? rgb8(136, 136, 132) : rgb8(16, 16, 16));
  cairo_move_to(cr, cx - arm, cy - arm);
  cairo_line_to(cr, cx + arm, cy + arm);
  cairo_move_to(cr, cx + arm, cy - arm);
  cairo_line_to(cr, cx - arm, cy + arm);
  cairo_stroke(cr);
}

}  // namespace

// Draws two arrow heads side by side, centred 6 and 18 to the right of x, in a row 11 high. Frame
// 0 leaves both at rest, 1 and 2 light the left or right one, 3 and 4 press the left or right one.
// The origin is a parameter, so the pair can be placed anywhere and not just in its own strip.
void drawStepArrows(cairo_t* cr, double x, double y, int frame) {
  const double h = 11.0;
  for (int side = 0; side < 2; ++side) {
    const bool lit = (side == 0 && frame == 1) || (side == 1 && frame == 2);
    const bool pressed = (side == 0 && frame == 3) || (side == 1 && frame == 4);
    const double cx = x + (side == 0 ? 6.0 : 18.0) + (pressed ? 0.3 : 0.0);
    const double cy = y + h / 2 + (pressed ? 0.4 : 0.0);
    const double dir = side == 0 ? -1.0 : 1.0;  // the point's side
    // Traces one triangle around (cx, cy), moved by the given offset. It is used once for the
    // shadow and once for the head, and `dir` mirrors it for the left side.
    const auto head = [&](double ox, double oy) {
      cairo_move_to(cr, cx + 3.2 * dir + ox, cy + oy);
      cairo_line_to(cr, cx - 2.6 * dir + ox, cy - 3.6 + oy);
      cairo_line_to(cr, cx - 2.6 * dir + ox, cy + 3.6 + oy);
      cairo_close_path(cr);
    };
    if (!pressed) {  // raised heads cast a small shadow
      head(0.4, 0.6);
      setColor(cr, {0, 0, 0}, 0.22);
      cairo_fill(cr);
    }
    head(0, 0);
    Rgb colour = rgb8(150, 150, 144);
    if (lit) colour = rgb8(52, 52, 48);
    if (pressed) colour = rgb8(214, 34, 26);
    Pattern shade = linear(0, cy - 3.6, 0, cy + 3.6);
    shade.stop(0, lighter(colour, 0.22)).stop(1, darker(colour, 0.12));
    cairo_set_source(cr, shade);
    cairo_fill(cr);
  }
}

// Chooses the drawing routine from the bitmap ID. The routines draw from (0, 0), so the caller has
// to move the origin to the corner of the frame first. What `frame` means depends on the ID: on or
// off, a position, a set of bits or a state of the pointer. An ID without a case draws nothing.
void drawStripFrame(cairo_t* cr, int id, int frame, double w, double h) {
  switch (id) {
    case 130: case 134: case 135: case 137: case 147:
      pushButton(cr, w, h, frame == 1, false);
      break;
    case 152:
      pushButton(cr, w, h, frame == 1, true);
      break;
    case 131: case 132: case 133: case 136:
      // Knob strips have to hold 101 frames, because the angle is spread over that number: each
      // frame turns 2.7 degrees, from -135 through 0 at frame 50 to +135 at frame 100.
      knob(cr, w, h, knobAngle(frame, 101), kGreyKnob, false);
      break;
    case 148: case 149: case 150: case 151:
      knob(cr, w, h, knobAngle(frame, 101), kRedKnob, true);
      break;
    case 138: case 139:
      setButton(cr, w, h, frame == 1, id == 139);
      break;
    case 140: case 141: case 142: case 143:
      digit(cr, w, frame);
      break;
    case 144:
      statusLamps(cr, w, h, frame);
      break;
    case 145:
      // The frame number serves directly as the level, so frame 0 is dark and frame 1 fully lit.
      panelLamp(cr, w, h, kLampGreen, frame);
      break;
    case 146:
      meter(cr, w, h, frame);
      break;
    case 153:
      // The same lamp with gradual brightness: frame 50 gives level 0.5 and frame 100 gives full
      // light.
      panelLamp(cr, w, h, kLampGreen, frame / 100.0);
      break;
    case 155:
      slideSwitch(cr, w, h, frame == 1);
      break;
    case 993: case 998: case 991:
      fileButton(cr, w, h, frame, rgb8(44, 168, 64), Glyph::ArrowOut);
      break;
    case 994: case 999: case 992:
      // The save-bank control shows only 24 of the strip's 25 columns.
      fileButton(cr, id == 994 ? w - 1 : w, h, frame, rgb8(212, 44, 34), Glyph::ArrowIn);
      break;
    case 989: case 995:
      fileButton(cr, w, h, frame, rgb8(46, 96, 200), Glyph::Key);
      break;
    case 996:
      learnButton(cr, w, h, frame);
      break;
    case 990:
      forgetButton(cr, w, h, frame);
      break;
    case 997:
      drawStepArrows(cr, 0, 0, frame);
      break;
    default:
      break;
  }
}

}  // namespace artwork
