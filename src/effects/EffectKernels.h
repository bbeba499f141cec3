#pragma once
// The CPU kernels of the filter kinds, over premultiplied B, G, R, A pixels. Colour
// maths runs on un-premultiplied values and keeps alpha unless the kind says
// otherwise; rows are split over at most 8 workers.
#include "effects/GpuImageFilter.h"

#include <QString>

namespace inkora::EffectKernels {

// `in` and `out` have the same size and may not be the same storage.
void render(GpuFilterKind kind, const GpuFilterParameters& p, const platform::PixelStorage& in,
            platform::PixelStorage& out);
// The inverted Prewitt edges: m = (1 − |(h, v)|) × strength as an opaque grey.
void prewittInverted(const platform::PixelStorage& in, platform::PixelStorage& out, double strength);
// Every component of `in` (premultiplied, so alpha and colour alike) times opacity
// clamped to 0 … 1, into `out` of the same size (which may be `in` itself).
void multiplyAlpha(const platform::PixelStorage& in, platform::PixelStorage& out, double opacity);
// Storage for a kernel's output, its bytes not yet set (the kernels write them all);
// null for an empty or too large size.
std::shared_ptr<platform::PixelStorage> allocateOutput(int width, int height);

// The lookup picture of a look kind: 512 × 512, an 8 × 8 grid of 64 × 64 tiles; blue
// picks the tile (row-major), red the column and green the row inside it.
QString lookupFileName(GpuFilterKind kind);
// Whether the kind's lookup picture could be read (a missing one renders unchanged).
bool lookupAvailable(GpuFilterKind kind);

} // namespace inkora::EffectKernels
