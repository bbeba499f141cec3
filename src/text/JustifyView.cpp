/*
 * Draws one alignment picture per page and fills a picker with three of them, each page carrying
 * its alignment value and index.
 */
#include "text/JustifyView.h"

#include "settings/Theme.h"

#include <QPainter>

namespace inkora {

JustifyView::JustifyView(platform::ImagePtr image, std::int64_t textAlignment, int index, double width, double height,
                         QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_textAlignment(textAlignment), m_index(index)
{
    // Fractions are dropped: a width of 47.5 becomes 47.
    resize(int(width), int(height));
}

void JustifyView::paintEvent(QPaintEvent*)
{
    // Without an image the page stays blank but keeps its place in the picker.
    if (!m_image || m_image->isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(rect()), m_image->uprightQImage());
}

FontJustifyPickerScrollView::FontJustifyPickerScrollView(const QRectF& frame, double pageWidth, double pageHeight,
                                                         double horizontalPadding, double verticalPadding,
                                                         QWidget* parent)
    : PickerScrollView(frame, pageWidth, pageHeight, horizontalPadding, verticalPadding, parent)
{
    // Each picture is tied to its alignment value here, and doLayout() runs once after the last
    // page is added.
    addJustifyWithImage(GetThemeImage(38), 0);
    addJustifyWithImage(GetThemeImage(39), 1);
    addJustifyWithImage(GetThemeImage(40), 2);
    doLayout();
}

JustifyView* FontJustifyPickerScrollView::addJustifyWithImage(platform::ImagePtr image, std::int64_t textAlignment)
{
    // m_count++ gives pages their index in the order of the calls.
    auto* v = new JustifyView(std::move(image), textAlignment, m_count++, pageWidth(), pageHeight());
    addPickableView(v);
    return v;
}

} // namespace inkora
