// The embedded strips: present by ID, the sizes and frame counts of the
// bitmap table, decodable, opaque, and carried by the module.

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>

#include "StripImage.h"
#include "quelta/PanelLayout.h"
#include "quelta/Resources.h"

namespace {

// Equal counts plus a successful lookup of each table row mean that nothing is embedded beyond the
// table, given that the table's IDs are distinct.
TEST(Resources, EveryStripHasTheSizeAndFramesOfTheTable) {
  EXPECT_EQ(quelta::bitmapResourceCount(), quelta::kBitmapCount);
  for (const quelta::BitmapInfo& info : quelta::kBitmaps) {
    SCOPED_TRACE("bitmap " + std::to_string(info.id));
    const quelta::BitmapResource* resource = quelta::findBitmapResource(info.id);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->id, info.id);
    EXPECT_EQ(resource->width, info.width);
    EXPECT_EQ(resource->height, info.height);
    EXPECT_EQ(resource->frames, info.frames);
    ASSERT_GT(resource->pngSize, 8u);

    const StripImage image(info.id);
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.width(), info.width);
    EXPECT_EQ(image.height(), info.height);
    // StripImage finds a frame's height by integer division, so a remainder here would shift the
    // later frames against their true rows.
    EXPECT_EQ(image.height() % info.frames, 0);
  }
}

TEST(Resources, StripsCoverTheirRectanglesCompletely) {
  // Controls are drawn plainly over the background: no pixel may be see-through.
  for (const quelta::BitmapInfo& info : quelta::kBitmaps) {
    SCOPED_TRACE("bitmap " + std::to_string(info.id));
    const StripImage image(info.id);
    ASSERT_TRUE(image.valid());
    int translucent = 0;
    for (int y = 0; y < info.height; ++y) {
      // With frame 0, y is simply the row in the whole image, so running it up to info.height
      // visits all frames and not just the first.
      for (int x = 0; x < info.width; ++x) translucent += image.at(0, x, y).a != 255;
    }
    EXPECT_EQ(translucent, 0);
  }
}

TEST(Resources, MissingIdsAreNotFound) {
  // Besides zero, negatives and the integer limits, these are neighbours of real IDs: 127 lies
  // just below 128, 154 and 156 surround 155, and 988 and 1000 enclose 989 to 999.
  for (int id : {0, -1, 1, 127, 154, 156, 988, 1000, INT_MAX, INT_MIN}) {
    EXPECT_EQ(quelta::findBitmapResource(id), nullptr) << id;
  }
}

TEST(Resources, ResourcesAreInAscendingIdOrder) {
  for (std::size_t i = 1; i < quelta::bitmapResourceCount(); ++i) {
    // The strict comparison rules out duplicates as well as disorder.
    EXPECT_LT(quelta::bitmapResources()[i - 1].id, quelta::bitmapResources()[i].id);
  }
}

// Each strip frame starts as the panel under its control, so the strip's
// corners (left bare by every drawing) match the background there.
TEST(Resources, StripsSitSeamlesslyOnThePanel) {
  // Strip 128 is the panel background that the other strips are compared with.
  const StripImage panel(128);
  ASSERT_TRUE(panel.valid());
  for (const quelta::BitmapInfo& info : quelta::kBitmaps) {
    const quelta::ControlLayout* control = quelta::findControlForBitmap(info.id);
    // A strip that no control uses has no place on the panel, so there is nothing to compare it
    // with.
    if (control == nullptr) continue;
    SCOPED_TRACE("bitmap " + std::to_string(info.id));
    const StripImage image(info.id);
    const int right = control->rect.width() - 1;
    const int bottom = info.frameHeight() - 1;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{right, 0}, std::pair{0, bottom}, std::pair{right, bottom}}) {
      const Pixel strip = image.at(0, x, y);
      // The corner is moved by the control's origin: with left 40 and x 3, the panel is read at
      // column 43.
      const Pixel under = panel.at(0, control->rect.left + x, control->rect.top + y);
      // Each channel may differ by up to 24 of 255, so the match is close rather than exact.
      EXPECT_NEAR(strip.r, under.r, 24) << x << "," << y;
      EXPECT_NEAR(strip.g, under.g, 24) << x << "," << y;
      EXPECT_NEAR(strip.b, under.b, 24) << x << "," << y;
    }
  }
}

TEST(PanelLayout, VisibleControlsLieInsideTheWindowAndDoNotOverlap) {
  std::vector<const quelta::ControlLayout*> drawn;
  for (const quelta::ControlLayout& control : quelta::kEditorControls) {
    // Entries without frames, and the one using bitmap 129, stay out of the overlap check.
    if (control.frames > 0 && control.bitmapId != 129) drawn.push_back(&control);
  }
  for (const quelta::ControlLayout& control : quelta::kBrowserControls) drawn.push_back(&control);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const quelta::PanelRect& a = drawn[i]->rect;
    // Right and bottom are exclusive edges, so they may equal the panel's size.
    EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= quelta::kPanelWidth && a.bottom <= quelta::kPanelHeight)
        << drawn[i]->member;
    for (std::size_t j = i + 1; j < drawn.size(); ++j) {
      const quelta::PanelRect& b = drawn[j]->rect;
      // Strict comparisons let neighbours touch: if a.right and b.left are both 40, b.left <
      // a.right is false and there is no overlap.
      const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      EXPECT_FALSE(overlap) << drawn[i]->member << " and " << drawn[j]->member;
    }
  }
}

TEST(PanelLayout, BrowserControlsSitInTheBottomStrip) {
  for (const quelta::ControlLayout& control : quelta::kBrowserControls) {
    EXPECT_GE(control.rect.top, quelta::kPanelHeight - 15) << control.member;
    EXPECT_LE(control.rect.bottom, quelta::kPanelHeight) << control.member;
  }
}

#ifdef QUELTA_MODULE_PATH
TEST(Resources, TheModuleCarriesEveryStrip) {
  std::ifstream file(QUELTA_MODULE_PATH, std::ios::binary);
  ASSERT_TRUE(file) << QUELTA_MODULE_PATH;
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string module((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i < quelta::bitmapResourceCount(); ++i) {
    const quelta::BitmapResource& resource = quelta::bitmapResources()[i];
    // The explicit size matters because PNG data contains zero bytes, which would end a plain C
    // string early.
    const std::string png(reinterpret_cast<const char*>(resource.png), resource.pngSize);
    EXPECT_NE(module.find(png), std::string::npos) << "bitmap " << resource.id;
  }
}
#endif

}  // namespace
