#pragma once
// libvips started for a benchmark, views of bytes the benchmarks already hold (no
// copy), and the sRGB marking composite2 needs to know the colour space.
#include <vips/vips.h>

#include <cstddef>
#include <cstdint>

namespace inkora::bench {

// Starts libvips for a benchmark: `threads` worker threads, and no operation cache, so
// that every round does its work anew. False when it did not start.
inline bool startVips(const char* program, int threads)
{
    if (VIPS_INIT(program))
        return false;
    vips_concurrency_set(threads);
    vips_cache_set_max(0);
    return true;
}

inline VipsImage* vipsWrap(const std::uint8_t* bytes, int w, int h, int bands)
{
    return vips_image_new_from_memory(bytes, std::size_t(w) * std::size_t(h) * std::size_t(bands), w, h, bands,
                                      VIPS_FORMAT_UCHAR);
}

// The image marked as sRGB; the input is let go.
inline VipsImage* vipsAsSrgb(VipsImage* in)
{
    VipsImage* out = nullptr;
    vips_copy(in, &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    g_object_unref(in);
    return out;
}

} // namespace inkora::bench
