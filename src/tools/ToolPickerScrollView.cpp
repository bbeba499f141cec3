#include "tools/ToolPickerScrollView.h"

#include "settings/Theme.h"
#include "ui/DeviceHardware.h"

#include <QLabel>

namespace inkora {

const std::array<ToolPickerScrollView::Entry, 13>& ToolPickerScrollView::entries()
{
    static const std::array<Entry, 13> list = {{
        {0, 1},    // pen: brush
        {1, 2},    // eraser
        {2, 6},    // eye dropper: dropper
        {3, 3},    // flood fill: bucket
        {12, 150}, // calligraphy pen
        {9, 64},   // spray
        {11, 72},  // recolour
        {10, 70},  // chalk
        {4, 4},    // smudge
        {5, 5},    // blur
        {6, 54},   // scissors
        {8, 66},   // clone stamp
        {7, 62},   // soft brush
    }};
    return list;
}

ToolPickerScrollView::ToolPickerScrollView(QWidget* parent)
    : PickerScrollView(QRectF(), kCellSize, kCellSize,
                       DeviceHardware::isIPad() ? kPadHorizontalPadding : kPhoneHorizontalPadding, kVerticalPadding,
                       parent)
{
    for (const Entry& e : entries()) {
        auto* icon = new QLabel;
        icon->resize(int(kCellSize), int(kCellSize));
        icon->setAlignment(Qt::AlignCenter);
        icon->setScaledContents(true);
        icon->setObjectName(QStringLiteral("tool%1").arg(e.toolNumber));
        if (const platform::ImagePtr image = GetThemeImage(e.themeImage); image && !image->isNull())
            icon->setPixmap(QPixmap::fromImage(image->uprightQImage()));
        setTag(icon, e.toolNumber);
        addPickableView(icon);
    }
}

} // namespace inkora
