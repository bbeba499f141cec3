/*
 * Builds the strip of effect thumbnails and paints each of them. The strip's constructor takes the
 * offered records from the effect table and wraps each in a thumbnail widget. The widget copies
 * its record and looks up caption and picture once, so these stay as they were at construction.
 * Painting asks the theme for font and colours each time and lays the caption out afresh.
 */
#include "effects/ImageFilterPickerScrollView.h"

#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "ui/Helpers.h"

#include <QPainter>
#include <QTextLayout>

namespace inkora {

ImageFilterPickerView::ImageFilterPickerView(const ImageFilterInfo& info, QWidget* parent)
    : QWidget(parent), m_info(info)
{
    resize(int(kWidth), int(kHeight));
    if (m_info.caption)
        m_caption = platform::localized(QString::fromUtf8(m_info.caption));
    // Either a null pointer or a null image leaves the thumbnail null, and paintEvent then draws a
    // grey box in its place.
    if (const platform::ImagePtr image = GetThemeImage(m_info.imageName))
        if (!image->isNull())
            m_thumbnail = image->uprightQImage();
}

void ImageFilterPickerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF imageRect(0, 0, width(), kImageHeight);
    if (!m_thumbnail.isNull())
        p.drawImage(imageRect, m_thumbnail);
    else
        p.fillRect(imageRect.adjusted(4, 4, -4, -4), QColor(128, 128, 128, 120));

    // The caption: two lines at most, centred, wrapped between words. A word wider
    // than the label makes the type smaller (down to 8) rather than being broken.
    const QRectF label(0, kImageHeight, width(), kHeight - kImageHeight);
    // The sizes tried are 10, 9 and 8. At 8 the first condition fails (7 < 8) and the loop ends
    // without measuring, so a word still too wide at 8 is broken by the wrap mode set below.
    double points = kCaptionFontSize;
    while (points - 1 >= kMinimumCaptionFontSize &&
           !StringHelpers::wordsFitWidth(m_caption, GetThemeFontOfSize(points), label.width()))
        points -= 1;
    const QFont font = GetThemeFontOfSize(points);
    const QColor color = GetThemeLabelColor().value_or(platform::Color::blackColor()).toQColor();
    const std::optional<platform::Color> shadow = GetThemeLabelShadowColor();
    QTextLayout layout(m_caption, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    // Text that does not fit into two lines gets no line here and is therefore never drawn.
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(label.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Centres the lines in the 24 points under the picture: 12 points of text start at 52 + 6 =
    // 58. Taller text starts at the label's top, and the clip cuts it off at the bottom.
    const double top = label.top() + std::max(0.0, (label.height() - y) / 2);
    p.setClipRect(label);
    p.setFont(font);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Trimming drops the space left at a wrap, which would push the centred line sideways.
        const QString text = m_caption.mid(line.textStart(), line.textLength()).trimmed();
        const QRectF r(label.left(), top + line.y(), label.width(), line.height());
        if (shadow) {
            p.setPen(shadow->toQColor());
            p.drawText(r.translated(0, 1), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        p.setPen(color);
        p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
    }
}

ImageFilterPickerScrollView::ImageFilterPickerScrollView(bool colorFilter, QWidget* parent)
    : PickerScrollView(QRectF(), kPageWidth, kPageHeight, kPadding, kPadding, parent)
{
    addFiltersWithColorFilter(colorFilter);
}

void ImageFilterPickerScrollView::addFiltersWithColorFilter(bool colorFilter)
{
    for (const ImageFilterInfo& info : ImageFilterInfo::filtersForStrip(colorFilter))
        addPickableView(new ImageFilterPickerView(info));
}

ImageFilterPickerView* ImageFilterPickerScrollView::filterViewAtIndex(int index) const
{
    // The cast gives nullptr for a null view as well as for a view of another class, so callers
    // must test the result.
    return qobject_cast<ImageFilterPickerView*>(viewAtIndex(index));
}

} // namespace inkora
