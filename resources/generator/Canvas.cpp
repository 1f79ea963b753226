/*
 * Sets and measures the lettering of the artwork through cairo, and checks with fontconfig that
 * the wanted fonts are present. Drawing and measuring both select the face first and then go
 * through one shared measuring routine, so a width asked for in advance agrees with the width
 * later drawn. Both wrap their work in a cairo save and restore, so the caller's colour and font
 * come back unchanged. The font check stands apart from cairo and has to pass before any lettering
 * is drawn.
 */
#include "Canvas.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace artwork {

void selectFace(cairo_t* cr, Face face, double size) {
  const char* family = "DejaVu Sans";
  cairo_font_slant_t slant = CAIRO_FONT_SLANT_NORMAL;
  cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_BOLD;
  // The defaults above describe upright bold at normal width, so each case changes only what
  // differs from that.
  switch (face) {
    case Face::CondensedBold: family = "DejaVu Sans Condensed"; break;
    case Face::Condensed: family = "DejaVu Sans Condensed"; weight = CAIRO_FONT_WEIGHT_NORMAL; break;
    case Face::SansBold: break;
    case Face::Sans: weight = CAIRO_FONT_WEIGHT_NORMAL; break;
    case Face::SansOblique: weight = CAIRO_FONT_WEIGHT_NORMAL; slant = CAIRO_FONT_SLANT_OBLIQUE; break;
  }
  cairo_select_font_face(cr, family, slant, weight);
  cairo_set_font_size(cr, size);
  // Printed legends: grey anti-aliasing, outlines lightly fitted to the pixel
  // grid so small capitals stay crisp, and whole-pixel advances: glyphs are
  // placed on whole pixels, so fractional advances would space them unevenly.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, options);
  // cairo_set_font_options copies the options into the context, so the local object can be
  // released at once.
  cairo_font_options_destroy(options);
}

// Fontconfig answers a request with its closest font, so getting a match proves nothing by itself.
// Each match is therefore compared with the wanted family, weight and slant. `missing` is written
// only when the result is false, with the pattern that failed first.
bool legendFacesInstalled(const char** missing) {
  struct Wanted {
    const char* pattern;
    const char* family;
    int weight;
    int slant;
  };
  static const Wanted kWanted[] = {
      {"DejaVu Sans Condensed:bold", "DejaVu Sans Condensed", FC_WEIGHT_BOLD, FC_SLANT_ROMAN},
      {"DejaVu Sans Condensed", "DejaVu Sans Condensed", FC_WEIGHT_REGULAR, FC_SLANT_ROMAN},
      {"DejaVu Sans:bold", "DejaVu Sans", FC_WEIGHT_BOLD, FC_SLANT_ROMAN},
      {"DejaVu Sans", "DejaVu Sans", FC_WEIGHT_REGULAR, FC_SLANT_ROMAN},
      {"DejaVu Sans:oblique", "DejaVu Sans", FC_WEIGHT_REGULAR, FC_SLANT_OBLIQUE},
  };
  for (const Wanted& wanted : kWanted) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(wanted.pattern));
    // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    if (match != nullptr) {
      FcChar8* family = nullptr;
      // A font can list several family names, so all of them are searched, not just the first.
      for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        found = found || std::strcmp(reinterpret_cast<const char*>(family), wanted.family) == 0;
      }
      int weight = 0, slant = 0;
      FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(match, FC_SLANT, 0, &slant);
      // Weight is tested by side of the bold threshold and slant as upright or not, so a heavier
      // bold or an italic still counts.
      found = found && (wanted.weight == FC_WEIGHT_BOLD ? weight >= FC_WEIGHT_BOLD : weight < FC_WEIGHT_BOLD) &&
              (wanted.slant == FC_SLANT_ROMAN ? slant == FC_SLANT_ROMAN : slant != FC_SLANT_ROMAN);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    if (!found) {
      *missing = wanted.pattern;
      return false;
    }
  }
  return true;
}

namespace {

// Advance of one UTF-8 character starting at s; sets `length` to its bytes.
double glyphAdvance(cairo_t* cr, const char* s, int& length) {
  const unsigned char lead = static_cast<unsigned char>(*s);
  // The lead byte alone gives the length, so the input must be well-formed UTF-8: 0xC3 is below
  // 0xE0 and means two bytes. The zeroed five-byte buffer leaves room for a terminator after the
  // longest character.
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char buffer[5] = {};
  std::memcpy(buffer, s, static_cast<std::size_t>(length));
  cairo_text_extents_t extents;
  cairo_text_extents(cr, buffer, &extents);
  return extents.x_advance;
}

// Tracking goes between characters only: three characters with tracking 0.5 gain 1.0, and an empty
// string measures 0 because the gap count is held at zero.
double measure(cairo_t* cr, const char* utf8, double tracking) {
  if (tracking == 0.0) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8, &extents);
    return extents.x_advance;
  }
  double width = 0;
  int glyphs = 0;
  for (const char* s = utf8; *s != '\0';) {
    int length = 1;
    width += glyphAdvance(cr, s, length);
    s += length;
    ++glyphs;
  }
  return width + tracking * std::max(0, glyphs - 1);
}

}  // namespace

double textWidth(cairo_t* cr, const char* utf8, double size, Face face, double tracking) {
  cairo_save(cr);
  selectFace(cr, face, size);
  const double width = measure(cr, utf8, tracking);
  cairo_restore(cr);
  return width;
}

double text(cairo_t* cr, const char* utf8, double x, double y, double size, Align align, const Rgb& color, Face face,
            double alpha, double tracking) {
  cairo_save(cr);
  selectFace(cr, face, size);
  const double width = measure(cr, utf8, tracking);
  double start = x;
  // x is the anchor, not the left edge: a width of 30 centred on 100 starts at 85.
  if (align == Align::Center) start = x - width / 2;
  if (align == Align::Right) start = x - width;
  setColor(cr, color, alpha);
  if (tracking == 0.0) {
    cairo_move_to(cr, start, y);
    cairo_show_text(cr, utf8);
  } else {
    double pen = start;
    for (const char* s = utf8; *s != '\0';) {
      int length = 1;
      const double advance = glyphAdvance(cr, s, length);
      char buffer[5] = {};
      std::memcpy(buffer, s, static_cast<std::size_t>(length));
      // The pen is placed explicitly for each character, since cairo's own current point moves on
      // without the tracking.
      cairo_move_to(cr, pen, y);
      cairo_show_text(cr, buffer);
      pen += advance + tracking;
      s += length;
    }
  }
  cairo_restore(cr);
  return width;
}

}  // namespace artwork
