#pragma once
// A grid of captioned cells that pages sideways, with a page indicator below it.
// A delegate supplies the cells and the metrics; taps on a cell's picture and
// long presses on a cell are reported through two blocks.
#include "platform/uikit/Animation.h"
#include "platform/uikit/ButtonDelayingUIScrollView.h"
#include "platform/uikit/PageControl.h"
#include "ui/BaseLabel.h"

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
    BaseLabel* label() const { return m_label; }
    GridCellButton* clicker() const { return m_clicker; }
    int tag() const { return m_tag; }

private:
    friend class PagingGridView;
    QPointer<PagingGridViewContentView> m_contentView;
    QPointer<BaseLabel> m_label;
    QPointer<GridCellButton> m_clicker;
    int m_tag = 0;
};

// What a grid asks of its delegate, in order; the metrics have defaults.
class PagingGridViewDelegate {
public:
    virtual ~PagingGridViewDelegate() = default;
    virtual int numberOfViewsForPagingGridView(PagingGridView& grid) = 0;
    virtual PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) = 0;
    // Styles a caption after it is made.
    virtual void styleCaption(BaseLabel& label) {}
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
