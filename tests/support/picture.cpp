#include "tests/support/picture.h"

#include <png.h>

uint64_t Picture::HashLines(int from, int to) const {
  uint64_t h = 0xCBF29CE484222325ull;
  const size_t end = static_cast<size_t>(to) * width * 3;
  for (size_t i = static_cast<size_t>(from) * width * 3; i < end; ++i) {
    h ^= rgb[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

bool DecodePng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return false;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return true;
}
