#pragma once
// What the source files of MutableUIImage share (not for use elsewhere).
#include <cstddef>
#include <functional>

namespace inkora::mutable_image_internal {

// Runs fn(first, count) for each part of `rows` (split as MutableUIImage::splitRows
// does over the workers), in parallel when there is more than one part and the work
// (in any unit) reaches `minWork`.
void forEachPart(int rows, std::size_t work, std::size_t minWork, const std::function<void(int, int)>& fn);

// The first count up to `maxCount` for which the blur's vector rounding of S ÷ count
// (each kind it uses at that count) differs from round(S ÷ count) for some sum
// S ≤ 255 · count; 0 when none does.
int firstInexactBlurMean(int maxCount);

} // namespace inkora::mutable_image_internal
