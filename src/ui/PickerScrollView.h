#pragma once
// The base of every picker strip: a scroll area holding a row (or a grid) of
// equally sized cells, each wrapping one content view, with a short coloured
// bar under the chosen cell. A pick is reported through `viewChanged`;
// subclasses decide which cells may be chosen and which choices are reported.
#include "platform/graphics/Color.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/ViewController.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;

namespace inkora {

// The bar under the highlighted cell: a rounded outline in the class-wide
// highlight colour (yellow while none is set), read once when it is made.
class PickerScrollViewBorderView : public QWidget {
    Q_OBJECT
public:
    explicit PickerScrollViewBorderView(QWidget* parent = nullptr);
    QColor borderColor() const { return m_color; }
    static constexpr double kCornerRadius = 2;
    static constexpr double kBorderWidth = 2;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_color;
};

class PickerScrollView : public QScrollArea {
    Q_OBJECT
public:
    // (the strip, the picked content view, whether the pick came from a double tap)
    using ViewChangedBlock = std::function<void(PickerScrollView& strip, QWidget* view, bool doubleTapped)>;
    static constexpr int kNotFound = -1;

    explicit PickerScrollView(QWidget* parent = nullptr);
    PickerScrollView(const QRectF& frame, double pageWidth, double pageHeight, double horizontalPadding,
                     double verticalPadding, QWidget* parent = nullptr);
    ~PickerScrollView() override;

    // rows × pageHeight + 2 × rows × padding
    static double heightForRows(int rows, double pageHeight, double padding);
    // The height the current cells need at a width.
    double heightForWidth(double width) const;
    // Never below 1, so that no layout or height divides by zero.
    int itemsPerRowWithWidth(double width) const;

    // The shared highlight colour for bars made from now on (nullopt: yellow).
    static void setHighlightColor(std::optional<platform::Color> color);
    static std::optional<platform::Color> highlightColor();

    // --- properties ---
    const QList<QWidget*>& pickerViews() const { return m_cells; }
    platform::ViewController* vc() const { return m_vc; }
    void setVc(platform::ViewController* vc) { m_vc = vc; }
    ViewChangedBlock viewChanged() const { return m_viewChanged; }
    void setViewChanged(ViewChangedBlock block) { m_viewChanged = std::move(block); }
    double pageWidth() const { return m_pageWidth; }
    void setPageWidth(double v) { m_pageWidth = v; }
    double pageHeight() const { return m_pageHeight; }
    void setPageHeight(double v) { m_pageHeight = v; }
    double horizontalPadding() const { return m_horizontalPadding; }
    void setHorizontalPadding(double v) { m_horizontalPadding = v; }
    double verticalPadding() const { return m_verticalPadding; }
    void setVerticalPadding(double v) { m_verticalPadding = v; }
    int numberOfRows() const { return m_numberOfRows; }
    void setNumberOfRows(int rows);
    QWidget* highlightedView() const { return m_highlighted; }
    int highlightedViewIndex() const { return m_highlightedIndex; }
    bool doubleTapped() const { return m_doubleTapped; }
    void setHideHighlight(bool hide);
    PickerScrollViewBorderView* borderView() const { return m_border; }

    // The strip's frame (in its parent). Sizes with a zero side stop there;
    // any other lays the cells out, moves the bar and, until the strip is
    // scrolled or tapped, scrolls it the least that shows the highlighted cell.
    void setFrame(const QRectF& frame);
    // Opacity of the strip and its cells.
    void setAlpha(double alpha);
    double alpha() const { return m_alpha; }

    // The content area (the scrolled coordinates cells live in) and its size.
    QWidget* contentView() const { return m_content; }
    QSizeF contentSize() const;
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const;
    void setContentOffset(const QPointF& offset);
    // The visible part of the content, in content coordinates.
    QRectF visibleContentRect() const;

    // --- cells ---
    void addPickableView(QWidget* view);
    void removeAllPickableViews();
    void doLayout();
    // The content view of the cell at the index (clamped as highlightViewAtIndex).
    QWidget* viewAtIndex(int index) const;
    // The index of a cell, or of the cell holding a content view; kNotFound otherwise.
    int indexOfView(const QWidget* view) const;

    // --- highlighting ---
    virtual bool highlightView(QWidget* view, bool force);
    bool highlightView(QWidget* view);
    void highlightViewAtIndex(int index);
    void highlightViewAtIndex(int index, bool force);
    void highlightViewWithTag(int tag);
    void ensureHighlightedViewVisible();

    // Tags of content views and cells (what highlightViewWithTag matches).
    static void setTag(QWidget* view, int tag);
    static int tag(const QWidget* view);

    // The cell under a point of the content area, or null.
    QWidget* hitTest(const QPointF& contentPoint) const;
    // What the strip's taps do, given the location in content coordinates.
    void tapped(const QPointF& contentPoint);
    void doubleTappedAt(const QPointF& contentPoint);

protected:
    // Hooks for subclasses.
    virtual bool canSelectViewAtIndex(int index) const;
    virtual bool canCallbackViewAtIndex(int index) const;
    virtual void didScroll() {}

    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void setUp();
    void frameChanged();
    void applyBorderToView(QWidget* cell);
    void scrollRectToVisible(const QRectF& rect, bool animated);
    QPointF toContent(const QPoint& viewportPoint) const;

    QList<QWidget*> m_cells;
    QPointer<platform::ViewController> m_vc;
    ViewChangedBlock m_viewChanged;
    double m_pageWidth = 0;
    double m_pageHeight = 0;
    double m_horizontalPadding = 0;
    double m_verticalPadding = 0;
    int m_numberOfRows = 1;
    QPointer<QWidget> m_highlighted;
    int m_highlightedIndex = -1;
    bool m_doubleTapped = false;
    bool m_hadFrame = false;
    bool m_keepOpeningOffset = false;
    QSize m_laidOutSize;
    double m_alpha = 1;
    QWidget* m_content = nullptr;
    PickerScrollViewBorderView* m_border = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    platform::Animation::Handle m_barAnimation;
    platform::Animation::Handle m_scrollAnimation;
    bool m_pressIsDouble = false;
    bool m_pressed = false;
};

} // namespace inkora
