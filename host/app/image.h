// A picture in memory, 8-bit RGB, and the few pixel operations that draw text, legends and
// markers on it at its final size. Every operation clips to the image and to a given panel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace host {

struct Rgb8 {
  uint8_t r, g, b;
};

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

// A rectangle of an image that drawing keeps to (a panel).
struct PixelRect {
  int left = 0, top = 0, width = 0, height = 0;

  bool contains(int x, int y) const {
    return x >= left && y >= top && x < left + width && y < top + height;
  }
};

// Mixes `colour` into the pixel at x, y by `alpha` (1: replaces it); pixels outside `clip`
// or the image stay as they are.
inline void blendPixel8(Image &image, const PixelRect &clip, int x, int y, Rgb8 colour,
                        float alpha = 1) {
  if (!clip.contains(x, y) || x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t *p = &image.rgb[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
  const uint8_t c[3] = {colour.r, colour.g, colour.b};
  for (int k = 0; k < 3; ++k)
    p[k] =
        uint8_t(std::clamp(float(p[k]) + (float(c[k]) - float(p[k])) * alpha + 0.5f, 0.0f, 255.0f));
}

inline void fillRect8(Image &image, const PixelRect &clip, int left, int top, int width, int height,
                      Rgb8 colour) {
  for (int y = top; y < top + height; ++y)
    for (int x = left; x < left + width; ++x) blendPixel8(image, clip, x, y, colour);
}

}  // namespace host
