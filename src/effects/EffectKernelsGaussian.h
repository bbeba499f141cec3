#pragma once
// The positional Gaussian blur kernel, kept apart from the other kinds' kernels.
#include "effects/GpuImageFilter.h"

namespace inkora::EffectKernels {

// Which row loops the blur runs: the fastest the processor has, or the portable
// ones (the same integer arithmetic, so the same bytes).
enum class BlurRows { Fastest, Portable };

// 9 taps `blurSize` texels apart (sampled bilinearly, edges clamped), across then
// down, over premultiplied values, inside the circle of `blurRadius` around
// `center`; outside it the picture stays. `in` and `out` have the same size and
// may not be the same storage.
void gaussianPosition(const GpuFilterParameters& p, const platform::PixelStorage& in, platform::PixelStorage& out,
                      BlurRows rows = BlurRows::Fastest);

} // namespace inkora::EffectKernels
