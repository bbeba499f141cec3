#pragma once
// The strip of the thirteen drawing tools along the bottom of the tool panel: one
// 44 × 44 icon per tool, tagged with its tool number, in the strip's own order.
#include "ui/PickerScrollView.h"

#include <array>

namespace inkora {

class ToolPickerScrollView : public PickerScrollView {
    Q_OBJECT
public:
    static constexpr double kCellSize = 44;
    static constexpr double kPadHorizontalPadding = 8;
    static constexpr double kPhoneHorizontalPadding = 6;
    static constexpr double kVerticalPadding = 8;

    struct Entry {
        int toolNumber;
        qint64 themeImage;
    };
    // The cells from left to right.
    static const std::array<Entry, 13>& entries();

    // The smallest gap on either side of an icon before the strip scrolls instead.
    static constexpr double kMinHorizontalPadding = 3;

    explicit ToolPickerScrollView(QWidget* parent = nullptr);

    // The arrow at the right edge telling that more tools lie that way.
    QWidget* moreHint() const { return m_moreHint; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void didScroll() override;

private:
    double m_preferredPadding = kPhoneHorizontalPadding;
    QWidget* m_moreHint = nullptr;
};

} // namespace inkora
