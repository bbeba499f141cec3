/*
 * Builds a strip of tagged tool icons and fits their gaps to the width at hand. Each resize picks
 * a padding, lets the base class lay out the icons and then refreshes the arrow, which each scroll
 * refreshes too. The padding chosen at construction is kept as the upper limit, so a strip that
 * was narrowed can widen its gaps again.
 */
#include "tools/ToolPickerScrollView.h"

#include "settings/Theme.h"
#include "base/DeviceHardware.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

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
        // A tool whose image can't be loaded still gets its tagged, pickable cell, only without a
        // picture.
        if (const platform::ImagePtr image = GetThemeImage(e.themeImage); image && !image->isNull())
            icon->setPixmap(QPixmap::fromImage(image->uprightQImage()));
        setTag(icon, e.toolNumber);
        addPickableView(icon);
    }
    m_preferredPadding = horizontalPadding();
    auto* hint = new QLabel(QStringLiteral("\u203A"), this);
    hint->setObjectName(QStringLiteral("toolStripMore"));
    hint->setAlignment(Qt::AlignCenter);
    // Clicks on the arrow fall through to the icon beneath it.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 255, 255, 200); color: #555;"
                                       " font-size: 22px; font-weight: bold; }"));
    hint->hide();
    m_moreHint = hint;
}

void ToolPickerScrollView::resizeEvent(QResizeEvent* e)
{
    // All the tools in a row when the gaps between them can shrink enough; else the
    // strip scrolls at its usual gaps and the arrow says so.
    const double fitting = std::floor((width() / double(entries().size()) - kCellSize) / 2 * 4) / 4;
    // The gap is rounded down to a quarter pixel so that the row never exceeds the width. At width
    // 700, 700 / 13 - 44 is about 9.85, half of that 4.92, which gives 4.75. At 600 the result is
    // 1, below the minimum of 3, so the usual gap returns and the strip scrolls.
    const double padding = fitting >= kMinHorizontalPadding ? std::min(fitting, m_preferredPadding)
                                                            : m_preferredPadding;
    // Compared before the setter runs, since afterwards the two would be equal.
    const bool changed = padding != horizontalPadding();
    setHorizontalPadding(padding);
    PickerScrollView::resizeEvent(e);
    if (changed)
        doLayout();
    didScroll();
}

void ToolPickerScrollView::didScroll()
{
    PickerScrollView::didScroll();
    // The arrow is created last in the constructor and is null until then.
    if (!m_moreHint)
        return;
    // One pixel of slack keeps rounding from showing the arrow at the very end.
    const bool more = contentOffset().x() + width() < contentSize().width() - 1;
    m_moreHint->setGeometry(width() - 18, 0, 18, height());
    m_moreHint->setVisible(more);
    if (more)
        m_moreHint->raise();
}

} // namespace inkora
