// A PNG file read into 8-bit RGB with the system's libpng, for the tests of pictures.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pngtest {

struct ReadPng {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, three bytes a pixel
};

inline ReadPng readPng(const std::string &path) {
  ReadPng out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  out.ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
  out.width = int(image.width);
  out.height = int(image.height);
  return out;
}

}  // namespace pngtest
