// Frames whose picture stands for a state, probed pixel by pixel: a wrong
// frame order would show the user the wrong digit, lamp or knob position.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SevenSegment.h"
#include "StripImage.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Red needs a strong red channel and a limited green one, so white or yellow does not pass.
bool isLitRed(const Pixel& p) { return p.r >= 190 && p.g < 150; }
bool isDark(const Pixel& p) { return p.brightest() < 120; }

// Segments a b c d e f g of each frame, written out from the digit shapes.
struct DigitCase {
  int frame;
  const char* litSegments;
};
const DigitCase kDigitCases[] = {
    {0, "abcdef"}, {1, "bc"},     {2, "abdeg"},   {3, "abcdg"}, {4, "bcfg"},  {5, "acdfg"},
    {6, "acdefg"}, {7, "abc"},    {8, "abcdefg"}, {9, "abcdfg"}, {10, ""},   {11, "abefg"},
};

TEST(DigitStrips, FramesShowTheDigitsThenBlankThenP) {
  for (int id : {140, 141, 142, 143}) {
    const StripImage image(id);
    ASSERT_TRUE(image.valid());
    for (const DigitCase& c : kDigitCases) {
      for (int segment = 0; segment < artwork::kSegmentCount; ++segment) {
        const artwork::SegmentLine line = artwork::segmentLine(segment, image.width());
        // The middle of the segment's line is probed, away from its ends, where neighbouring
        // segments meet.
        const int x = static_cast<int>((line.x0 + line.x1) / 2);
        const int y = static_cast<int>((line.y0 + line.y1) / 2);
        const char name = static_cast<char>('a' + segment);
        // Segment 0 is 'a' and 6 is 'g'. The blank frame's empty string contains no letter, so all
        // its segments are expected dark.
        const bool expectLit = std::string(c.litSegments).find(name) != std::string::npos;
        const Pixel p = image.at(c.frame, x, y);
        EXPECT_EQ(isLitRed(p), expectLit) << "strip " << id << " frame " << c.frame << " segment " << name;
        if (!expectLit) {
          // Not being lit red is too weak a test for an unlit segment, since a bright white one
          // would pass it too; it must also be dark.
          EXPECT_TRUE(isDark(p)) << "strip " << id << " frame " << c.frame << " segment " << name;
        }
      }
    }
  }
}

TEST(StatusLamps, TopMiddleBottomFollowBitsTwoOneZero) {
  const StripImage image(144);
  ASSERT_TRUE(image.valid());
  for (int frame = 0; frame < 8; ++frame) {
    for (int lamp = 0; lamp < 3; ++lamp) {
      // The centres lie at one, three and five sixths of the frame: with a height of 60 that is
      // rows 10, 30 and 50.
      const int y = image.frameHeight() * (2 * lamp + 1) / 6;
      // Lamp 0, the top one, reads bit 2. Frame 5 is binary 101, so top and bottom are lit and the
      // middle is dark.
      const bool expectLit = (frame >> (2 - lamp)) & 1;
      const Pixel p = image.at(frame, image.width() / 2, y);
      EXPECT_EQ(p.r >= 190, expectLit) << "frame " << frame << " lamp " << lamp;
      if (!expectLit) {
        EXPECT_TRUE(isDark(p)) << "frame " << frame << " lamp " << lamp;
      }
    }
  }
}

class HeadroomMeter : public ::testing::Test {
 protected:
  // Centre of lamp `fromBottom` (0 the lowest green, 4 the red top lamp).
  Pixel lamp(int frame, int fromBottom) const {
    const double cell = image.frameHeight() / 5.0;
    // Rows count from the top but lamps from the bottom, hence the reversal: lamp 0 sits 4.5 cells
    // down and lamp 4 half a cell down.
    return image.at(frame, image.width() / 2, static_cast<int>(cell * (4 - fromBottom + 0.5)));
  }
  StripImage image{146};
};

TEST_F(HeadroomMeter, FrameZeroIsDarkAndTheLastFrameLightsRedYellowAndGreen) {
  ASSERT_TRUE(image.valid());
  for (int j = 0; j < 5; ++j) EXPECT_TRUE(isDark(lamp(0, j))) << j;
  // Frame 20 is the full meter, five lamps of four steps each.
  const Pixel red = lamp(20, 4), yellow = lamp(20, 3);
  EXPECT_TRUE(red.r > 200 && red.g < 140) << red.r << " " << red.g;
  EXPECT_TRUE(yellow.r > 200 && yellow.g > 160 && yellow.b < 150);
  for (int j = 0; j < 3; ++j) {
    const Pixel green = lamp(20, j);
    EXPECT_TRUE(green.g > 200 && green.r < 170) << j;
  }
}

TEST_F(HeadroomMeter, EachLampRisesInFourStepsWhileTheLowerOnesStayFull) {
  ASSERT_TRUE(image.valid());
  for (int j = 0; j < 5; ++j) {
    // Frame 4 * j is the last one before lamp j starts to light. For lamp 2 that is frame 8, and
    // frames 9 to 12 must each be brighter than the one before.
    int previous = lamp(4 * j, j).brightest();
    for (int step = 1; step <= 4; ++step) {
      const int frame = 4 * j + step;
      const int now = lamp(frame, j).brightest();
      EXPECT_GT(now, previous) << "lamp " << j << " frame " << frame;
      previous = now;
      // Lower lamps must already have exactly the brightness they show in the full frame, so none
      // of them may dim or grow further while a higher lamp rises.
      for (int below = 0; below < j; ++below) EXPECT_EQ(lamp(frame, below).brightest(), lamp(20, below).brightest());
      for (int above = j + 1; above < 5; ++above) EXPECT_TRUE(isDark(lamp(frame, above)));
    }
  }
}

// Direction of the pointer line on the knob's cap, clockwise from straight up:
// the angle at which the cap differs most from its own typical colour.
double pointerAngle(const StripImage& image, int frame) {
  const double cx = image.width() / 2.0, cy = image.frameHeight() / 2.0;
  std::vector<int> ring;
  for (int degree = 0; degree < 360; ++degree) {
    int sum = 0;
    // Adding four radii, 4 to 7 pixels from the centre, makes the line stand out against the noise
    // of single pixels.
    for (double r = 4.0; r <= 7.0; r += 1.0) {
      const double a = degree * kPi / 180.0;
      // Sine goes with x and cosine is subtracted from y because rows grow downwards; this puts
      // degree 0 at the top and 90 at the right.
      sum += image.at(frame, static_cast<int>(cx + r * std::sin(a)), static_cast<int>(cy - r * std::cos(a))).luminance();
    }
    ring.push_back(sum);
  }
  std::vector<int> sorted = ring;
  // Only the middle value is needed, so a partial sort will do. It works on a copy because ring
  // must stay indexed by degree.
  std::nth_element(sorted.begin(), sorted.begin() + 180, sorted.end());
  const int median = sorted[180];
  int best = 0;
  for (int degree = 1; degree < 360; ++degree) {
    // The absolute difference finds the line whether it is lighter or darker than the cap.
    if (std::abs(ring[degree] - median) > std::abs(ring[best] - median)) best = degree;
  }
  // The line covers a few degrees at these radii: take the middle of the
  // strongly deviating arc around the extreme, not its first degree.
  const int peak = std::abs(ring[best] - median);
  double sx = 0, sy = 0;
  for (int offset = -30; offset <= 30; ++offset) {
    // Adding 360 before the remainder keeps the index from going negative: best 10 with offset -30
    // gives 340.
    const int degree = (best + offset + 360) % 360;
    const int deviation = std::abs(ring[degree] - median);
    // Degrees that deviate less than half as much as the peak are taken as cap, not line, and do
    // not pull on the mean.
    if (deviation * 2 < peak) continue;
    // Directions are summed as weighted vectors because plain degrees break at the top: 359 and 1
    // would average to 180, while their vectors point to 0.
    sx += deviation * std::sin(degree * kPi / 180.0);
    sy += deviation * std::cos(degree * kPi / 180.0);
  }
  // Sine comes first, so the angle is measured clockwise from straight up, with the left side
  // negative.
  return std::atan2(sx, sy) * 180.0 / kPi;
}

TEST(KnobStrips, TurnEvenlyFromLowerLeftThroughUpToLowerRight) {
  for (int id : {131, 132, 133, 136, 148, 149, 150, 151}) {
    const StripImage image(id);
    ASSERT_TRUE(image.valid());
    for (int frame : {0, 10, 25, 50, 75, 90, 100}) {
      // A turn of 270 degrees over 100 steps: frame 0 points to -135, frame 50 straight up and
      // frame 100 to 135. The tolerance of 4 is less than two frames' worth of turning.
      const double expected = -135.0 + 2.7 * frame;
      EXPECT_NEAR(pointerAngle(image, frame), expected, 4.0) << "strip " << id << " frame " << frame;
    }
  }
}

TEST(ButtonStrips, FrameOneGlowsRedAndFrameZeroIsDark) {
  for (int id : {130, 134, 135, 137, 147, 152}) {
    const StripImage image(id);
    ASSERT_TRUE(image.valid());
    const int x = image.width() / 2, y = image.frameHeight() / 2;
    const Pixel off = image.at(0, x, y), on = image.at(1, x, y);
    EXPECT_TRUE(isDark(off)) << id;
    EXPECT_GT(on.r, 220) << id;
    // The second limit asks for a clear step between the states, not just a bright lit frame.
    EXPECT_GT(on.r, off.r + 100) << id;
  }
}

TEST(LampStrips, BypassLampIsGreenWhenLitAndTheRateLampBrightensEvenly) {
  const StripImage bypass(145);
  ASSERT_TRUE(bypass.valid());
  const Pixel dark = bypass.at(0, 5, 5), lit = bypass.at(1, 5, 5);
  EXPECT_TRUE(isDark(dark));
  EXPECT_TRUE(lit.g > 200 && lit.g > lit.r && lit.g > lit.b);

  const StripImage rate(153);
  ASSERT_TRUE(rate.valid());
  EXPECT_TRUE(isDark(rate.at(0, 5, 5)));
  EXPECT_GT(rate.at(100, 5, 5).g, 200);
  for (int frame = 10; frame <= 100; frame += 10) {
    // Ten frames apart, the green channel must strictly grow, so a plateau fails as well as a
    // drop.
    EXPECT_GT(rate.at(frame, 5, 5).g, rate.at(frame - 10, 5, 5).g) << frame;
  }
}

// Mean luminance of a frame's left or right half.
double halfLuminance(const StripImage& image, int frame, bool right) {
  double sum = 0;
  int count = 0;
  const int half = image.width() / 2;
  for (int y = 0; y < image.frameHeight(); ++y) {
    // Both halves have the same width, so an odd width leaves out the middle column: 35 columns
    // give 0 to 16 and 18 to 34.
    for (int x = right ? image.width() - half : 0; x < (right ? image.width() : half); ++x, ++count) {
      sum += image.at(frame, x, y).luminance();
    }
  }
  return sum / count;
}

TEST(SwitchStrips, SlideSwitchKnobIsLeftInFrameZeroAndRightInFrameOne) {
  const StripImage image(155);
  ASSERT_TRUE(image.valid());
  // The knob is the brighter part, so the half that holds it must lead by more than 20 luminance
  // levels.
  EXPECT_GT(halfLuminance(image, 0, false), halfLuminance(image, 0, true) + 20);
  EXPECT_GT(halfLuminance(image, 1, true), halfLuminance(image, 1, false) + 20);
}

// Vertical centre of the white line and its arrow head, relative to the frame's middle.
double whiteCentroidOffset(const StripImage& image, int frame) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.frameHeight(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.at(frame, x, y).luminance() > 200) {
        sum += y;
        ++count;
      }
    }
  }
  // Positive means below the middle, as rows grow downwards. A frame without white pixels gives 0,
  // which fails both limits in the test that uses this.
  return count == 0 ? 0 : sum / count - image.frameHeight() / 2.0;
}

TEST(SetButtonStrips, LeftPointsDownRightPointsUp) {
  const StripImage left(138), right(139);
  ASSERT_TRUE(left.valid() && right.valid());
  // The arrow head holds more white than the plain end of the line, so the centroid moves towards
  // the side it points to.
  EXPECT_GT(whiteCentroidOffset(left, 0), 0.5);
  EXPECT_LT(whiteCentroidOffset(right, 0), -0.5);
}

int redPixels(const StripImage& image, int frame, bool rightHalf) {
  int count = 0;
  const int half = image.width() / 2;
  for (int y = 0; y < image.frameHeight(); ++y) {
    // Unlike halfLuminance, the right half here takes the middle column of an odd width, so the
    // two halves together cover the frame without a gap.
    for (int x = rightHalf ? half : 0; x < (rightHalf ? image.width() : half); ++x) {
      const Pixel p = image.at(frame, x, y);
      count += p.r > 170 && p.g < 90 && p.b < 90;
    }
  }
  return count;
}

TEST(BrowserStrips, StepSwitchLightsAndPressesTheRightArrowHead) {
  const StripImage image(997);
  ASSERT_TRUE(image.valid());
  // The darkest pixel is used instead of the mean because a small arrow head would hardly change
  // the average of its half.
  const auto darkest = [&](int frame, bool rightHalf) {
    int lowest = 255;
    const int half = image.width() / 2;
    for (int y = 0; y < image.frameHeight(); ++y) {
      for (int x = rightHalf ? half : 0; x < (rightHalf ? image.width() : half); ++x) {
        lowest = std::min(lowest, image.at(frame, x, y).luminance());
      }
    }
    return lowest;
  };
  // Frame 0 grey on both sides; 1 and 2 darken one head each.
  EXPECT_NEAR(darkest(0, false), darkest(0, true), 12);
  EXPECT_LT(darkest(1, false), darkest(0, false) - 40);
  // The other half must stay near its resting value, which shows that only one head changed.
  EXPECT_NEAR(darkest(1, true), darkest(0, true), 12);
  EXPECT_LT(darkest(2, true), darkest(0, true) - 40);
  EXPECT_NEAR(darkest(2, false), darkest(0, false), 12);
  // Frames 3 and 4 press one head red.
  for (int frame : {0, 1, 2}) EXPECT_EQ(redPixels(image, frame, false) + redPixels(image, frame, true), 0) << frame;
  // Red must appear on the pressed side alone; more than 8 pixels are asked for so that a few
  // stray ones do not count.
  EXPECT_GT(redPixels(image, 3, false), 8);
  EXPECT_EQ(redPixels(image, 3, true), 0);
  EXPECT_GT(redPixels(image, 4, true), 8);
  EXPECT_EQ(redPixels(image, 4, false), 0);
}

TEST(BrowserStrips, HoverFramesAreBrighterAndOnFramesShowTheMark) {
  // File and store buttons: frame 1 a brighter picture of frame 0.
  for (int id : {989, 991, 992, 993, 994, 995, 998, 999}) {
    const StripImage image(id);
    ASSERT_TRUE(image.valid());
    // Each side adds the means of two halves, so a margin of 4 is an average rise of more than 2
    // levels over the frame.
    EXPECT_GT(halfLuminance(image, 1, false) + halfLuminance(image, 1, true),
              halfLuminance(image, 0, false) + halfLuminance(image, 0, true) + 4)
        << id;
  }
  // Learn: dark red dot at rest, bright red for pointer-over and on.
  const StripImage learn(996);
  ASSERT_TRUE(learn.valid());
  const int cx = learn.width() / 2 - 1, cy = learn.frameHeight() / 2 - 1;
  EXPECT_LT(learn.at(0, cx, cy).r, 200);
  EXPECT_GT(learn.at(1, cx, cy).r, 230);
  EXPECT_GT(learn.at(2, cx, cy).r, 230);
  // Forget: grey cross at rest, black for pointer-over and on.
  const StripImage forget(990);
  ASSERT_TRUE(forget.valid());
  const int fx = forget.width() / 2, fy = forget.frameHeight() / 2;
  EXPECT_GT(forget.at(0, fx, fy).luminance(), 100);
  EXPECT_LT(forget.at(1, fx, fy).luminance(), 60);
  EXPECT_LT(forget.at(2, fx, fy).luminance(), 60);
}

}  // namespace
