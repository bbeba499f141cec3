#pragma once
// The effect strip: a picker strip of effect thumbnails built from the effect table,
// each thumbnail (ImageFilterPickerView) carrying a copy of its record.
#include "effects/ImageFilterInfo.h"
#include "ui/PickerScrollView.h"

#include <QWidget>

namespace inkora {

// One thumbnail, 52 × 76 points: the effect's theme image (52 × 52) over its caption
// in the theme font of 10, in at most two centred lines, cut off at the edge.
class ImageFilterPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWidth = 52;
    static constexpr double kHeight = 76;
    static constexpr double kImageHeight = 52;
    static constexpr double kCaptionFontSize = 10;
    static constexpr double kMinimumCaptionFontSize = 8;

    // initWithInfo:
    explicit ImageFilterPickerView(const ImageFilterInfo& info, QWidget* parent = nullptr);
    const ImageFilterInfo& info() const { return m_info; }
    // The caption's text (the localised caption key).
    QString captionText() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ImageFilterInfo m_info;
    QString m_caption;
    QImage m_thumbnail;
};

class ImageFilterPickerScrollView : public PickerScrollView {
    Q_OBJECT
public:
    static constexpr double kPageWidth = 52;
    static constexpr double kPageHeight = 76;
    static constexpr double kPadding = 4;

    // initWithColorFilter: an empty frame, the page geometry, the offered records.
    explicit ImageFilterPickerScrollView(bool colorFilter, QWidget* parent = nullptr);
    void addFiltersWithColorFilter(bool colorFilter);
    ImageFilterPickerView* filterViewAtIndex(int index) const;
};

} // namespace inkora
