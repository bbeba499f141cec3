#pragma once
// The thirteen drawing tools, one row per tool number. The tool number is what the
// settings ("CurrentTool"), the tool panel, the tool strip and the settings screens
// use; the canvas index is the tool's place in the canvas's tool array and the tool
// number of the peer protocol. Every place that tells the tools apart reads this
// table: the canvas makes its tools with the rows' factories, the current-tool
// button shows the rows' icons and colours, the canvas helper copies the settings
// into the tools with the rows' copy functions.
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>

namespace inkora {

class BaseDrawTool;
class DrawToolDelegate;
class SelectedColor;
class UserSettings;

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

constexpr int kToolCount = 13;

struct ToolRow {
    ToolNumber number;
    // The place in the canvas's tool array.
    int canvasIndex;
    // Makes the tool for a canvas.
    std::shared_ptr<BaseDrawTool> (*create)(DrawToolDelegate* delegate);
    // The theme image of the current-tool button.
    qint64 iconImageId;
    // The setting that holds the colour the tool paints with; none for tools
    // without a colour of their own.
    const SelectedColor& (UserSettings::*color)() const;
    // Whether a look-up of the colour in the colour strip skips its transparent
    // entry (only the fill may pick the transparent swatch).
    bool skipTransparency;
    // Copies the tool's settings (colour, width, opacity and the tool's own) into it.
    void (*copySettings)(BaseDrawTool& tool, const UserSettings& settings);
};

// The rows in tool-number order.
const std::array<ToolRow, kToolCount>& toolTable();
const ToolRow& toolRow(ToolNumber number);
// The row of a tool number; none outside 0…12.
const ToolRow* toolRowForNumber(qint64 toolNumber);

// The canvas index of a tool number; nothing for a number outside 0…12 (the current
// tool then stays as it is).
std::optional<int> canvasIndexForToolNumber(int toolNumber);
// The tool number of a canvas index; nothing outside 0…12.
std::optional<int> toolNumberForCanvasIndex(int canvasIndex);

} // namespace inkora
