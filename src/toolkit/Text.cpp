/*
 * Turns bytes of uncertain encoding into UTF-8, cuts text between characters and keeps one cairo
 * face for the whole process. Validation and cutting share sequenceLength; conversion starts only
 * when validation fails. For the face, prepareText begins the font match on another thread, and
 * both sansFace and releaseTextResources wait for that thread before touching the face.
 */
#include "Text.h"

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <future>
#include <mutex>
#include <system_error>

namespace toolkit {

namespace {

// Bytes 0x80 to 0x9F of Windows-1252; 0 marks the five unassigned ones.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes are enough because callers pass nothing above 0xFFFD. For example, 0x20AC becomes E2
// 82 AC.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at the start of bytes, 0 if invalid.
std::size_t sequenceLength(std::string_view bytes) {
  // Reads the first byte unchecked, so bytes must not be empty; both callers test that in their
  // loop condition.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint32_t minimum;
  std::uint32_t code;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 that needs two bytes.
  // Surrogates and codes past the Unicode range fail as well.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = sequenceLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string toDisplayText(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  // One invalid byte changes the reading of the whole text: C3 A9 alone stays "é", but C3 A9 FF
  // becomes "Ã©ÿ".
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte < 0xA0) {
      const char16_t code = kWindows1252High[byte - 0x80];
      appendUtf8(out, code != 0 ? code : 0xFFFD);
    } else {
      // From 0xA0 up, Windows-1252 values equal their Unicode codes, so E9 becomes U+00E9, written
      // as C3 A9.
      appendUtf8(out, byte);
    }
  }
  return out;
}

std::string truncateUtf8(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = sequenceLength(text.substr(end));
    // Stops before a character that would not fit: "aé" takes three bytes, so a limit of 2 gives
    // "a". An invalid sequence also ends the prefix.
    if (length == 0 || end + length > maxBytes) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

const std::string& sansFamily() {
  // Initialised once even when threads arrive together, so the match is not repeated; if it fails,
  // the requested name is kept.
  static const std::string family = [] {
    std::string name = "Liberation Sans";
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Liberation Sans:style=Regular"));
    if (pattern == nullptr) return name;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* matched = nullptr;
      // The string belongs to match, so it is copied into name before match is destroyed.
      if (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched != nullptr)
        name = reinterpret_cast<const char*>(matched);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return name;
  }();
  return family;
}

namespace {

std::mutex faceLock;
cairo_font_face_t* face = nullptr;

// The font setup started ahead of the first text (fontconfig's first match
// reads its caches: milliseconds), so it runs while the strips decode.
std::once_flag preparing;
std::shared_future<void>& preparation() {
  static std::shared_future<void> done;
  return done;
}

}  // namespace

void prepareText() {
  std::call_once(preparing, [] {
    try {
      // The exception is caught inside the lambda, so call_once counts as done and later calls do
      // not retry. The future then stays invalid and sansFace runs the match itself.
      preparation() = std::async(std::launch::async, [] { sansFamily(); }).share();
    } catch (const std::system_error&) {
      // No thread: the first text does it.
    }
  });
}

cairo_font_face_t* sansFace() {
  prepareText();
  if (preparation().valid()) preparation().wait();
  std::lock_guard lock(faceLock);
  if (face == nullptr)
    face = cairo_toy_font_face_create(sansFamily().c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // The cache keeps the only reference taken here, so a caller that wants to hold the face beyond
  // releaseTextResources must reference it.
  return face;
}

void releaseTextResources() {
  // The worker may still be inside fontconfig, which must not be shut down under it.
  if (preparation().valid()) preparation().wait();
  {
    std::lock_guard lock(faceLock);
    if (face != nullptr) cairo_font_face_destroy(face);
    face = nullptr;
  }
  // Cairo's caches can hold fontconfig patterns, so they are emptied before FcFini; our own face
  // has to be gone before either.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace toolkit
