// Text on the pictures: panel titles, legend labels and numbers, in a small built-in 5 x 8
// bitmap font (7 rows and a row of descenders) drawn at a whole-number scale.
//
// The font has the digits, the lower-case letters and . , - + : / ( ) % = _ ? < > and the
// space; upper-case letters are drawn as lower-case ones and any other character as '?'.
#pragma once

#include <string_view>

#include "image.h"

namespace host {

// Pixels a character takes across (its glyph and the gap after it) and down, at `scale`.
int glyphAdvance(int scale);
int glyphHeight(int scale);
int textWidth(std::string_view text, int scale);

// Draws the text with its top-left corner at (left, top), every font pixel a scale x scale
// square of `colour`; nothing outside `clip` changes.
void drawText(Image &image, const PixelRect &clip, int left, int top, int scale,
              std::string_view text, Rgb8 colour);

}  // namespace host
