// The front panel (bitmap 128) and the about picture (bitmap 129).

#include <cmath>
#include <string>

#include "Artwork.h"
#include "Canvas.h"
#include "Palette.h"
#include "quelta/PanelLayout.h"

namespace artwork {

using quelta::PanelRect;

namespace {

// Section plates of the blue face, left edges and the right end.
constexpr double kSectionEdges[] = {kEarWidth, 65, 104, 241, 333, 394, 426, 500, 612, 802, kPanelRight - kEarWidth};

// Looks the rectangle up in the shared layout table, so the artwork follows a control when its
// rectangle changes there. The ID must belong to a strip that a control shows: the lookup yields
// null for 128, 129 and unknown IDs, and the result is dereferenced unchecked. The reference
// points into the constant table and stays valid.
const PanelRect& rectOf(int bitmapId) { return quelta::findControlForBitmap(bitmapId)->rect; }
// Dividing by 2.0 keeps the half pixel of odd widths: the input knob spans 109 to 144, so its
// centre is 126.5, not 126.
double centreX(const PanelRect& r) { return (r.left + r.right) / 2.0; }
double centreY(const PanelRect& r) { return (r.top + r.bottom) / 2.0; }

// The fade straddles the nominal edge, full strength up to r - 1.2 and gone at r + 1.2, which is
// also where the filled circle ends, so no hard rim shows. r must be larger than 1.2 to keep the
// inner radius positive.
void softShadowDisk(cairo_t* cr, double cx, double cy, double r, double alpha) {
  Pattern shade = radial(cx, cy, r - 1.2, cx, cy, r + 1.2);
  shade.stop(0, {0, 0, 0}, alpha).stop(1, {0, 0, 0}, 0);
  circle(cr, cx, cy, r + 1.2);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
}

// The shared style for printed labels: y is the text baseline, and x is the centre, left or right
// end according to align.
void legend(cairo_t* cr, const char* s, double x, double y, double size = kTitleSize, Align align = Align::Center) {
  text(cr, s, x, y, size, align, kLegend, Face::CondensedBold);
}

// Fine streaks along the grain, one device row (or column) at a time.
void brush(cairo_t* cr, double x, double y, double w, double h, bool vertical, std::uint32_t seed, double strength) {
  // Steps are measured in device pixels, so streaks stay one pixel thin at any resolution: at
  // device scale 2 the step is 0.5 units. Twice as many streaks are then drawn, so the pattern
  // differs between scales even with the same seed.
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  Noise noise(seed);
  const double step = 1.0 / (vertical ? sx : sy);
  const double extent = vertical ? w : h;
  for (double t = 0; t < extent; t += step) {
    const double v = noise.next();
    // For noise values from 0 to 1 the opacity runs from 0.3 to 1.0 times strength. The streaks
    // and scratches share one noise sequence, so adding or removing a next() call changes the
    // grain that follows it.
    const double alpha = strength * (0.3 + 0.7 * noise.next());
    setColor(cr, v < 0.5 ? Rgb{1, 1, 1} : Rgb{0, 0, 0}, alpha);
    if (vertical) cairo_rectangle(cr, x + t, y, step, h);
    else cairo_rectangle(cr, x, y + t, w, step);
    cairo_fill(cr);
  }
  // A few longer scratches in the grain.
  for (int i = 0; i < static_cast<int>(extent / 3); ++i) {
    // The scratch count grows with the extent across the grain: 6 on a 20-pixel ear, 28 on an
    // 85-pixel face plate.
    const double along = noise.next();
    const double across = noise.next() * extent;
    const double length = 0.15 + 0.5 * noise.next();
    setColor(cr, noise.next() < 0.6 ? Rgb{1, 1, 1} : Rgb{0, 0, 0}, strength * 1.3);
    // Scaling the start by (1 - length) keeps the scratch inside the area: with along at 1 and
    // length at 0.4 it starts at 0.6 of the height and ends exactly at the bottom.
    if (vertical) cairo_rectangle(cr, x + across, y + along * h * (1 - length), step, h * length);
    else cairo_rectangle(cr, x + along * w * (1 - length), y + across, w * length, step);
    cairo_fill(cr);
  }
}

// Paints from the back to the front: slot, slot lip, shadow, head, rim, cross. Each layer covers
// part of the one before, so the order matters.
void screw(cairo_t* cr, double cx, double cy) {
  // The ear's oblong mounting slot, the pan head seated in it, its cross recess.
  roundedRect(cr, cx - 6.5, cy - 4.0, 13.0, 8.0, 4.0);
  Pattern slot = linear(0, cy - 4, 0, cy + 4);
  slot.stop(0, rgb8(22, 23, 26)).stop(1, rgb8(58, 60, 66));
  cairo_set_source(cr, slot);
  cairo_fill(cr);
  // Filling cleared the path, so the same outline is laid again for the stroke. Its gradient is
  // dark above and light below, which makes the slot look sunken.
  roundedRect(cr, cx - 6.5, cy - 4.0, 13.0, 8.0, 4.0);
  cairo_set_line_width(cr, 0.7);
  Pattern lip = linear(0, cy - 4, 0, cy + 4);
  lip.stop(0, {0, 0, 0}, 0.5).stop(1, {1, 1, 1}, 0.7);
  cairo_set_source(cr, lip);
  cairo_stroke(cr);

  // The shadow goes down before the head and is shifted right and down, so just a crescent at the
  // lower right stays visible.
  softShadowDisk(cr, cx + 0.6, cy + 0.9, 4.9, 0.55);
  circle(cr, cx, cy, 4.7);
  // The bright start of the gradient sits up and left of the centre, which makes the flat disk
  // look domed and agrees with the light on the rest of the panel.
  Pattern head = radial(cx - 1.7, cy - 1.9, 0.4, cx, cy, 4.9);
  head.stop(0, rgb8(252, 252, 252)).stop(0.5, rgb8(192, 194, 199)).stop(1, rgb8(100, 102, 108));
  cairo_set_source(cr, head);
  cairo_fill(cr);
  // With a 0.6 line at radius 4.45 the rim covers 4.15 to 4.75, just enough to overlay the head's
  // edge at 4.7.
  circle(cr, cx, cy, 4.45);
  cairo_set_line_width(cr, 0.6);
  Pattern rim = linear(cx - 4, cy - 4, cx + 4, cy + 4);
  rim.stop(0, {1, 1, 1}, 0.8).stop(1, {0, 0, 0}, 0.45);
  cairo_set_source(cr, rim);
  cairo_stroke(cr);

  const double arm = 2.6;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, 1.3);
  // The light cross, shifted half a pixel right and down, must come first. The dark cross then
  // covers most of it and leaves a thin lit edge on the lower right.
  for (int pass = 0; pass < 2; ++pass) {
    const double o = pass == 0 ? 0.5 : 0.0;  // the lit far edge of the recess, then the recess
    setColor(cr, pass == 0 ? Rgb{1, 1, 1} : rgb8(40, 42, 48), pass == 0 ? 0.55 : 1.0);
    cairo_move_to(cr, cx - arm + o, cy + o);
    cairo_line_to(cr, cx + arm + o, cy + o);
    cairo_move_to(cr, cx + o, cy - arm + o);
    cairo_line_to(cr, cx + o, cy + arm + o);
    cairo_stroke(cr);
  }
}

// x0 is the ear's left edge for both ears; the flag mirrors the edges and the screw offset and
// picks a different grain seed, so the two ears do not look like copies.
void rackEar(cairo_t* cr, double x0, bool left) {
  const double w = kEarWidth;
  Pattern metal = linear(x0, 0, x0 + w, kPanelBottom);
  metal.stop(0, rgb8(196, 198, 202)).stop(0.5, rgb8(170, 172, 177)).stop(1, rgb8(138, 140, 146));
  cairo_rectangle(cr, x0, 0, w, kPanelBottom);
  cairo_set_source(cr, metal);
  cairo_fill(cr);
  brush(cr, x0, 0, w, kPanelBottom, true, left ? 11u : 23u, 0.035);

  // Lit outer edge, the bend toward the face in shadow.
  const double outer = left ? x0 : x0 + w - 1;
  // The inner edge is the one that touches the blue face. For the left ear the shadow covers 18.5
  // to 20, for the right ear 850 to 851.5.
  const double inner = left ? x0 + w - 1.5 : x0;
  cairo_rectangle(cr, outer, 0, 1, kPanelBottom);
  // The left ear's outer edge faces the light from the upper left, so it is brighter than the
  // right ear's.
  setColor(cr, {1, 1, 1}, left ? 0.45 : 0.18);
  cairo_fill(cr);
  cairo_rectangle(cr, inner, 0, 1.5, kPanelBottom);
  setColor(cr, {0, 0, 0}, 0.35);
  cairo_fill(cr);
  cairo_rectangle(cr, x0, 0, w, 1);
  setColor(cr, {1, 1, 1}, 0.4);
  cairo_fill(cr);
  cairo_rectangle(cr, x0, kPanelBottom - 1, w, 1);
  setColor(cr, {0, 0, 0}, 0.35);
  cairo_fill(cr);

  // The half-pixel offsets mirror each other about the panel's middle: the centres are 9.5 and
  // 860.5, each 9.5 from its outer edge.
  const double cx = x0 + w / 2 + (left ? -0.5 : 0.5);
  screw(cr, cx, 15.5);
  screw(cr, cx, kPanelBottom - 15.5);
}

// The dark ground is painted first and shows through as the seams between plates and as the last
// row above the browser strip, so the plates must not cover it completely.
void blueFace(cairo_t* cr) {
  const double x0 = kEarWidth, x1 = kPanelRight - kEarWidth;
  cairo_rectangle(cr, x0, 0, x1 - x0, kFaceBottom);
  setColor(cr, rgb8(8, 16, 32));
  cairo_fill(cr);
  // Eleven edges make ten plates. The headroom title and the logo pick their edges by index, so
  // inserting an edge shifts what those indexes mean.
  constexpr int sections = sizeof(kSectionEdges) / sizeof(kSectionEdges[0]) - 1;
  for (int i = 0; i < sections; ++i) {
    // Each plate after the first starts one pixel late and leaves a dark seam: the second covers
    // 66 to 104, with the seam at 65.
    const double left = kSectionEdges[i] + (i == 0 ? 0.0 : 1.0);
    const double right = kSectionEdges[i + 1];
    const double w = right - left;
    // The gradient depends on the height alone, so neighbouring plates have matching shades at the
    // same row.
    Pattern plate = linear(0, 0, 0, kFaceBottom);
    plate.stop(0, lighter(kBlueTop, 0.05)).stop(0.12, kBlueTop).stop(1, kBlueBottom);
    cairo_rectangle(cr, left, 0, w, kFaceBottom - 1);
    cairo_set_source(cr, plate);
    cairo_fill(cr);
    brush(cr, left, 0, w, kFaceBottom - 1, false, 101u + static_cast<std::uint32_t>(i) * 7u, 0.018);
    // Light from the upper left: lit top and left edges, shaded right and bottom.
    cairo_rectangle(cr, left, 0, w, 1);
    setColor(cr, {1, 1, 1}, 0.28);
    cairo_fill(cr);
    cairo_rectangle(cr, left, 0, 1, kFaceBottom - 1);
    setColor(cr, {1, 1, 1}, 0.16);
    cairo_fill(cr);
    cairo_rectangle(cr, right - 1, 0, 1, kFaceBottom - 1);
    setColor(cr, {0, 0, 0}, 0.28);
    cairo_fill(cr);
    // Plates end at 85, one row short of the face, so this shade falls on row 84, the plate's own
    // last row.
    cairo_rectangle(cr, left, kFaceBottom - 2, w, 1);
    setColor(cr, {0, 0, 0}, 0.22);
    cairo_fill(cr);
  }
}

// Tick marks around a knob, printed on the face, with the end marks below.
void knobScale(cairo_t* cr, int bitmapId, const char* low, const char* high, const char* top = nullptr) {
  // Eleven ticks, 27 degrees apart, cover 270 degrees from -135 to 135, with longer ones at both
  // ends and in the middle. A null label is left out, so callers can place their own wording
  // instead.
  const PanelRect& r = rectOf(bitmapId);
  const double cx = centreX(r), cy = centreY(r);
  const double radius = r.width() / 2.0;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (int i = 0; i <= 10; ++i) {
    const double angle = (-135.0 + 27.0 * i) * kPi / 180.0;
    const bool major = i == 0 || i == 5 || i == 10;
    // Ticks start 0.2 inside the knob's radius so that no gap opens at its edge. For a 35-pixel
    // knob they run from 17.3 out to 19.3, or to 20.1 for a major one.
    const Point a = polar(cx, cy, radius - 0.2, angle);
    const Point b = polar(cx, cy, radius + (major ? 2.6 : 1.8), angle);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_set_line_width(cr, major ? 1.0 : 0.8);
    setColor(cr, kLegend, major ? 1.0 : 0.85);
    cairo_stroke(cr);
  }
  const double endY = kEndBaseline;
  if (low != nullptr) legend(cr, low, cx - 14.5, endY, kScaleSize);
  if (high != nullptr) legend(cr, high, cx + 14.5, endY, kScaleSize);
  if (top != nullptr) legend(cr, top, cx, kTopMarkBaseline, kScaleSize);
}

// One full period in 16 straight pieces, 8 units wide. The sine is subtracted because y grows
// downward, so the first half wave rises: a quarter of the way along, the line is 2.2 above cy.
void sineGlyph(cairo_t* cr, double cx, double cy) {
  cairo_move_to(cr, cx - 4, cy);
  for (int i = 1; i <= 16; ++i) {
    const double t = i / 16.0;
    cairo_line_to(cr, cx - 4 + 8 * t, cy - 2.2 * std::sin(t * 2 * kPi));
  }
  cairo_set_line_width(cr, 0.9);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  setColor(cr, kLegend);
  cairo_stroke(cr);
}

// Uses the same 8 by 4.4 box and the same phase as the sine glyph, high half first, so the pair
// looks matched. Mitred joins keep the corners sharp.
void squareGlyph(cairo_t* cr, double cx, double cy) {
  cairo_move_to(cr, cx - 4, cy);
  cairo_line_to(cr, cx - 4, cy - 2.2);
  cairo_line_to(cr, cx, cy - 2.2);
  cairo_line_to(cr, cx, cy + 2.2);
  cairo_line_to(cr, cx + 4, cy + 2.2);
  cairo_line_to(cr, cx + 4, cy);
  cairo_set_line_width(cr, 0.9);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  setColor(cr, kLegend);
  cairo_stroke(cr);
}

// A recess in the face: dark well, shaded upper-left inner edge, lit lower-right lip.
void recess(cairo_t* cr, double x, double y, double w, double h, double r, const Rgb& inside) {
  // The lip is a filled shape half a pixel larger on each side, and the well then covers all but a
  // one-pixel ring of it. The lip therefore has to be painted first.
  roundedRect(cr, x - 0.5, y - 0.5, w + 1, h + 1, r + 0.5);
  Pattern lip = linear(x, y, x + w * 0.3, y + h);
  lip.stop(0, {0, 0, 0}, 0.55).stop(1, {1, 1, 1}, 0.35);
  cairo_set_source(cr, lip);
  cairo_fill(cr);
  roundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
  setColor(cr, inside);
  cairo_fill(cr);
}

// Paints just the empty window; the digits and status lamps have strips of their own that lie
// within this rectangle. The bezel reaches 2 pixels beyond it, to 501 and 596 across.
void ledWindow(cairo_t* cr) {
  const double x = kLedWindow.left, y = kLedWindow.top;
  const double w = kLedWindow.width(), h = kLedWindow.height();
  roundedRect(cr, x - 2, y - 2, w + 4, h + 4, 3);
  Pattern bezel = linear(x, y - 2, x, y + h + 2);
  bezel.stop(0, rgb8(24, 26, 30)).stop(1, rgb8(62, 66, 74));
  cairo_set_source(cr, bezel);
  cairo_fill(cr);
  roundedRect(cr, x - 2, y - 2, w + 4, h + 4, 3);
  cairo_set_line_width(cr, 0.7);
  Pattern edge = linear(x, y - 2, x + w * 0.2, y + h + 2);
  edge.stop(0, {0, 0, 0}, 0.7).stop(1, {1, 1, 1}, 0.4);
  cairo_set_source(cr, edge);
  cairo_stroke(cr);

  cairo_rectangle(cr, x, y, w, h);
  Pattern glass = linear(0, y, 0, y + h);
  glass.stop(0, lighter(kLedGround, 0.03)).stop(1, darker(kLedGround, 0.25));
  cairo_set_source(cr, glass);
  cairo_fill(cr);
  // The red filter glass catches a faint band of light across its upper half.
  cairo_move_to(cr, x, y);
  // The top edge of the band reaches 42 percent across and the bottom edge 22 percent, which gives
  // the reflection its slanted side.
  cairo_line_to(cr, x + w * 0.42, y);
  cairo_line_to(cr, x + w * 0.22, y + h);
  cairo_line_to(cr, x, y + h);
  cairo_close_path(cr);
  Pattern sheen = linear(x, y, x + w * 0.35, y + h);
  sheen.stop(0, {1, 1, 1}, 0.07).stop(1, {1, 1, 1}, 0.0);
  cairo_set_source(cr, sheen);
  cairo_fill(cr);
  // The shadow of the bezel's upper edge comes last so that it also darkens the top of the sheen.
  cairo_rectangle(cr, x, y, w, 1);
  setColor(cr, {0, 0, 0}, 0.5);
  cairo_fill(cr);
}

void logo(cairo_t* cr) {
  // The extra half pixel allows for the seam at the plate's left: the plate covers 803 to 850, so
  // its centre is 826.5.
  const double cx = (kSectionEdges[9] + kSectionEdges[10]) / 2.0 + 0.5;
  text(cr, "CORVANE", cx, 13.0, 5.2, Align::Center, kLegend, Face::SansBold, 0.9, 0.9);
  text(cr, "QUELTA", cx, 26.5, 9.6, Align::Center, kLegend, Face::SansBold, 1.0, 0.2);
  cairo_rectangle(cr, cx - 19, 29.5, 38, 0.8);
  setColor(cr, kAccentRed);
  cairo_fill(cr);
  text(cr, "STEREO DELAY", cx, 36.5, 5.0, Align::Center, kLegend, Face::CondensedBold, 0.8, 0.5);
}

void browserStrip(cairo_t* cr) {
  const double x0 = kEarWidth, x1 = kPanelRight - kEarWidth;
  const double y0 = kFaceBottom, h = kPanelBottom - kFaceBottom;
  Pattern strip = linear(0, y0, 0, kPanelBottom);
  strip.stop(0, lighter(kStrip, 0.12)).stop(0.25, kStrip).stop(1, darker(kStrip, 0.07));
  cairo_rectangle(cr, x0, y0, x1 - x0, h);
  cairo_set_source(cr, strip);
  cairo_fill(cr);
  brush(cr, x0, y0, x1 - x0, h, false, 77u, 0.02);
  // A dark row with a light row directly below it reads as a groove between the face and the
  // strip.
  cairo_rectangle(cr, x0, y0, x1 - x0, 1);
  setColor(cr, {0, 0, 0}, 0.55);
  cairo_fill(cr);
  cairo_rectangle(cr, x0, y0 + 1, x1 - x0, 1);
  setColor(cr, {1, 1, 1}, 0.5);
  cairo_fill(cr);
  cairo_rectangle(cr, x0, kPanelBottom - 1, x1 - x0, 1);
  setColor(cr, {0, 0, 0}, 0.25);
  cairo_fill(cr);

  const double baseline = kPanelBottom - 5.0;
  // Takes the right end of the word, 3 pixels before the first button of its group: 66 for the
  // button at 69, 331 for 334, 641 for 644. These are fixed numbers, so they have to follow if the
  // buttons move in the layout table.
  const auto label = [&](const char* s, double right) {
    text(cr, s, right, baseline, 6.4, Align::Right, kInk, Face::CondensedBold);
  };
  label("PRESET", 66);
  label("BANK", 331);
  label("MIDI", 641);

  // Frames of the name field (with the menu's glyph) and of the controller display.
  const PanelRect& name = quelta::kBrowserControls[0].rect;
  // These entries are taken by position because rectOf cannot find them: the menu has no strip,
  // and the name field and display carry 128, which the lookup answers with null. Reordering the
  // browser table means updating these indexes.
  const PanelRect& menu = quelta::kBrowserControls[1].rect;
  const PanelRect& display = quelta::kBrowserControls[8].rect;
  const auto field = [&](double left, double right, double top, double bottom) {
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    Pattern well = linear(0, top, 0, bottom);
    well.stop(0, darker(kStrip, 0.06)).stop(0.3, lighter(kStrip, 0.1)).stop(1, lighter(kStrip, 0.16));
    cairo_set_source(cr, well);
    cairo_fill(cr);
    // A one-pixel line centred half a pixel outside fills exactly the pixel ring around the
    // control, so the frame is not covered by the control's own rectangle. For the name field the
    // left side fills column 126.
    cairo_rectangle(cr, left - 0.5, top - 0.5, right - left + 1, bottom - top + 1);
    cairo_set_line_width(cr, 1);
    setColor(cr, kInk);
    cairo_stroke(cr);
    // The light line falls on the row just under the frame and reuses the line width of 1 set
    // above.
    cairo_move_to(cr, left - 1, bottom + 1.5);
    cairo_line_to(cr, right + 1, bottom + 1.5);
    setColor(cr, {1, 1, 1}, 0.45);
    cairo_stroke(cr);
  };
  field(name.left, menu.right, name.top, name.bottom);
  // The name field and its menu share one frame. The divider fills column 238, the single pixel
  // between the field's end at 238 and the menu's start at 239.
  cairo_move_to(cr, menu.left - 0.5, menu.top);
  cairo_line_to(cr, menu.left - 0.5, menu.bottom);
  setColor(cr, kInk);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  const double gx = centreX(menu), gy = centreY(menu);
  cairo_move_to(cr, gx - 2.6, gy - 1.3);
  cairo_line_to(cr, gx + 2.6, gy - 1.3);
  cairo_line_to(cr, gx, gy + 1.6);
  cairo_close_path(cr);
  setColor(cr, kInk);
  cairo_fill(cr);
  field(display.left, display.right, display.top, display.bottom);

  // Frame 0, both arrows grey, at the switch's own corner, so the background shows the switch at
  // rest.
  drawStepArrows(cr, quelta::kBrowserControls[2].rect.left, quelta::kBrowserControls[2].rect.top, 0);
}

}  // namespace

// Works in window pixels, with the surfaces first and the printing on top. Most legends take their
// place from the control rectangles, while their baselines come from the shared rows so that they
// line up across sections.
void drawPanel(cairo_t* cr) {
  blueFace(cr);
  rackEar(cr, 0, true);
  rackEar(cr, kPanelRight - kEarWidth, false);
  browserStrip(cr);

  // Headroom: the meter's well and its scale, one mark per lamp.
  const PanelRect& meter = rectOf(146);
  // Grown by 1.5 on each side, the recess leaves a one-pixel dark margin around the meter: the
  // well spans 40 to 49 for a meter from 41 to 48.
  recess(cr, meter.left - 1.5, meter.top - 1.5, meter.width() + 3, meter.height() + 3, 1.5, rgb8(10, 11, 13));
  legend(cr, "HEADROOM", (kSectionEdges[0] + kSectionEdges[1]) / 2.0, kTitleBaseline);
  const char* marks[] = {"0dB", "-6", "-12", "-18", "-24"};
  // Floating-point division spreads the 43 pixels evenly: each cell is 8.6 high, so the marks sit
  // at 25.3, 33.9 and so on down to 59.7.
  const double cell = meter.height() / 5.0;
  for (int i = 0; i < 5; ++i) {
    const double y = meter.top + cell * (i + 0.5);
    legend(cr, marks[i], meter.left - 4.0, y + 2.1, kScaleSize, Align::Right);
    cairo_rectangle(cr, meter.right + 2.0, y - 0.4, 3.0, 0.8);
    setColor(cr, kLegend, 0.9);
    cairo_fill(cr);
  }

  // Delay doubling.
  const PanelRect& x2 = rectOf(130);
  legend(cr, "DELAY X2", centreX(x2), kTitleBaseline);
  legend(cr, "X1", centreX(x2) - 7.5, x2.top - 4.0, kScaleSize);
  legend(cr, "X2", centreX(x2) + 7.5, x2.top - 4.0, kScaleSize);

  // Level knobs.
  legend(cr, "INPUT", centreX(rectOf(131)), kTitleBaseline);
  knobScale(cr, 131, "0", "10");
  legend(cr, "OUTPUT", centreX(rectOf(132)), kTitleBaseline);
  knobScale(cr, 132, "0", "10");
  legend(cr, "FEEDBACK", centreX(rectOf(133)), kTitleBaseline);
  knobScale(cr, 133, "0", "10");

  // Filter and phase.
  legend(cr, "FILTER", centreX(rectOf(147)), kTitleBaseline);
  legend(cr, "HI CUT", centreX(rectOf(147)), kSubBaseline, kSubSize);
  legend(cr, "PHASE", (rectOf(134).left + rectOf(135).right) / 2.0, kTitleBaseline);
  {
    // A printed bracket gathers the two inversion buttons under their title.
    const double left = centreX(rectOf(134)) - 6, right = centreX(rectOf(135)) + 6, y = kTitleBaseline + 4.0;
    cairo_move_to(cr, left, y + 2.5);
    cairo_line_to(cr, left, y);
    cairo_line_to(cr, right, y);
    cairo_line_to(cr, right, y + 2.5);
    cairo_set_line_width(cr, 0.8);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    setColor(cr, kLegend, 0.85);
    cairo_stroke(cr);
  }
  legend(cr, "FB INV", centreX(rectOf(134)), kSubBaseline, kSubSize);
  legend(cr, "DLY INV", centreX(rectOf(135)), kSubBaseline, kSubSize);

  // Bypass lamp and output mix.
  legend(cr, "BYPASS", centreX(rectOf(145)), kLowBaseline, kSubSize);
  legend(cr, "OUTPUT MIX", centreX(rectOf(136)), kTitleBaseline);
  {
    const PanelRect& mix = rectOf(136);
    // The end labels are left out here because whole words centred at the usual offsets would need
    // more room. They are aligned to the knob's edges instead and grow toward the middle.
    knobScale(cr, 136, nullptr, nullptr);
    // Two words under a 35-pixel knob: the narrow face, a little smaller.
    text(cr, "INPUT", mix.left + 1.0, kEndBaseline, 5.1, Align::Left, kLegend, Face::CondensedBold);
    text(cr, "DELAY", mix.right - 0.5, kEndBaseline, 5.1, Align::Right, kLegend, Face::CondensedBold);
  }

  // Infinite repeat.
  {
    const double cx = centreX(rectOf(137));
    // The sign and the word use different faces and sizes, so both are measured and centred as one
    // group. With widths of 12 and 8 plus the 1.5 gap, the group starts 10.75 left of the centre.
    // The sizes and faces measured must match those drawn below.
    const double word = textWidth(cr, "RPT", kTitleSize, Face::CondensedBold);
    const double sign = textWidth(cr, "∞", 9.5, Face::SansBold);
    const double start = cx - (word + sign + 1.5) / 2;
    text(cr, "∞", start, kTitleBaseline + 0.4, 9.5, Align::Left, kLegend, Face::SansBold);
    legend(cr, "RPT", start + sign + 1.5, kTitleBaseline, kTitleSize, Align::Left);
  }

  // Set buttons and the delay/clock switch.
  const PanelRect& setLeft = rectOf(138);
  const PanelRect& setRight = rectOf(139);
  const PanelRect& mode = rectOf(155);
  legend(cr, "SET", centreX(setLeft), kTitleBaseline);
  legend(cr, "MODE", centreX(setRight), kTitleBaseline);
  legend(cr, "DLY", mode.left - 2.0, mode.bottom - 2.5, kScaleSize, Align::Right);
  legend(cr, "CLK", mode.right + 2.0, mode.bottom - 2.5, kScaleSize, Align::Left);

  // The LED display and the status lamps' legends.
  ledWindow(cr);
  legend(cr, "DELAY ms", (kLedWindow.left + kLedWindow.right) / 2.0, kTitleBaseline);
  {
    const PanelRect& lamps = rectOf(144);
    const char* names[] = {"CLK", "∞", "4kHz"};
    for (int i = 0; i < 3; ++i) {
      // The centres of three equal thirds, at 1/6, 3/6 and 5/6 of the height: about 31.3, 42 and
      // 52.7 for lamps from 26 to 58.
      const double y = lamps.top + lamps.height() * (2 * i + 1) / 6.0;
      if (i == 1) text(cr, names[i], kLedWindow.right + 2.5, y + 2.6, 8.0, Align::Left, kLegend, Face::SansBold);
      else legend(cr, names[i], kLedWindow.right + 2.5, y + 2.1, kScaleSize, Align::Left);
    }
  }

  // Sweep.
  legend(cr, "MANUAL", centreX(rectOf(149)), kTitleBaseline);
  knobScale(cr, 149, "X.5", "X1.5", "X1");
  legend(cr, "DEPTH", centreX(rectOf(148)), kTitleBaseline);
  knobScale(cr, 148, "0", "10");
  legend(cr, "WAVEFORM", centreX(rectOf(151)), kTitleBaseline);
  {
    const PanelRect& wave = rectOf(151);
    knobScale(cr, 151, nullptr, nullptr, "ENV");
    // The glyphs replace the end labels at the same 14.5 offset. They are drawn around their
    // middle, not on a baseline, hence the lift of 2.
    sineGlyph(cr, centreX(wave) - 14.5, kEndBaseline - 2.0);
    squareGlyph(cr, centreX(wave) + 14.5, kEndBaseline - 2.0);
  }
  legend(cr, "RATE", centreX(rectOf(150)), kTitleBaseline);
  {
    const PanelRect& rate = rectOf(150);
    knobScale(cr, 150, ".1Hz", nullptr);
    // Right-aligned to end at 785, because the rate lamp starts at 786 and a label centred at the
    // usual offset would run into it.
    legend(cr, "10", rate.right - 3.0, kEndBaseline, kScaleSize, Align::Right);
    const PanelRect& lamp = rectOf(153);
    legend(cr, "RATE", centreX(lamp), kLowBaseline, kSubSize);
  }

  // Logo and power.
  logo(cr);
  legend(cr, "POWER", centreX(rectOf(152)), kLowBaseline, kSubSize);
}

void drawAbout(cairo_t* cr, const std::string& version) {
  const double w = kPanelRight, h = kPanelBottom;
  // The bright inner circle lies left of the outer one's centre, so the glow sits behind the title
  // and fades toward the right.
  Pattern ground = radial(w * 0.3, h * 0.4, 10, w * 0.5, h * 0.5, w * 0.6);
  ground.stop(0, rgb8(30, 52, 96)).stop(0.5, rgb8(14, 24, 48)).stop(1, rgb8(4, 6, 14));
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, ground);
  cairo_fill(cr);

  const double titleX = 60, titleY = 50;
  // The half-transparent black copy, shifted right and down, is the title's drop shadow and must
  // be drawn before the title.
  text(cr, "Corvane Quelta", titleX + 1, titleY + 1.5, 30, Align::Left, {0, 0, 0}, Face::SansBold, 0.5);
  text(cr, "Corvane Quelta", titleX, titleY, 30, Align::Left, rgb8(240, 244, 250), Face::SansBold);
  // The rule's length is a fixed 236, not measured from the title, so a change of wording or size
  // needs a new value.
  cairo_rectangle(cr, titleX, titleY + 7, 236, 1.2);
  setColor(cr, kAccentRed);
  cairo_fill(cr);
  text(cr, "the echoes of the past, the sound of the future!", titleX, titleY + 22, 11, Align::Left, rgb8(190, 204, 228),
       Face::SansOblique);

  // A sound and its repeats dying away, as the delay answers an impulse.
  const double base = 82, first = 430;
  cairo_rectangle(cr, first - 10, base, 330, 0.8);
  setColor(cr, rgb8(120, 150, 210), 0.35);
  cairo_fill(cr);
  for (int echo = 0; echo < 11; ++echo) {
    const double x = first + echo * 29.0;
    // Each bar is 0.74 times as high as the one before: 62, 45.9, 34.0, down to about 3 for the
    // eleventh, which stands at x 720, inside the baseline's end at 750.
    const double height = 62.0 * std::pow(0.74, echo);
    const Rgb colour = echo == 0 ? kAccentRed : rgb8(130, 170, 240);
    Pattern bar = linear(0, base - height, 0, base);
    // Opacity falls with each echo too, reaching 0.4 at the top and 0.2 at the foot of the last
    // bar. The foot's value would turn negative from echo 17 on, which limits how many bars this
    // formula can serve.
    bar.stop(0, lighter(colour, 0.35), 1.0 - echo * 0.06).stop(1, colour, 0.5 - echo * 0.03);
    cairo_rectangle(cr, x, base - height, 3.0, height);
    cairo_set_source(cr, bar);
    cairo_fill(cr);
  }
  text(cr, "Vantry-audio", w - 40, 44, 14, Align::Right, rgb8(240, 244, 250), Face::SansBold);
  const std::string versionText = "version " + version;
  text(cr, versionText.c_str(), w - 40, 62, 9, Align::Right, rgb8(170, 186, 214), Face::Sans);
  text(cr, "stereo variable-clock delay", w - 40, 76, 8, Align::Right, rgb8(170, 186, 214), Face::Sans);
}

}  // namespace artwork
