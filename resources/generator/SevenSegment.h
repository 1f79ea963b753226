#pragma once
// Geometry of the seven-segment digits (strips 140 to 143), in frame pixels
// at scale 1. Segments in the usual order: a top, b upper right, c lower
// right, d bottom, e lower left, f upper left, g middle.

#include <array>

namespace artwork {

enum Segment { kSegA, kSegB, kSegC, kSegD, kSegE, kSegF, kSegG, kSegmentCount };

struct SegmentLine {
  double x0, y0, x1, y1;
};

inline constexpr double kDigitFrameHeight = 20.0;
inline constexpr double kDigitGlyphWidth = 8.0;
inline constexpr double kDigitTop = 2.5;
inline constexpr double kDigitMiddle = 10.0;
inline constexpr double kDigitBottom = 17.5;
inline constexpr double kDigitSlant = 0.09;  // italic lean, x per y
inline constexpr double kSegmentGap = 1.0;
inline constexpr double kSegmentThickness = 1.8;

// The glyph sits in the middle of the frame, so the wider digit 3 keeps the
// spacing of the row even.
inline SegmentLine segmentLine(int segment, double frameWidth) {
  const double left = (frameWidth - kDigitGlyphWidth) / 2;
  const double right = left + kDigitGlyphWidth;
  const double g = kSegmentGap;
  SegmentLine line{};
  switch (segment) {
    case kSegA: line = {left + g, kDigitTop, right - g, kDigitTop}; break;
    case kSegB: line = {right, kDigitTop + g, right, kDigitMiddle - g}; break;
    case kSegC: line = {right, kDigitMiddle + g, right, kDigitBottom - g}; break;
    case kSegD: line = {left + g, kDigitBottom, right - g, kDigitBottom}; break;
    case kSegE: line = {left, kDigitMiddle + g, left, kDigitBottom - g}; break;
    case kSegF: line = {left, kDigitTop + g, left, kDigitMiddle - g}; break;
    default: line = {left + g, kDigitMiddle, right - g, kDigitMiddle}; break;
  }
  line.x0 += kDigitSlant * (kDigitMiddle - line.y0);
  line.x1 += kDigitSlant * (kDigitMiddle - line.y1);
  return line;
}

// Lit segments of frames 0 to 11: the digits 0 to 9, blank, the letter P.
inline constexpr std::array<unsigned char, 12> kDigitFrameSegments = {
    0b0111111, 0b0000110, 0b1011011, 0b1001111, 0b1100110, 0b1101101,
    0b1111101, 0b0000111, 0b1111111, 0b1101111, 0b0000000, 0b1110011,
};

inline bool segmentLit(int frame, int segment) { return (kDigitFrameSegments[frame] >> segment) & 1; }

}  // namespace artwork
