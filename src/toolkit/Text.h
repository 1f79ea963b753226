#pragma once
// Text for display: the panel's sans face through fontconfig, and bytes that
// are not valid UTF-8 read as Windows-1252.

#include <cairo.h>

#include <string>
#include <string_view>

namespace toolkit {

bool isValidUtf8(std::string_view bytes);
// The text as UTF-8: unchanged when it is valid UTF-8, otherwise every byte
// read as Windows-1252 (the five unassigned bytes as U+FFFD).
std::string toDisplayText(std::string_view bytes);
// The longest prefix of valid UTF-8 text that fits in maxBytes, cut at a
// character boundary.
std::string truncateUtf8(std::string_view text, std::size_t maxBytes);

// The family name fontconfig matches for the panel's sans face (Liberation
// Sans where installed).
const std::string& sansFamily();
// Starts the font setup on a worker thread, once per process (frames call
// it when they open, ahead of their first text).
void prepareText();
// The cached cairo face for it, made on first use.
cairo_font_face_t* sansFace();
// Frees the face and the font caches of cairo and fontconfig; for the end of
// a test program, when nothing draws any more.
void releaseTextResources();

}  // namespace toolkit
