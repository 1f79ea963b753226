// Bitmaps shared across editors, and text shown from UTF-8 or Windows-1252.

#include <quelta/PanelLayout.h>

#include <memory>

#include "Text.h"
#include "ToolkitFixture.h"

using namespace toolkit_test;

namespace {

// The font caches go at the end, so the leak checker sees only ours.
class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override { toolkit::releaseTextResources(); }
};
// The initializer registers the environment before main runs the tests. Googletest takes ownership
// of it, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const fontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

}  // namespace

TEST(Bitmaps, EachStripIsDecodedOnceAndFreedWithItsLastUser) {
  // The live count is shared by all bitmaps, so a strip left over from an earlier test would spoil
  // the checks below.
  ASSERT_EQ(CBitmap::liveStripCount(), 0);
  // The decode count keeps growing through the run, so only its increase is compared.
  const int decodedBefore = CBitmap::decodeCount();
  auto* first = new CBitmap(131);
  ASSERT_TRUE(first->isLoaded());
  EXPECT_EQ(first->getWidth(), 35);
  EXPECT_EQ(first->getHeight(), 3535);
  ASSERT_NE(first->getSurface(), nullptr);  // waits for the decode
  const std::size_t bytes = CBitmap::liveStripBytes();
  // Four bytes per pixel make 494,900 bytes at least; row padding may add more.
  EXPECT_GE(bytes, 35u * 3535u * 4u);

  auto* second = new CBitmap(131);
  EXPECT_EQ(CBitmap::decodeCount(), decodedBefore + 1);
  EXPECT_EQ(second->getSurface(), first->getSurface());
  // The extra reference is taken and given back, so second still holds the strip after first has
  // gone.
  second->remember();
  second->forget();
  first->forget();
  EXPECT_EQ(CBitmap::liveStripCount(), 1);
  second->forget();
  EXPECT_EQ(CBitmap::liveStripCount(), 0);
  EXPECT_EQ(CBitmap::liveStripBytes(), 0u);
}

TEST(Bitmaps, AMissingResourceDrawsNothing) {
  CBitmap* missing = new CBitmap(4242);
  EXPECT_FALSE(missing->isLoaded());
  EXPECT_EQ(missing->getWidth(), 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(surface);
  // The context gets no frame and draws straight to the cairo target.
  CDrawContext context(nullptr, cr);
  missing->draw(&context, CRect(0, 0, 4, 4));
  missing->drawTransparent(&context, CRect(0, 0, 4, 4));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  missing->forget();
}

TEST_F(ToolkitTest, ASecondEditorUsingEveryStripDecodesNothing) {
  auto useEveryStrip = [](CFrame* target) {
    for (const quelta::BitmapInfo& info : quelta::kBitmaps) {
      auto* bitmap = new CBitmap(info.id);
      target->addView(new CMovieBitmap(CRect(0, 0, info.width, info.frameHeight()), nullptr, 0, info.frames,
                                       info.frameHeight(), bitmap));
      // The view keeps the bitmap alive from here on; dropping the creator's reference leaves the
      // strip to be freed together with the view.
      bitmap->forget();
    }
    target->idle();
  };
  useEveryStrip(frame);
  // Both numbers are taken after the first editor has used the strips, so any later increase must
  // come from the second.
  const int decoded = CBitmap::decodeCount();
  const std::size_t bytes = CBitmap::liveStripBytes();

  TestEffect otherEffect;
  TestEditor other(&otherEffect);
  ASSERT_TRUE(other.open(nullptr));
  useEveryStrip(other.getFrame());
  EXPECT_EQ(CBitmap::decodeCount(), decoded);
  EXPECT_EQ(CBitmap::liveStripBytes(), bytes);
  other.close();
  EXPECT_EQ(CBitmap::liveStripBytes(), bytes);  // the first editor still uses them
  editor->close();
  // With both editors closed no view is left to hold a strip.
  EXPECT_EQ(CBitmap::liveStripCount(), 0);
}

TEST(Text, BytesThatAreNotUtf8ReadAsWindows1252) {
  struct Case {
    const char* bytes;
    const char* shown;
  };
  // Valid UTF-8 passes unchanged; otherwise the whole text is read byte by byte as Windows-1252.
  // So ED A0 80 becomes three characters: í, a no-break space and €.
  const Case cases[] = {
      {"Delay 1", "Delay 1"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                // UTF-8 stays
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},                        // é in 8 bits
      {"\x80 \x96 \x9F", "\xE2\x82\xAC \xE2\x80\x93 \xC5\xB8"},  // € – Ÿ
      {"\x81", "\xEF\xBF\xBD"},                                  // unassigned
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                          // overlong: not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},          // a surrogate: not UTF-8
      {"Caf\xC3", "Caf\xC3\x83"},                                // cut sequence
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit::toDisplayText(c.bytes), c.shown) << c.bytes;
  // The limit counts bytes, and é takes two. After the a, a limit of 2 would cut it in half, so it
  // is dropped whole; 3 has room for it.
  EXPECT_EQ(toolkit::truncateUtf8("a\xC3\xA9", 2), "a");
  EXPECT_EQ(toolkit::truncateUtf8("a\xC3\xA9", 3), "a\xC3\xA9");
}

TEST(Text, ThePanelFaceIsLiberationSans) { EXPECT_EQ(toolkit::sansFamily(), "Liberation Sans"); }

TEST(Text, EightBitTextDrawsLikeItsUtf8) {
  auto render = [](const char* text) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 12);
    cairo_t* cr = cairo_create(surface);
    CDrawContext context(nullptr, cr);
    context.setFontColor(kBlackCColor);
    context.drawString(text, CRect(0, 0, 60, 12), false, kLeftText);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The pixels are copied because the data belongs to the surface, which is destroyed before the
    // return. Cairo clears a new surface, so untouched bytes compare equal.
    std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) * 12);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return pixels;
  };
  const auto eightBit = render("Caf\xE9");
  EXPECT_EQ(eightBit, render("Caf\xC3\xA9"));
  // Without this, a renderer that dropped the accented letter in both forms would still pass the
  // comparison above.
  EXPECT_NE(eightBit, render("Caf"));
}
