#pragma once
// A grid of captioned cells that pages sideways, with a page indicator below it.
// A delegate supplies the cells and the metrics; taps on a cell's picture and
// long presses on a cell are reported through two blocks.
#include "platform/uikit/Animation.h"

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

#include <functional>

#ifndef INKORA_EXTENSION

namespace inkora {

class PagingGridView;

// What the delegate supplies for one item: the picture area, its caption, any
// object the screen attaches, and the tag that identifies the item.
class PagingGridViewContentView : public QWidget {
    Q_OBJECT
public:
    explicit PagingGridViewContentView(QWidget* parent = nullptr);
    QString caption() const { return m_caption; }
    void setCaption(const QString& caption) { m_caption = caption; }
    QVariant userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariant& info) { m_userInfo = info; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

private:
    QString m_caption;
    QVariant m_userInfo;
    int m_tag = 0;
};

// The button laid over a cell's picture: invisible, with a soft glow while held.
class GridCellButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GridCellButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// One cell: the delegate's content view, the caption below it and the button
// over the content area.
class PagingGridViewView : public QWidget {
    Q_OBJECT
public:
    explicit PagingGridViewView(QWidget* parent = nullptr);
    PagingGridViewContentView* contentView() const { return m_contentView; }
    QLabel* label() const { return m_label; }
    GridCellButton* clicker() const { return m_clicker; }
    int tag() const { return m_tag; }

private:
    friend class PagingGridView;
    QPointer<PagingGridViewContentView> m_contentView;
    QPointer<QLabel> m_label;
    QPointer<GridCellButton> m_clicker;
    int m_tag = 0;
};

// A horizontally paging scroll view. Presses on its cells' buttons highlight at
// once; a drag that starts on a button cancels the press and scrolls the page.
class ButtonDelayingUIScrollView : public QWidget {
    Q_OBJECT
public:
    explicit ButtonDelayingUIScrollView(QWidget* parent = nullptr);

    // Holds the cells; moved to show the content offset.
    QWidget* contentWidget() const { return m_content; }
    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF& size);
    QPointF contentOffset() const { return m_offset; }
    void setContentOffset(const QPointF& offset, bool animated = false);
    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool on) { m_paging = on; }

    // Follow presses on this widget tree (a cell) for dragging.
    void watch(QWidget* tree);
    // The press in progress was taken over (a drag or a long press): the
    // button under it is released without a click.
    void cancelPress();

    // Called when a scroll comes to rest on a page.
    std::function<void()> didEndDecelerating;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyOffset();
    void beginDrag(const QPointF& globalPos);
    void dragTo(const QPointF& globalPos);
    void endDrag(const QPointF& globalPos);
    void settle(double targetX);
    double maxOffsetX() const;

    QWidget* m_content;
    QSizeF m_contentSize;
    QPointF m_offset;
    bool m_paging = true;
    platform::Animation::Handle m_animation;
    // the press being followed
    bool m_pressed = false;
    bool m_dragging = false;
    QPointer<QWidget> m_pressTarget;
    QPointF m_pressGlobal;
    double m_pressOffsetX = 0;
    QPointF m_lastGlobal;
    double m_velocity = 0;
    double m_lastMoveTime = 0;
    double m_wheelAccumulated = 0;
};

// The page indicator: a dot per page, the current one bright. A click left or
// right of the current dot moves one page that way and reports valueChanged.
class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);
    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int pages);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);

signals:
    void valueChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    int m_pages = 0;
    int m_current = 0;
};

// What a grid asks of its delegate, in order; the metrics have defaults.
class PagingGridViewDelegate {
public:
    virtual ~PagingGridViewDelegate() = default;
    virtual int numberOfViewsForPagingGridView(PagingGridView& grid) = 0;
    virtual PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) = 0;
    // Styles a caption after it is made.
    virtual void styleCaption(QLabel& label) {}
    virtual double itemWidth() { return 100; }
    virtual double itemHeight() { return 108; }
    virtual double horizontalPadding() { return 2; }
    virtual double verticalPadding() { return 3; }
    virtual double captionHeight() { return 36; }
    virtual double pagerHeight() { return 22; }
    // True: the cells are made again when the grid's size changes.
    virtual bool forceReloadDataOnSizeChange() { return false; }
};

class PagingGridView : public QWidget {
    Q_OBJECT
public:
    using ContentBlock = std::function<void(PagingGridViewContentView* contentView)>;

    // The smallest caption font, in points.
    static constexpr double kMinimumCaptionFontSize = 8;
    // How long a press must be held to count as a long press (seconds), and how
    // far it may move meanwhile.
    static constexpr double kLongPressDuration = 0.5;
    static constexpr double kLongPressAllowableMovement = 10;

    explicit PagingGridView(QWidget* parent = nullptr);
    ~PagingGridView() override;

    // The caption font for a strip of `size`: the theme font of 14 points, made
    // smaller until the wrapped caption fits, never below 8 points.
    static QFont captionFont(const QString& caption, const QSizeF& size);

    PagingGridViewDelegate* delegate() const { return m_delegate; }
    // Stores the delegate (not owned); a different one reloads the cells.
    void setDelegate(PagingGridViewDelegate* delegate);

    ContentBlock selectedBlock() const { return m_selectedBlock; }
    void setSelectedBlock(ContentBlock block) { m_selectedBlock = std::move(block); }
    ContentBlock longTapBlock() const { return m_longTapBlock; }
    void setLongTapBlock(ContentBlock block) { m_longTapBlock = std::move(block); }

    ButtonDelayingUIScrollView* gridView() const { return m_scroll; }
    PageControl* pager() const { return m_pager; }
    const QList<PagingGridViewView*>& views() const { return m_views; }

    // The metrics: the delegate's answers, asked anew at every use.
    double itemWidth() const;
    double itemHeight() const;
    double horizontalPadding() const;
    double verticalPadding() const;
    double captionHeight() const;
    double pagerHeight() const;

    void createComponents();
    void reloadData();
    void doLayout();
    void layoutPage(int page, int itemIndex);
    PagingGridViewView* newViewWithContentView(PagingGridViewContentView* contentView);

    // Nothing for an unchanged frame; otherwise applies it and, for a size above
    // zero, lays the cells out again (or reloads them when the delegate asks).
    void setFrame(const QRect& frame);

    // What the cell's button and long press report.
    void viewTapped(GridCellButton* button);
    void longTapped(PagingGridViewView* cell);
    void pagerPageChanged();
    void scrollViewDidEndDecelerating();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sizeChanged();
    PagingGridViewView* cellOf(QObject* object) const;

    PagingGridViewDelegate* m_delegate = nullptr;
    ContentBlock m_selectedBlock;
    ContentBlock m_longTapBlock;
    QPointer<ButtonDelayingUIScrollView> m_scroll;
    QPointer<PageControl> m_pager;
    QList<PagingGridViewView*> m_views;
    QSize m_laidOutSize;
    // the long press being timed
    QPointer<PagingGridViewView> m_pressCell;
    QPointF m_pressGlobal;
    int m_pressGeneration = 0;
};

} // namespace inkora

#endif
