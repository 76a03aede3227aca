// Writes a picture as a PNG file (libpng).
#pragma once

#include <string>

#include "tools/common/picture.h"

namespace tools {

// false with the reason in `error` when the file cannot be written.
bool WritePng(const std::string& path, const Picture& picture, std::string* error);

}  // namespace tools
