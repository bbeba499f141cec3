#pragma once
// The paged, sideways-scrolling swatch grid of the full picker (standard, hue,
// Recent and Favorites colours) and its cell.
#include "color/VMColorPickerColor.h"
#include "color/VMColorPickerColorView.h"
#include "color/VMColorPickerHorizontalCollectionViewLayout.h"
#include "platform/uikit/ButtonDelayingUIScrollView.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace inkora {

namespace platform {
class LongPressGestureRecognizer;
}

class VMColorPickerGridViewCell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr const char* kReuseIdentifier = "VMColorPickerGridViewCell";
    explicit VMColorPickerGridViewCell(QWidget* parent = nullptr);
    VMColorPickerColorView* colorView() const { return m_colorView; }
    void setColor(const VMColorPickerColor::Ptr& color) { m_colorView->setColor(color); }
    void prepareForReuse() { m_colorView->setColor(nullptr); }
    int item() const { return m_item; }

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent*) override;

private:
    friend class VMColorPickerGridView;
    VMColorPickerColorView* m_colorView;
    int m_item = -1;
};

class VMColorPickerGridView : public QWidget {
    Q_OBJECT
public:
    using ColorList = std::vector<VMColorPickerColor::Ptr>;
    using ContentMode = VMColorPickerHorizontalCollectionViewLayout::ContentMode;

    explicit VMColorPickerGridView(QWidget* parent = nullptr);
    ~VMColorPickerGridView() override;

    // Keeps the list it is given (the store's own list for Recent and Favorites,
    // so the store's changes are what it shows). Marks the first entry equal to a
    // plain highlight colour and scrolls to its page on the next turn.
    void setColors(std::shared_ptr<ColorList> colors);
    void setColors(const ColorList& colors) { setColors(std::make_shared<ColorList>(colors)); }
    const ColorList& colors() const;
    std::shared_ptr<ColorList> colorList() const { return m_colors; }
    // Shows the list again (after the store changed it).
    void updateColorsFromList() { reloadData(); }
    void reloadData();

    VMColorPickerColor::Ptr highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const VMColorPickerColor::Ptr& c) { m_highlightColor = c; }
    int page() const { return m_page; }

    std::function<void(const VMColorPickerColor::Ptr&)> colorSelectedBlock;
    std::function<void(VMColorPickerColorView*, int item)> colorLongPressBlock;
    std::function<void()> scrolledBlock;

    ContentMode contentMode() const { return m_layout.contentMode(); }
    void setContentMode(ContentMode mode);
    VMColorPickerHorizontalCollectionViewLayout& vmCollectionViewLayout() { return m_layout; }
    // Lets the layout compute its pages for the grid's present size.
    void prepareLayout();

    ButtonDelayingUIScrollView* scrollView() const { return m_scroll; }
    QPointF contentOffset() const { return m_scroll->contentOffset(); }
    void setContentOffset(const QPointF& offset, bool animated = false);
    QSizeF contentSize() const { return m_scroll->contentSize(); }
    void scrollRectToVisible(const QRectF& rect, bool animated);
    // The cell shown for an item (nullptr when none).
    VMColorPickerGridViewCell* cellForItem(int item) const;
    int itemAtPoint(const QPointF& pointInGrid) const;

    // What a tap and a long press on an item do.
    void didSelectItem(int item);
    void longPressedAt(const QPointF& pointInGrid);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCells();
    void scrolled();

    VMColorPickerHorizontalCollectionViewLayout m_layout;
    ButtonDelayingUIScrollView* m_scroll;
    std::shared_ptr<ColorList> m_colors;
    VMColorPickerColor::Ptr m_highlightColor;
    QList<VMColorPickerGridViewCell*> m_cells;
    int m_page = 0;
    platform::LongPressGestureRecognizer* m_longPress = nullptr;
};

} // namespace inkora
