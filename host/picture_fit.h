// Where the 256x240 picture goes in an area of any size: the largest whole factor that fits
// (at least 1), centred; what is left is black.
#pragma once

#include <algorithm>

struct PictureFit {
  int factor;
  int x;
  int y;
  bool operator==(const PictureFit&) const = default;
};

inline PictureFit FitPicture(int width, int height) {
  const int factor = std::max(1, std::min(width / 256, height / 240));
  return {factor, std::max(0, (width - 256 * factor) / 2),
          std::max(0, (height - 240 * factor) / 2)};
}
