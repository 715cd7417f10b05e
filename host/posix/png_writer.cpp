#include "host/headless/png_writer.h"

#include <png.h>

#include <csetjmp>

#include "ppu/ppu.h"

namespace {

void RgbRow(const uint16_t* pixels, png_byte* row) {
  for (int x = 0; x < kScreenWidth; ++x) {
    const uint16_t p = pixels[x];
    row[3 * x + 0] = Expand5To8((p >> 10) & 0x1F);
    row[3 * x + 1] = Expand5To8((p >> 5) & 0x1F);
    row[3 * x + 2] = Expand5To8(p & 0x1F);
  }
}

}  // namespace

bool WritePng(std::FILE* file, const uint16_t* pixels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  static png_byte row[kScreenWidth * 3];
  // libpng reports errors by longjmp; nothing with a destructor lives in this frame.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y) {
    RgbRow(pixels + y * kScreenWidth, row);
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
