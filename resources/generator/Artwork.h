#pragma once
// Draws every bitmap strip of the window at a given scale (1 for the embedded
// set, 2 for high-density screens). Each control strip is opaque: its frames
// start from the piece of the front panel they cover, so they sit seamlessly
// on the background wherever the toolkit copies them.

#include <cairo.h>

#include <string>

namespace artwork {

class Artwork {
 public:
  Artwork(double scale, std::string version);
  ~Artwork();
  Artwork(const Artwork&) = delete;
  Artwork& operator=(const Artwork&) = delete;

  // A new surface of the strip's size times the scale (the caller destroys
  // it), or nullptr for an ID that is not in the bitmap table.
  cairo_surface_t* render(int id) const;

 private:
  cairo_surface_t* newSurface(double width, double height) const;

  double scale_;
  std::string version_;
  cairo_surface_t* panel_;
};

// Pieces drawn by Panel.cpp and Controls.cpp.
void drawPanel(cairo_t* cr);
void drawAbout(cairo_t* cr, const std::string& version);
void drawStripFrame(cairo_t* cr, int id, int frame, double width, double frameHeight);

}  // namespace artwork
