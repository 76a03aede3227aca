/*
 * Encodes tightly packed RGB rows through libpng's simplified API and reports why opening,
 * encoding or closing failed.
 */
#include "tools/common/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tools {

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = std::strerror(errno);
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGB;
  const bool written =
      png_image_write_to_stdio(&image, file, 0, picture.rgb.data(), 0, nullptr) != 0;
  if (!written) *error = image.message;
  png_image_free(&image);
  // Closing flushes buffered bytes, so a write error may show only here; an earlier encoding
  // message is kept.
  if (std::fclose(file) != 0 && written) {
    *error = std::strerror(errno);
    return false;
  }
  return written;
}

}  // namespace tools
