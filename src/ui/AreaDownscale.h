#pragma once
// Shrinking a picture by averaging the source area under each new pixel.
#include "platform/graphics/Image.h"

namespace inkora {

// The stored pixels of `image` (orientation ignored) shrunk to width × height: each
// new pixel is the area-weighted mean of the premultiplied source pixels it covers.
// Only for shrinking: nullptr unless 1 <= width <= the image's pixel width and the
// same for the height. With `mirrorDown` the rows come out bottom row first. Scale 1,
// orientation up.
platform::ImagePtr areaDownscaledImage(const platform::Image& image, int width, int height, bool mirrorDown = false);

} // namespace inkora
