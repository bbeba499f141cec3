#pragma once
// What the source files of MutableUIImage share (not for use elsewhere).
#include <cstddef>
#include <functional>

namespace inkora::mutable_image_internal {

// Runs fn(first, count) for each part of `rows` (split as MutableUIImage::splitRows
// does over the workers), in parallel when there is more than one part and the work
// (in any unit) reaches `minWork`.
void forEachPart(int rows, std::size_t work, std::size_t minWork, const std::function<void(int, int)>& fn);

} // namespace inkora::mutable_image_internal
