#include "effects/CoreImageFilter.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace inkora {

using platform::Image;
using platform::PixelStorage;

namespace {

inline int lum8(const std::uint8_t* p)
{
    // Straight colour luminance in 0 … 255 of a premultiplied pixel.
    const int a = p[3];
    const int l = (54 * p[2] + 183 * p[1] + 19 * p[0]) >> 8; // 0.2125, 0.7154, 0.0721
    return std::min(255, (l * 255 + a / 2) / a);
}

} // namespace

CoreImageAutoEnhanceFilter::Levels CoreImageAutoEnhanceFilter::levelsFor(const Image& image)
{
    const std::shared_ptr<PixelStorage>& px = image.pixels();
    {
        std::lock_guard lock(m_mutex);
        m_cache.erase(std::remove_if(m_cache.begin(), m_cache.end(), [](const Entry& e) { return e.pixels.expired(); }),
                      m_cache.end());
        for (const Entry& e : m_cache)
            if (e.pixels.lock() == px)
                return e.levels;
    }
    Levels levels;
    if (px) {
        const int w = px->width(), h = px->height();
        const std::size_t parts = std::min<std::size_t>(8, std::size_t(std::max(1, h)));
        std::vector<std::array<std::uint64_t, 256>> hist(parts);
        platform::Dispatch::apply(parts, [&](std::size_t i) {
            hist[i].fill(0);
            const int y0 = int(std::size_t(h) * i / parts), y1 = int(std::size_t(h) * (i + 1) / parts);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = px->row(y);
                for (int x = 0; x < w; ++x, s += 4)
                    if (s[3])
                        ++hist[i][lum8(s)];
            }
        });
        std::array<std::uint64_t, 256> all{};
        std::uint64_t total = 0;
        for (const auto& hh : hist)
            for (int v = 0; v < 256; ++v)
                all[v] += hh[v], total += hh[v];
        if (total > 0) {
            const std::uint64_t clip = total / 200; // 0.5 %
            std::uint64_t acc = 0;
            int lo = 0, hi = 255;
            for (lo = 0; lo < 255; ++lo) {
                acc += all[lo];
                if (acc > clip)
                    break;
            }
            acc = 0;
            for (hi = 255; hi > 0; --hi) {
                acc += all[hi];
                if (acc > clip)
                    break;
            }
            if (hi - lo >= 8) {
                levels.low = lo / 255.f;
                levels.high = hi / 255.f;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    ++m_measured;
    if (px) {
        m_cache.push_back({px, levels});
        if (m_cache.size() > 4)
            m_cache.erase(m_cache.begin());
    }
    return levels;
}

platform::ConstImagePtr CoreImageAutoEnhanceFilter::processImage(const platform::ConstImagePtr& image, int)
{
    if (!image || image->isNull())
        return image;
    const Levels lv = levelsFor(*image);
    const PixelStorage& in = *image->pixels();
    std::shared_ptr<PixelStorage> out = PixelStorage::allocate(in.width(), in.height());
    if (!out)
        return nullptr;
    const float scale = 1.f / std::max(1e-6f, lv.high - lv.low);
    const float low = lv.low;
    const int w = in.width(), h = in.height();
    const std::size_t parts = std::min<std::size_t>(8, std::size_t(h));
    platform::Dispatch::apply(parts, [&](std::size_t i) {
        const int y0 = int(std::size_t(h) * i / parts), y1 = int(std::size_t(h) * (i + 1) / parts);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = in.row(y);
            std::uint8_t* d = out->row(y);
            for (int x = 0; x < w; ++x, s += 4, d += 4) {
                const int a8 = s[3];
                if (!a8) {
                    d[0] = d[1] = d[2] = d[3] = 0;
                    continue;
                }
                const float a = a8 / 255.f, k = 1.f / float(a8);
                float c[3];
                for (int j = 0; j < 3; ++j)
                    c[j] = std::clamp((std::min(1.f, s[j] * k) - low) * scale, 0.f, 1.f);
                const float l = 0.0721f * c[0] + 0.7154f * c[1] + 0.2125f * c[2]; // B, G, R
                for (int j = 0; j < 3; ++j) {
                    const float v = std::clamp(l + (c[j] - l) * kSaturationLift, 0.f, 1.f);
                    d[j] = std::uint8_t(v * a * 255.f + 0.5f);
                }
                d[3] = std::uint8_t(a8);
            }
        }
    });
    return Image::create(out, 1.0);
}

} // namespace inkora
