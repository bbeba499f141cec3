#pragma once
// A photo-like test picture for the effect benchmarks: smooth colour waves with
// dark blocks, opaque, the same bytes for ours and the references.
#include "platform/graphics/Image.h"

#include <cmath>
#include <cstdint>

namespace inkora::bench {

inline platform::ImagePtr syntheticPhoto(int w, int h)
{
    auto px = platform::PixelStorage::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px->row(y) + x * 4;
            const double u = double(x) / w, v = double(y) / h;
            p[2] = std::uint8_t(127 + 120 * std::sin(u * 9 + v * 3));
            p[1] = std::uint8_t(127 + 120 * std::sin(v * 7 + 1));
            p[0] = std::uint8_t(127 + 120 * std::cos((u - v) * 11));
            p[3] = 255;
            if (((x / 64) + (y / 64)) % 5 == 0)
                p[0] = p[1] = p[2] = 30;
        }
    return platform::Image::create(px);
}

} // namespace inkora::bench
