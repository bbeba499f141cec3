/*
 * Translates between tool numbers and canvas indices through one array, read directly in one
 * direction and searched in the other.
 */
#include "tools/ToolNumbering.h"

namespace inkora {

namespace {
// Indexed by tool number.
constexpr int kCanvasIndexOfTool[kToolCount] = {0, 1, 2, 3, 8, 7, 9, 11, 10, 4, 5, 6, 12};
} // namespace

std::optional<int> canvasIndexForToolNumber(int toolNumber)
{
    if (toolNumber < 0 || toolNumber >= kToolCount)
        return std::nullopt;
    return kCanvasIndexOfTool[toolNumber];
}

std::optional<int> toolNumberForCanvasIndex(int canvasIndex)
{
    if (canvasIndex < 0 || canvasIndex >= kToolCount)
        return std::nullopt;
    // Canvas index 8 is found at t = 4, so it gives tool number 4.
    for (int t = 0; t < kToolCount; ++t)
        if (kCanvasIndexOfTool[t] == canvasIndex)
            return t;
    return std::nullopt;
}

} // namespace inkora
