#pragma once
#include <optional>

namespace inkora {

// Tools are known by two numbers. The tool number is what the settings ("CurrentTool"),
// the tool panel, the tool strip and the settings screens use; the canvas index is the
// tool's place in the canvas's tool array and the tool number of the peer protocol.
enum class ToolNumber : int {
    Pen = 0,
    Eraser = 1,
    EyeDropper = 2,
    FloodFill = 3,
    Smudge = 4,
    Blur = 5,
    Scissors = 6,
    SoftBrush = 7,
    CloneStamp = 8,
    Spray = 9,
    Chalk = 10,
    Recolor = 11,
    CalligraphyPen = 12,
};

enum class CanvasToolIndex : int {
    Pen = 0,
    Eraser = 1,
    EyeDropper = 2,
    Fill = 3,
    Spray = 4,
    Chalk = 5,
    Recolor = 6,
    Blur = 7,
    Smudge = 8,
    Scissors = 9,
    CloneStamp = 10,
    SoftBrush = 11,
    CalligraphyPen = 12,
};

constexpr int kToolCount = 13;

// The canvas index of a tool number; nothing for a number outside 0…12 (the current
// tool then stays as it is).
std::optional<int> canvasIndexForToolNumber(int toolNumber);
// The tool number of a canvas index; nothing outside 0…12.
std::optional<int> toolNumberForCanvasIndex(int canvasIndex);

} // namespace inkora
