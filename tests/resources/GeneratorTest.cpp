// The artwork generator at twice the size, for high-density screens: every
// strip comes out at exactly double width and height, frames still stacked.

#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "quelta/PanelLayout.h"

namespace {

#ifdef QUELTA_ARTWORK_TOOL
// Runs the tool as a child process, writing into a temporary directory whose name carries this
// process's ID, so two runs at the same time do not share files.
TEST(ArtworkGenerator, DrawsEveryStripAtTwiceTheSize) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quelta-artwork-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string command = std::string("'") + QUELTA_ARTWORK_TOOL + "' --scale 2 --png-dir '" + dir.string() + "'";
  // system() hands back 0 only if the shell ran and the tool reported success; without that the
  // loop below would look for files nobody wrote.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const quelta::BitmapInfo& info : quelta::kBitmaps) {
    const std::string path = (dir / (std::to_string(info.id) + ".png")).string();
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS) << path;
    EXPECT_EQ(cairo_image_surface_get_width(surface), 2 * info.width) << info.id;
    // info.height covers the whole stack of frames, so strip 131, 35 by 3535 in the table, must
    // come out 70 by 7070.
    EXPECT_EQ(cairo_image_surface_get_height(surface), 2 * info.height) << info.id;
    cairo_surface_destroy(surface);
  }
  std::filesystem::remove_all(dir);
}

TEST(ArtworkGenerator, RejectsAMissingOutputAndABadScale) {
  const std::string tool = std::string("'") + QUELTA_ARTWORK_TOOL + "'";
  // Only a nonzero status counts here; whatever the tool writes to stderr is dropped.
  EXPECT_NE(std::system((tool + " 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((tool + " --scale 0 --png-dir /tmp 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((tool + " --png-dir /nonexistent/dir 2>/dev/null").c_str()), 0);
}
#endif

}  // namespace
