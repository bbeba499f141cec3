#pragma once
// JustifyView: one item of the alignment strip: its picture, the text alignment it
// stands for (0 left, 1 centre, 2 right) and its place in the strip.
// FontJustifyPickerScrollView: the strip of the three items, left, centre, right.
#include "platform/graphics/Image.h"
#include "ui/PickerScrollView.h"

#include <QWidget>

#include <cstdint>

namespace inkora {

class JustifyView : public QWidget {
    Q_OBJECT
public:
    JustifyView(platform::ImagePtr image, std::int64_t textAlignment, int index, double width, double height,
                QWidget* parent = nullptr);
    std::int64_t textAlignment() const { return m_textAlignment; }
    int index() const { return m_index; }
    platform::ImagePtr image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    platform::ImagePtr m_image;
    std::int64_t m_textAlignment;
    int m_index;
};

class FontJustifyPickerScrollView : public PickerScrollView {
    Q_OBJECT
public:
    FontJustifyPickerScrollView(const QRectF& frame, double pageWidth, double pageHeight, double horizontalPadding,
                                double verticalPadding, QWidget* parent = nullptr);
    JustifyView* addJustifyWithImage(platform::ImagePtr image, std::int64_t textAlignment);

private:
    int m_count = 0;
};

} // namespace inkora
