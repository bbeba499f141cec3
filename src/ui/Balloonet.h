#pragma once
// The program's own in-view popover: a rounded bubble with a pointed arrow,
// drawn inside a parent view and pointing at a point in it. It covers the
// whole parent: a tap outside the bubble's content closes it. It holds a
// caller's content view or a list built from strings, views, or strings with
// images, optionally under a title.
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Animation.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace inkora {

class Balloonet;
class BalloonetEffect;

// All optional; a missing delegate is skipped.
class BalloonetDelegate {
public:
    virtual ~BalloonetDelegate() = default;
    // A tap on a list item that is not a button.
    virtual void balloonetDidSelectItemAtIndex(Balloonet&, int /*index*/) {}
    // A tap on a button item: its title.
    virtual void balloonetDidSelectItem(Balloonet&, const QString& /*item*/) {}
    virtual void balloonetWillDismiss(Balloonet&) {}
    // The popover has left its parent (it is deleted right after).
    virtual void balloonetDidDismiss(Balloonet&) {}
};

class Balloonet : public QWidget {
    Q_OBJECT
public:
    // Arrow directions: where the bubble sits relative to the point.
    enum Arrow : int { ArrowUp = 1, ArrowDown = 2, ArrowLeft = 3, ArrowRight = 4, ArrowNone = 5 };
    static constexpr double kPadding = 4;
    static constexpr double kDistance = 12;
    static constexpr double kArrowHalfBase = 12;
    static constexpr double kCornerRadius = 4;

    // --- class operations: make, show, then set the delegate ---
    static Balloonet* showPopoverAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                                         const QList<QWidget*>& viewArray, const QList<int>& preferArrows,
                                         BalloonetDelegate* delegate);
    static Balloonet* showPopoverAtPoint(const QPointF& point, QWidget* inView, const QStringList& stringArray,
                                         const QList<int>& preferArrows, BalloonetDelegate* delegate);
    static Balloonet* showPopoverAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                                         const QStringList& stringArray, const QList<int>& preferArrows,
                                         BalloonetDelegate* delegate);
    static Balloonet* showPopoverAtPoint(const QPointF& point, QWidget* inView, const QStringList& stringArray,
                                         const QList<platform::ImagePtr>& imageArray, BalloonetDelegate* delegate);
    static Balloonet* showPopoverAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                                         const QStringList& stringArray, const QList<platform::ImagePtr>& imageArray,
                                         BalloonetDelegate* delegate);
    static Balloonet* showPopoverAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                                         QWidget* contentView, BalloonetDelegate* delegate);
    // Prefers 3, then 2.
    static Balloonet* showPopoverAtPoint(const QPointF& point, QWidget* inView, QWidget* contentView,
                                         BalloonetDelegate* delegate);

    explicit Balloonet(QWidget* parent = nullptr);
    ~Balloonet() override;

    // --- showing ---
    void showAtPoint(const QPointF& point, QWidget* inView, const QList<QWidget*>& viewArray);
    void showAtPoint(const QPointF& point, QWidget* inView, const QStringList& stringArray);
    void showAtPoint(const QPointF& point, QWidget* inView, const QString& title, const QList<QWidget*>& viewArray);
    void showAtPoint(const QPointF& point, QWidget* inView, const QString& title, const QStringList& stringArray);
    void showAtPoint(const QPointF& point, QWidget* inView, const QStringList& stringArray,
                     const QList<platform::ImagePtr>& imageArray);
    void showAtPoint(const QPointF& point, QWidget* inView, const QString& title, const QStringList& stringArray,
                     const QList<platform::ImagePtr>& imageArray);
    void showAtPoint(const QPointF& point, QWidget* inView, const QString& title, QWidget* contentView);
    // The core show: any content view as it is.
    void showAtPoint(const QPointF& point, QWidget* inView, QWidget* contentView);

    // Places the bubble for a point (parent coordinates).
    void setupLayout(const QPointF& point);
    // Places it again with a fade.
    void layoutAtPoint(const QPointF& point);
    void animateRotationToNewPoint(const QPointF& point, double duration);

    void dismiss();
    void dismiss(bool animated);

    // Busy and result displays of a shown list popover.
    void showActivityIndicatorWithMessage(const QString& message);
    void hideActivityIndicatorWithMessage(const QString& message);
    void showImage(const platform::ImagePtr& image, const QString& message);

    // String and image items: one plain view per string with the image at the same index.
    QList<QWidget*> makeTempViewsWithStrings(const QStringList& strings, const QList<platform::ImagePtr>& images);

    // What a tap at a point of the popover (= parent coordinates) does.
    void tapped(const QPointF& point);

    // --- properties ---
    BalloonetDelegate* delegate() const { return m_delegate; }
    void setDelegate(BalloonetDelegate* d) { m_delegate = d; }
    QWidget* parentView() const { return m_parentView; }
    QWidget* contentView() const { return m_contentView; }
    QWidget* titleView() const { return m_titleView; }
    QLabel* titleLabel() const { return m_titleLabel; }
    const QList<QWidget*>& subviewsArray() const { return m_subviews; }
    std::optional<platform::Color> contentViewColor() const { return m_contentViewColor; }
    void setContentViewColor(std::optional<platform::Color> c);
    QList<int> preferArrows() const { return m_preferArrows; }
    void setPreferArrows(const QList<int>& arrows) { m_preferArrows = arrows; }
    int arrow() const { return m_arrow; }
    QPointF arrowPoint() const { return m_arrowPoint; }
    QPointF lastPoint() const { return m_lastPoint; }
    QRectF boxFrame() const { return m_boxFrame; }
    const QList<QRectF>& dividerRects() const { return m_dividerRects; }
    bool showDividerRects() const { return m_showDividerRects; }
    QWidget* activityIndicator() const { return m_activityIndicator; }

    // Opacity and scale (about the arrow point) the popover shows with.
    double alpha() const { return m_alpha; }
    void setAlpha(double a);
    double scale() const { return m_scale; }
    void setScale(double s);
    // The anchor of the scale, as fractions of the parent's size.
    QPointF anchorPoint() const { return m_anchor; }

    // The bubble as drawn (a cached bitmap of the popover's size).
    const QImage& bubbleImage();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Escape closes the front-most popover as a tap outside it does.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void didTapButton(QPushButton* button);
    void dismissComplete();
    void invalidate();
    void drawBubble();
    void fadeOutItems();
    QPushButton* makeStringButton(const QString& text);

    BalloonetDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_parentView;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_titleView;
    QPointer<QLabel> m_titleLabel;
    QList<QWidget*> m_subviews;
    std::optional<platform::Color> m_contentViewColor;
    QList<int> m_preferArrows;
    int m_arrow = 0;
    QPointF m_arrowPoint;
    QPointF m_lastPoint;
    QRectF m_boxFrame;
    QList<QRectF> m_dividerRects;
    bool m_showDividerRects = true;
    QPointer<QWidget> m_activityIndicator;
    double m_alpha = 1;
    double m_scale = 1;
    QPointF m_anchor{0.5, 0.5};
    BalloonetEffect* m_effect = nullptr;
    QImage m_cache;
    bool m_cacheValid = false;
    bool m_pressed = false;
    bool m_dismissing = false;
    platform::Animation::Handle m_showAnimation;
    platform::Animation::Handle m_fadeAnimation;
};

} // namespace inkora
