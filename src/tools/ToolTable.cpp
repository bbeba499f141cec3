/*
 * Ties each tool number to its canvas index, factory, icon, colour setting and settings copier in
 * one constant table. The copy functions above it move stored settings into a tool, some directly
 * and some through the shared update code. The look-ups below it read rows by position or search
 * them by canvas index. A compile-time check guards the row order and the uniqueness of the canvas
 * indices, on which those look-ups rely.
 */
#include "tools/ToolTable.h"

#include "color/ColorPickerScrollView.h"
#include "base/SelectedColor.h"
#include "settings/UserSettings.h"
#include "tools/BaseDrawTool.h"
#include "tools/BlurDrawTool.h"
#include "tools/CalligraphyStrokeDrawTool.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/EraserDrawTool.h"
#include "tools/EyeDropperDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/PenDrawTool.h"
#include "tools/RecolorDrawTool.h"
#include "tools/ScissorsDrawTool.h"
#include "tools/SmudgeDrawTool.h"
#include "tools/SoftDrawTool.h"
#include "tools/SprayDrawTool.h"
#include "tools/ToolSettingsUpdate.h"

namespace inkora {

namespace {

// Gives the creation of each tool class the same plain function signature, so that its address can
// be stored in ToolRow::create.
template <class T>
std::shared_ptr<BaseDrawTool> make(DrawToolDelegate* delegate)
{
    return BaseDrawTool::create<T>(delegate);
}

// Theme image ids of the current-tool button's icons.
enum : qint64 {
    kThemeImageBrushSmall = 7,
    kThemeImageEraserSmall = 8,
    kThemeImageBucketSmall = 9,
    kThemeImageSmudgeSmall = 10,
    kThemeImageBlurSmall = 11,
    kThemeImageDropperSmall = 12,
    kThemeImageScissorsSmall = 55,
    kThemeImageSoftSmall = 63,
    kThemeImageSpraySmall = 65,
    kThemeImageCloneStampSmall = 67,
    kThemeImageChalkSmall = 71,
    kThemeImageRecolorSmall = 73,
    kThemeImageCalligraphyPenSmall = 151,
};

platform::Color colorOf(const SelectedColor& c)
{
    // A choice that holds no RGB colour gives black.
    return c.rgbColor() ? *c.rgbColor() : platform::Color::blackColor();
}

// --- the settings copies ---

// The drawing colour of a stored choice (the colour strip's look-up: a texture or
// image colour becomes a pattern) and the size of that pattern.
platform::Color drawingColor(const SelectedColor& c, bool skipTransparency, QSizeF* size = nullptr)
{
    return ColorPickerScrollView::getSelectedColor(c, skipTransparency, size);
}

// Spray and chalk: the opacity reaches them through the colour's alpha (always).
void copySprayLike(BaseDrawTool& tool, const SelectedColor& color, double opacity, double width,
                   const SelectedColor& tint)
{
    QSizeF size;
    tool.setColor(drawingColor(color, true, &size));
    // The colour is read back from the tool so that only its alpha changes. Unlike copyFill(),
    // there is no exception for an alpha of 0: with an opacity of 0.5 such a colour ends at 0.5.
    tool.setColor(tool.color().withAlphaComponent(opacity));
    tool.setColorSize(size);
    tool.setColorImage(color.imageFromFileName());
    tool.setWidth(width);
    tool.setTintColor(tint.rgbColor());
}

// The pen, the calligraphy pen and the eraser take their settings the way their
// settings screens apply them.
void copyPen(BaseDrawTool& t, const UserSettings& s)
{
    // This route replaces non-finite numbers and out-of-range blend modes before they reach the
    // tool.
    BrushSettingsToolUpdate::updateStrokeDrawTool(t, s);
}

void copyCalligraphyPen(BaseDrawTool& t, const UserSettings& s)
{
    BrushSettingsToolUpdate::updateCalligraphyDrawTool(t, s);
}

void copyEraser(BaseDrawTool& t, const UserSettings& s)
{
    EraserSettingsToolUpdate::updateEraserDrawTool(t, s);
}

// Stands in the table for tools with nothing to copy, so callers can call copySettings without a
// null test.
void copyNothing(BaseDrawTool&, const UserSettings&) {}

// The transparent swatch is allowed and keeps its alpha of 0.
void copyFill(BaseDrawTool& t, const UserSettings& s)
{
    QSizeF size;
    t.setColor(drawingColor(s.fillColor(), false, &size));
    // Without this test the transparent swatch would take on the fill opacity, and at an opacity
    // of 1 it would paint solidly.
    if (t.color().alpha() != 0)
        t.setColor(t.color().withAlphaComponent(s.fillOpacity()));
    t.setColorSize(size);
    t.setColorImage(s.fillColor().imageFromFileName());
    t.setFillTolerance(s.fillTolerance());
    t.setColorReplace(s.fillColorReplace());
    t.setTintColor(s.fillTintColor().rgbColor());
    t.setBlendMode(int(s.fillBlendMode()));
}

void copySmudge(BaseDrawTool& t, const UserSettings& s)
{
    t.setWidth(s.smudgeWidth());
    t.setSoftness(s.smudgeSoftness());
}

void copyBlur(BaseDrawTool& t, const UserSettings& s)
{
    t.setWidth(s.blurWidth());
    t.setBlurIntensity(s.blurIntensity());
}

void copySoftBrush(BaseDrawTool& t, const UserSettings& s)
{
    // The opacity is handed over separately below, so the colour keeps the alpha it was looked up
    // with.
    t.setColor(drawingColor(s.softColor(), true));
    t.setColorImage(s.softColor().imageFromFileName());
    t.setWidth(s.softWidth());
    t.setSoftness(s.softSoftness());
    t.setOpacity(s.softOpacity());
}

void copyCloneStamp(BaseDrawTool& t, const UserSettings& s)
{
    // No colour is copied here, which agrees with the null colour entry in this tool's row.
    t.setWidth(s.cloneStampWidth());
    t.setSoftness(s.cloneStampSoftness());
    t.setOpacity(s.cloneStampOpacity());
    t.setCloneStampMode(int(s.cloneStampToolMode()));
}

void copySpray(BaseDrawTool& t, const UserSettings& s)
{
    copySprayLike(t, s.sprayColor(), s.sprayOpacity(), s.sprayWidth(), s.sprayTintColor());
}

void copyChalk(BaseDrawTool& t, const UserSettings& s)
{
    copySprayLike(t, s.chalkColor(), s.chalkOpacity(), s.chalkWidth(), s.chalkTintColor());
    // Chalk receives its opacity twice: in the colour's alpha through copySprayLike() and here as
    // the tool's own value. Spray receives only the alpha.
    t.setOpacity(s.chalkOpacity());
}

void copyRecolor(BaseDrawTool& t, const UserSettings& s)
{
    // Uses the plain RGB value and not the strip's look-up, so a texture or image choice never
    // arrives here as a pattern.
    t.setColor(colorOf(s.recolorColor()));
    t.setWidth(s.recolorWidth());
    t.setRecolorTolerance(s.recolorToolTolerance());
}

using S = UserSettings;
using N = ToolNumber;

// A row's position must equal its tool number, because toolRow() indexes without searching; the
// canvas index follows its own order, so Smudge is row 4 but canvas index 8. The eye dropper names
// the brush colour although it copies no settings. The skip value of the fill row has to agree
// with the false that copyFill() passes to its own look-up.
constexpr std::array<ToolRow, kToolCount> kTable{{
    // number             canvas  factory                            icon                            colour             skip   settings
    {N::Pen,              0,  &make<PenDrawTool>,               kThemeImageBrushSmall,          &S::brushColor,       true,  &copyPen},
    {N::Eraser,           1,  &make<EraserDrawTool>,            kThemeImageEraserSmall,         nullptr,              true,  &copyEraser},
    {N::EyeDropper,       2,  &make<EyeDropperDrawTool>,        kThemeImageDropperSmall,        &S::brushColor,       true,  &copyNothing},
    {N::FloodFill,        3,  &make<FillDrawTool>,              kThemeImageBucketSmall,         &S::fillColor,        false, &copyFill},
    {N::Smudge,           8,  &make<SmudgeDrawTool>,            kThemeImageSmudgeSmall,         nullptr,              true,  &copySmudge},
    {N::Blur,             7,  &make<BlurDrawTool>,              kThemeImageBlurSmall,           nullptr,              true,  &copyBlur},
    {N::Scissors,         9,  &make<ScissorsDrawTool>,          kThemeImageScissorsSmall,       nullptr,              true,  &copyNothing},
    {N::SoftBrush,        11, &make<SoftDrawTool>,              kThemeImageSoftSmall,           &S::softColor,        true,  &copySoftBrush},
    {N::CloneStamp,       10, &make<CloneStampDrawTool>,        kThemeImageCloneStampSmall,     nullptr,              true,  &copyCloneStamp},
    {N::Spray,            4,  &make<SprayDrawTool>,             kThemeImageSpraySmall,          &S::sprayColor,       true,  &copySpray},
    {N::Chalk,            5,  &make<ChalkDrawTool>,             kThemeImageChalkSmall,          &S::chalkColor,       true,  &copyChalk},
    {N::Recolor,          6,  &make<RecolorDrawTool>,           kThemeImageRecolorSmall,        &S::recolorColor,     true,  &copyRecolor},
    {N::CalligraphyPen,   12, &make<CalligraphyStrokeDrawTool>, kThemeImageCalligraphyPenSmall, &S::calligraphyColor, true,  &copyCalligraphyPen},
}};

// Every row sits at its own number, and every canvas index is used once.
constexpr bool rowsInOrder(const std::array<ToolRow, kToolCount>& table)
{
    // One bit per canvas index that has been met.
    int seen = 0;
    for (int i = 0; i < kToolCount; ++i) {
        // The range test also protects the shift below, which needs a count that is not negative
        // and fits in an int.
        if (int(table[i].number) != i || table[i].canvasIndex < 0 || table[i].canvasIndex >= kToolCount)
            return false;
        seen |= 1 << table[i].canvasIndex;
    }
    // All 13 bits set make 8191. If two rows shared index 8 and none had 10, bit 10 would be
    // missing and the sum would be 7167, so a duplicate always shows up as a gap.
    return seen == (1 << kToolCount) - 1;
}
// A misplaced row or a repeated canvas index stops the build instead of selecting the wrong tool
// at run time.
static_assert(rowsInOrder(kTable), "one row per tool number, one tool per canvas index");

} // namespace

const std::array<ToolRow, kToolCount>& toolTable()
{
    return kTable;
}

const ToolRow& toolRow(ToolNumber number)
{
    // The argument must be one of the enumerators, since the index isn't checked; for a raw number
    // use toolRowForNumber().
    return kTable[std::size_t(number)];
}

const ToolRow* toolRowForNumber(qint64 toolNumber)
{
    // The comparison uses the full 64 bits, so a stored 4294967296 gives null and isn't cut down
    // to row 0.
    if (toolNumber < 0 || toolNumber >= kToolCount)
        return nullptr;
    // Points into the constant table, so the caller doesn't own the row and it stays valid for the
    // whole run.
    return &kTable[std::size_t(toolNumber)];
}

std::optional<int> canvasIndexForToolNumber(int toolNumber)
{
    if (const ToolRow* row = toolRowForNumber(toolNumber))
        return row->canvasIndex;
    return std::nullopt;
}

std::optional<int> toolNumberForCanvasIndex(int canvasIndex)
{
    // At most one row can match, as the compile-time check ensures. Canvas index 4 is found in the
    // Spray row and gives 9; a negative index or one above 12 matches nothing and needs no range
    // test.
    for (const ToolRow& row : kTable)
        if (row.canvasIndex == canvasIndex)
            return int(row.number);
    return std::nullopt;
}

} // namespace inkora
