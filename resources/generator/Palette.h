#pragma once
// Colours and fixed positions the panel and the control strips share.

#include "Canvas.h"
#include "quelta/PanelLayout.h"

namespace artwork {

inline constexpr double kPanelRight = quelta::kPanelWidth;
inline constexpr double kPanelBottom = quelta::kPanelHeight;
inline constexpr double kEarWidth = 20;
inline constexpr double kFaceBottom = kPanelBottom - 15;  // the browser strip below

// The dark window of the LED display, around the digits and status lamps.
inline constexpr quelta::PanelRect kLedWindow = {503, 24, 594, 61};

// Legend rows.
inline constexpr double kTitleBaseline = 14.5;
inline constexpr double kTopMarkBaseline = 22.0;
inline constexpr double kSubBaseline = 40.5;
inline constexpr double kEndBaseline = 66.0;
inline constexpr double kLowBaseline = 77.5;
inline constexpr double kTitleSize = 7.0;
inline constexpr double kSubSize = 6.2;
inline constexpr double kScaleSize = 5.8;

inline const Rgb kLegend = rgb8(238, 240, 243);
inline const Rgb kBlueTop = rgb8(44, 84, 146);
inline const Rgb kBlueBottom = rgb8(28, 58, 108);
inline const Rgb kStrip = rgb8(215, 214, 204);  // the name field's own back colour
inline const Rgb kInk = rgb8(76, 76, 72);       // the browser's text and frame colour
inline const Rgb kLedGround = rgb8(34, 7, 9);
inline const Rgb kAccentRed = rgb8(214, 40, 32);

// The step switch's two arrow heads at (x, y), the switch's top-left corner;
// frame as in strip 997 (0 both grey, 1/2 left/right lit, 3/4 left/right pressed).
void drawStepArrows(cairo_t* cr, double x, double y, int frame);

}  // namespace artwork
