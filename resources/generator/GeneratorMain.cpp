// quelta_artwork: draws every bitmap strip and writes them as PNG files and/or
// as a C++ source that embeds the PNG bytes.
//
//   quelta_artwork --source EmbeddedBitmaps.cpp [--png-dir DIR] [--scale 2] [--version 1.0.0]

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Artwork.h"
#include "Canvas.h"
#include "quelta/PanelLayout.h"

namespace {

// cairo hands over the PNG in pieces, so each call appends to the vector passed as `closure`,
// keeping the order.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// Bytes as string literals: compiles far faster than a list of integers.
void writeLiteral(std::ostream& out, const std::vector<unsigned char>& bytes) {
  // The compiler joins neighbouring literals, so the line breaks do not alter the data.
  constexpr std::size_t kPerLine = 96;
  for (std::size_t i = 0; i < bytes.size(); i += kPerLine) {
    out << "    \"";
    for (std::size_t j = i; j < bytes.size() && j < i + kPerLine; ++j) {
      const unsigned char c = bytes[j];
      // Quotes and backslashes would break the literal, and question marks could form trigraphs,
      // so these are escaped along with unprintable bytes.
      if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '?') {
        out << static_cast<char>(c);
      } else {
        char escaped[5];
        // An octal escape ends after three digits, so padding to three keeps a following digit
        // separate: byte 10 followed by '1' becomes \0121. The buffer holds the backslash, three
        // digits and the terminator.
        std::snprintf(escaped, sizeof escaped, "\\%03o", c);
        out << escaped;
      }
    }
    out << "\"\n";
  }
}

int usage() {
  std::fprintf(stderr, "usage: quelta_artwork [--source FILE] [--png-dir DIR] [--scale N] [--version TEXT]\n");
  return 2;
}

}  // namespace

// Reads the options, checks the fonts, then renders each strip once and uses the same PNG bytes
// for both kinds of output. Returns 2 for bad arguments, 1 when a font, strip or file fails, and 0
// on success.
int main(int argc, char** argv) {
  std::string sourcePath, pngDir, version = "1.0.0";
  double scale = 1.0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so an argument with nothing after it is an error.
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--source") sourcePath = value;
    else if (arg == "--png-dir") pngDir = value;
    else if (arg == "--version") version = value;
    else if (arg == "--scale") scale = std::atof(value.c_str());
    else return usage();
  }
  // atof gives 0 for text that is not a number, so the lower limit rejects that too. At least one
  // output has to be named.
  if (scale < 1.0 || scale > 4.0 || (sourcePath.empty() && pngDir.empty())) return usage();

  const char* missingFace = nullptr;
  if (!artwork::legendFacesInstalled(&missingFace)) {
    std::fprintf(stderr,
                 "quelta_artwork: the font \"%s\" is not installed (Debian packages fonts-dejavu-core and "
                 "fonts-dejavu-extra)\n",
                 missingFace);
    return 1;
  }
  const artwork::Artwork art(scale, version);
  std::ostringstream source;
  source << "// Written by quelta_artwork at build time: the bitmap strips as PNG bytes.\n"
            "#include \"EmbeddedBitmaps.h\"\n\nnamespace quelta {\nnamespace {\n\n";
  // The table refers to the arrays and has to follow them in the source, so it is collected
  // separately while the arrays are written.
  std::ostringstream table;
  for (const quelta::BitmapInfo& info : quelta::kBitmaps) {
    cairo_surface_t* surface = art.render(info.id);
    std::vector<unsigned char> png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
    if (status == CAIRO_STATUS_SUCCESS && !pngDir.empty()) {
      const std::string path = pngDir + "/" + std::to_string(info.id) + ".png";
      std::ofstream file(path, std::ios::binary);
      file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      if (!file) {
        std::fprintf(stderr, "quelta_artwork: cannot write %s\n", path.c_str());
        cairo_surface_destroy(surface);
        return 1;
      }
    }
    // Released before the status is tested, so the failing path does not leak the surface.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "quelta_artwork: strip %d: %s\n", info.id, cairo_status_to_string(status));
      return 1;
    }
    source << "const unsigned char kPng" << info.id << "[] =\n";
    writeLiteral(source, png);
    source << ";\n\n";
    // The byte count is stored because the literal adds a terminating zero, making the array one
    // byte longer than the PNG. Width and height come from the layout and are not multiplied by
    // the scale.
    table << "    {" << info.id << ", kPng" << info.id << ", " << png.size() << ", " << info.width << ", "
          << info.height << ", " << info.frames << "},\n";
  }
  source << "}  // namespace\n\nconst BitmapResource kEmbeddedBitmaps[] = {\n"
         << table.str() << "};\nconst std::size_t kEmbeddedBitmapCount = " << quelta::kBitmapCount
         << ";\n\n}  // namespace quelta\n";

  if (!sourcePath.empty()) {
    // Write through a temporary name so a failed run leaves no half file behind.
    const std::string temporary = sourcePath + ".tmp";
    {
      // The inner block closes the stream, and so flushes it, before the file is renamed.
      std::ofstream file(temporary, std::ios::binary);
      file << source.str();
      if (!file) {
        std::fprintf(stderr, "quelta_artwork: cannot write %s\n", temporary.c_str());
        return 1;
      }
    }
    if (std::rename(temporary.c_str(), sourcePath.c_str()) != 0) {
      std::fprintf(stderr, "quelta_artwork: cannot write %s\n", sourcePath.c_str());
      return 1;
    }
  }
  cairo_debug_reset_static_data();
  return 0;
}
