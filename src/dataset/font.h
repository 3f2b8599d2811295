#pragma once
// The generator's own 5x7 bitmap font: capitals, digits and a little punctuation.
#include <string>

namespace mk {

constexpr int kGlyphW = 5, kGlyphH = 7;

// True when pixel (x, y) of the glyph for c is set; unknown characters are blank.
bool glyphPixel(char c, int x, int y);

// Width in font pixels of a text with one blank column between glyphs.
int textWidth(const std::string& text);

}  // namespace mk
