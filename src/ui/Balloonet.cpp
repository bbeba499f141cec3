/*
 * Shows a speech bubble that points at a spot in a view and holds stacked views, text buttons,
 * captioned pictures or a single widget. The static makers create a popover and call a showAtPoint
 * overload; these lead to the one taking a finished content widget, which runs setupLayout and
 * starts the grow-in animation. The popover covers its whole parent, so parent coordinates are
 * also its own and it catches taps beside the bubble. paintEvent draws a cached bubble image that
 * invalidate discards, while the effect applies alpha and scale to bubble and children together.
 * Dismissal runs through dismiss to dismissComplete, which schedules deletion.
 */
#include "ui/Balloonet.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::Animation;
using platform::Color;

// Paints the popover (its bubble and every child) at its alpha, scaled about
// the arrow point, while it grows in or shrinks away.
class BalloonetEffect : public QGraphicsEffect {
public:
    explicit BalloonetEffect(Balloonet* owner) : QGraphicsEffect(owner), m_owner(owner) {}

protected:
    void draw(QPainter* painter) override
    {
        // Both values are read from the owner at draw time, so setAlpha and setScale need only ask
        // for a repaint.
        const double a = m_owner->alpha();
        const double s = m_owner->scale();
        // At rest the source is drawn directly, which skips the detour through a pixmap. The exact
        // comparison with 1 works because the settling animation ends on 1.
        if (a >= 1 && s == 1) {
            drawSource(painter);
            return;
        }
        // sourcePixmap reports where the pixmap's top left lies relative to the widget. Drawing at
        // that offset keeps the picture in place.
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        painter->setOpacity(std::clamp(a, 0.0, 1.0));
        // The anchor is a fraction of the widget's size. An anchor of (0.5, 0.25) in a 300 by 200
        // widget gives (150, 50), the arrow point in widget coordinates.
        const QPointF origin(m_owner->anchorPoint().x() * m_owner->width(),
                             m_owner->anchorPoint().y() * m_owner->height());
        // Moving the origin to the arrow point, scaling and moving back leaves that point fixed,
        // so the bubble grows out of its arrow tip instead of the widget's corner.
        painter->translate(origin);
        painter->scale(s, s);
        painter->translate(-origin);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    Balloonet* m_owner;
};

namespace {

// A small busy indicator: grey spokes, the brightest one turning.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent) : QWidget(parent)
    {
        // Taps pass through the spinner to the widgets beneath it, so it does not block the
        // popover's own tap handling.
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        resize(20, 20);
    }
    void start()
    {
        m_running = true;
        tick();
    }
    // A step that is already scheduled still fires, finds m_running false and schedules no further
    // one.
    void stop() { m_running = false; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            // The age counts how many steps ago a spoke was the brightest, and adding 12 keeps the
            // remainder from going negative. With m_step 3, spoke 3 has age 0 and alpha 255, spoke
            // 2 has age 1 and alpha 237, and spoke 4 has age 11 and alpha 57.
            const int age = (m_step - i + 12) % 12;
            QColor c(128, 128, 128, 255 - age * 18);
            p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -5), QPointF(0, -9));
            // Twelve turns of 30 degrees make the full circle, so the same short line serves for
            // each spoke.
            p.rotate(30);
        }
    }

private:
    void tick()
    {
        if (!m_running)
            return;
        m_step = (m_step + 1) % 12;
        update();
        // The widget can be deleted while a step is pending. The guarded pointer then reads null
        // and the chain ends.
        QPointer<BusyIndicator> self(this);
        platform::Dispatch::mainAfter(1.0 / 12, [self] {
            if (self)
                self->tick();
        });
    }
    bool m_running = false;
    int m_step = 0;
};

// Whether the bubble (the content with its padding) fits on that side of the point
// without being pushed back over its own arrow.
bool fits(int arrow, const QPointF& p, double cw, double ch, const QRectF& P)
{
    // The content size comes in without padding, which is added here to match the box that
    // setupLayout builds. Just the axis the arrow lies on is tested; overflow along the other axis
    // is handled in setupLayout by sliding the box.
    cw += 2 * Balloonet::kPadding;
    ch += 2 * Balloonet::kPadding;
    switch (arrow) {
    case Balloonet::ArrowUp: return p.y() + ch + Balloonet::kDistance < P.bottom();
    case Balloonet::ArrowDown: return p.y() - ch - Balloonet::kDistance > P.top();
    case Balloonet::ArrowLeft: return p.x() + cw + Balloonet::kDistance < P.right();
    case Balloonet::ArrowRight: return p.x() - cw - Balloonet::kDistance > 0;
    default: return false;
    }
}

QFont listFont()
{
    return GetThemeFontOfSize(DeviceHardware::isPhone() ? 18 : 28);
}

QColor labelColor()
{
    return GetThemeLabelColor().value_or(Color::blackColor()).toQColor();
}

void setGeometryF(QWidget* w, const QRectF& r)
{
    // Position and size are rounded separately, so the right edge can differ from the rounded
    // exact edge: x 10.4 with width 20.4 becomes 10 and 20, ending at 30 although the exact edge
    // is 30.8.
    w->setGeometry(QRect(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                         int(std::lround(r.height()))));
}

} // namespace

// --- class operations ---

Balloonet* Balloonet::showPopoverAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                                         const QList<QWidget*>& viewArray, const QList<int>& preferArrows,
                                         BalloonetDelegate* delegate)
{
    auto* b = new Balloonet;
    // The preferences must be set before showing, because showAtPoint chooses the arrow side at
    // once. The delegate can follow later, since showing makes no delegate call.
    b->setPreferArrows(preferArrows);
    b->showAtPoint(point, inView, title, viewArray);
    b->setDelegate(delegate);
    return b;
}

Balloonet* Balloonet::showPopoverAtPoint(const QPointF& point, QWidget* inView, const QStringList& stringArray,
                                         const QList<int>& preferArrows, BalloonetDelegate* delegate)
{
    return showPopoverAtPoint(point, inView, QString(), stringArray, preferArrows, delegate);
}

Balloonet* Balloonet::showPopoverAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                                         const QStringList& stringArray, const QList<int>& preferArrows,
                                         BalloonetDelegate* delegate)
{
    auto* b = new Balloonet;
    b->setPreferArrows(preferArrows);
    b->showAtPoint(point, inView, title, stringArray);
    b->setDelegate(delegate);
    return b;
}

Balloonet* Balloonet::showPopoverAtPoint(const QPointF& point, QWidget* inView, const QStringList& stringArray,
                                         const QList<platform::ImagePtr>& imageArray, BalloonetDelegate* delegate)
{
    return showPopoverAtPoint(point, inView, QString(), stringArray, imageArray, delegate);
}

Balloonet* Balloonet::showPopoverAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                                         const QStringList& stringArray, const QList<platform::ImagePtr>& imageArray,
                                         BalloonetDelegate* delegate)
{
    auto* b = new Balloonet;
    b->showAtPoint(point, inView, title, stringArray, imageArray);
    b->setDelegate(delegate);
    return b;
}

Balloonet* Balloonet::showPopoverAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                                         QWidget* contentView, BalloonetDelegate* delegate)
{
    auto* b = new Balloonet;
    b->showAtPoint(point, inView, title, contentView);
    b->setDelegate(delegate);
    return b;
}

Balloonet* Balloonet::showPopoverAtPoint(const QPointF& point, QWidget* inView, QWidget* contentView,
                                         BalloonetDelegate* delegate)
{
    auto* b = new Balloonet;
    // ArrowLeft puts the bubble to the right of the point and ArrowDown puts it above. If neither
    // side has room, setupLayout goes on to its own order.
    b->setPreferArrows({ArrowLeft, ArrowDown});
    b->showAtPoint(point, inView, contentView);
    b->setDelegate(delegate);
    return b;
}

// --- instance ---

Balloonet::Balloonet(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    // The effect must exist before setAlpha or setScale runs, as both use it without a check. The
    // widget owns it once it is installed.
    m_effect = new BalloonetEffect(this);
    setGraphicsEffect(m_effect);
}

Balloonet::~Balloonet()
{
    // The guarded pointers held by the animation steps are cleared in the base destructor, after
    // this class's members are gone. Stopping here keeps a step from reaching a half-destroyed
    // popover.
    m_showAnimation.stop(false);
    m_fadeAnimation.stop(false);
}

void Balloonet::setContentViewColor(std::optional<Color> c)
{
    // An empty value makes the next drawBubble take the theme's popup colour, which it then stores
    // here and keeps for later redraws.
    m_contentViewColor = std::move(c);
    invalidate();
}

void Balloonet::setAlpha(double a)
{
    m_alpha = a;
    m_effect->update();
    update();
}

void Balloonet::setScale(double s)
{
    m_scale = s;
    m_effect->update();
    update();
}

void Balloonet::showAtPoint(const QPointF& point, QWidget* inView, const QList<QWidget*>& viewArray)
{
    showAtPoint(point, inView, QString(), viewArray);
}

void Balloonet::showAtPoint(const QPointF& point, QWidget* inView, const QStringList& stringArray)
{
    showAtPoint(point, inView, QString(), stringArray);
}

void Balloonet::showAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                            const QList<QWidget*>& viewArray)
{
    // The title and the views are stacked in this container, which becomes the content widget.
    // Through the parent chain the popover takes ownership of the passed views, so they are
    // deleted with it. Null entries are not accepted.
    auto* container = new QWidget;
    container->setAttribute(Qt::WA_NoSystemBackground, true);

    auto* label = new QLabel(container);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground, true);
    label->setFont(GetThemeFontOfSize(DeviceHardware::isPhone() ? 14 : 16));
    label->setAlignment(Qt::AlignCenter);
    {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Color::white(0.5, 1).toQColor());
        label->setPalette(pal);
    }
    label->setText(title);
    // Sized to fit: an empty text has no size.
    const QSizeF labelSize = title.isEmpty() ? QSizeF(0, 0) : QSizeF(label->sizeHint());
    label->resize(labelSize.toSize());
    m_titleLabel = label;

    // A visible title leaves a 12 pixel gap below it, and an empty one takes no room. With a title
    // 20 high, views start at 32; a view 30 high gets a frame of 46 there, so the next one starts
    // at 78.
    double height = labelSize.height() < 1 ? 0 : labelSize.height() + 12;
    double width = labelSize.width();
    QList<QRectF> frames;
    for (QWidget* v : viewArray) {
        const QRectF f(0, height, v->width(), v->height() + 16);
        frames.append(f);
        height = f.bottom();
        width = std::max(width, double(v->width()));
        v->setParent(container);
        setGeometryF(v, f);
    }
    // The common width is known only after the loop above has seen each view, so stretching,
    // centring and dividers need this second pass.
    m_dividerRects.clear();
    for (int i = 0; i < viewArray.size(); ++i) {
        QWidget* v = viewArray[i];
        QRectF f = frames[i];
        // Flexible views, such as the string buttons, take the full width so the whole row can be
        // pressed. Others are centred: a view 60 wide in a width of 100 lands at x 20.
        if (ViewAutoresizing::mask(v) == ViewAutoresizing::FlexibleWidth) {
            f = QRectF(0, f.y(), width, f.height());
            ViewAutoresizing::setMask(v, ViewAutoresizing::None);
        } else {
            f.moveLeft(std::floor(width / 2 - f.width() / 2));
        }
        frames[i] = f;
        setGeometryF(v, f);
        // Changing the parent hides a widget in Qt, so each view has to be shown again.
        v->show();
        if (i + 1 < viewArray.size())
            m_dividerRects.append(QRectF(0, std::floor(f.y() + f.height()), width, 0.5));
    }
    setGeometryF(label, QRectF(std::floor(width / 2 - labelSize.width() / 2), 0, labelSize.width(),
                               labelSize.height()));
    // m_titleView is set only for a title that takes up room, while m_titleLabel is set either
    // way. Later code tests m_titleView to learn whether a visible title exists.
    if (labelSize.height() > 0)
        m_titleView = label;
    label->show();
    container->resize(int(std::ceil(width)), int(std::ceil(height)));
    // The order kept here gives the index that tapped reports to the delegate, so it must match
    // the order of the caller's array.
    m_subviews = viewArray;
    showAtPoint(point, inView, container);
}

QPushButton* Balloonet::makeStringButton(const QString& text)
{
    const QFont font = listFont();
    // The button starts at the size of its text. The flexible mask below lets showAtPoint widen it
    // to the whole row, and the row's extra height comes from there too.
    const QSizeF size = StringHelpers::sizeWithFont(text, font, QSizeF(0, 0), LineBreakMode::Clip);
    auto* button = new QPushButton(text);
    button->setFlat(true);
    button->setFont(font);
    // Without focus the button leaves the keyboard focus where it was when it is clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->resize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    ViewAutoresizing::setMask(button, ViewAutoresizing::FlexibleWidth);
    const QColor c = labelColor();
    // Clear, centred, the label colour; grey and a soft glow while pressed.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 4px;"
                                         " color: %1; padding: 0; text-align: center; }"
                                         " QPushButton:pressed { color: gray;"
                                         " background: rgba(255, 255, 255, 60); }")
                              .arg(c.name(QColor::HexArgb)));
    QPointer<Balloonet> self(this);
    connect(button, &QPushButton::clicked, this, [self, button] {
        if (self)
            self->didTapButton(button);
    });
    return button;
}

void Balloonet::showAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                            const QStringList& stringArray)
{
    QList<QWidget*> views;
    for (const QString& s : stringArray)
        views.append(makeStringButton(s));
    showAtPoint(point, inView, title, views);
}

QList<QWidget*> Balloonet::makeTempViewsWithStrings(const QStringList& strings,
                                                    const QList<platform::ImagePtr>& images)
{
    QList<QWidget*> views;
    const QFont font = listFont();
    const QColor c = labelColor();
    // Strings and pictures are paired by position and the shorter list sets the count, so surplus
    // entries of the longer one produce no item.
    for (int i = 0; i < strings.size() && i < images.size(); ++i) {
        auto* item = new QWidget;
        auto* label = new QLabel(item);
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TranslucentBackground, true);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, c);
        label->setPalette(pal);
        label->setText(strings[i]);
        const QSizeF ls = StringHelpers::sizeWithFont(strings[i], font, QSizeF(0, 0), LineBreakMode::Clip);
        label->resize(ls.toSize());

        auto* imageView = new QLabel(item);
        QSizeF is(0, 0);
        if (const platform::ImagePtr& image = images[i]; image && !image->isNull()) {
            QPixmap pm = QPixmap::fromImage(image->uprightQImage());
            // The pixel ratio makes a picture of 80 pixels at scale 2 appear 40 wide, in agreement
            // with image->size().
            pm.setDevicePixelRatio(image->scale());
            imageView->setPixmap(pm);
            is = image->size();
        }
        imageView->resize(is.toSize());

        // A 40 by 40 picture over a 60 by 20 caption gives an item of 60 by 66, with the picture
        // at (10, 3) and the caption at (0, 46). A null picture counts as size zero and leaves
        // just the caption, 6 from the top.
        const double w = std::max(ls.width(), is.width());
        const double h = ls.height() + 6 + is.height();
        item->resize(int(std::ceil(w)), int(std::ceil(h)));
        imageView->move(int(std::floor(w / 2 - is.width() / 2)), 3);
        label->move(int(std::floor(w / 2 - ls.width() / 2)), int(is.height() + 6));
        views.append(item);
    }
    return views;
}

void Balloonet::showAtPoint(const QPointF& point, QWidget* inView, const QStringList& stringArray,
                            const QList<platform::ImagePtr>& imageArray)
{
    showAtPoint(point, inView, QString(), stringArray, imageArray);
}

void Balloonet::showAtPoint(const QPointF& point, QWidget* inView, const QString& title,
                            const QStringList& stringArray, const QList<platform::ImagePtr>& imageArray)
{
    showAtPoint(point, inView, title, makeTempViewsWithStrings(stringArray, imageArray));
}

void Balloonet::showAtPoint(const QPointF& point, QWidget* inView, const QString& title, QWidget* contentView)
{
    showAtPoint(point, inView, title, QList<QWidget*>{contentView});
}

void Balloonet::showAtPoint(const QPointF& point, QWidget* inView, QWidget* contentView)
{
    // This is the overload the others end in. A null view or content returns before any state
    // changes, so nothing is shown and no event filter is installed.
    if (!inView || !contentView)
        return;
    m_lastPoint = QPointF(std::trunc(point.x()), std::trunc(point.y()));
    m_contentView = contentView;
    m_parentView = inView;
    contentView->setParent(this);
    contentView->show();
    // setParent must come before show, since it hides the widget. setupLayout needs both
    // m_parentView and m_contentView, so it follows them.
    setParent(inView);
    setupLayout(m_lastPoint);
    show();
    raise();
    // The filter sits on the application because key events go to the focused widget, which need
    // not be the popover. Qt drops the filter when the popover is destroyed.
    qApp->installEventFilter(this);

    setAlpha(0);
    setScale(0.1);
    QPointer<Balloonet> self(this);
    m_showAnimation = Animation::animateValue(
        0.2, 0, 1,
        [self](double t) {
            if (!self)
                return;
            self->setAlpha(t);
            // The scale overshoots to 1.05 and the second animation settles it at 1. Halfway, at t
            // 0.5, the alpha is 0.5 and the scale 0.575.
            self->setScale(0.1 + (1.05 - 0.1) * t);
        },
        [self](bool) {
            if (!self)
                return;
            self->m_showAnimation = Animation::animateValue(0.08, 1.05, 1, [self](double s) {
                if (self)
                    self->setScale(s);
            });
        });
}

void Balloonet::setupLayout(const QPointF& p)
{
    if (!m_parentView || !m_contentView)
        return;
    // The point is in the parent's coordinates. It is stored as given, even when the box below is
    // slid, so the arrow tip keeps its target.
    m_arrowPoint = p;
    const QRectF P(m_parentView->rect());
    const double cw = m_contentView->width();
    const double ch = m_contentView->height();
    const double bw = cw + 2 * kPadding;
    const double bh = ch + 2 * kPadding;
    const double cx = std::floor(p.x() - bw / 2);

    int chosen = 0;
    // The caller's preferences are tried in order and the first side with room wins. Values
    // outside the four directions are skipped.
    for (int a : m_preferArrows) {
        if (a < ArrowUp || a > ArrowRight)
            continue;
        if (fits(a, p, cw, ch, P)) {
            chosen = a;
            break;
        }
    }
    // The fallback order is above, below, left of and then right of the point, as the arrow names
    // the side of the bubble it sits on. With no room anywhere, ArrowNone centres the box in the
    // parent without an arrow.
    if (!chosen)
        for (int a : {ArrowDown, ArrowUp, ArrowRight, ArrowLeft})
            if (fits(a, p, cw, ch, P)) {
                chosen = a;
                break;
            }
    if (!chosen)
        chosen = ArrowNone;

    QRectF box;
    switch (chosen) {
    case ArrowUp: box = QRectF(cx, p.y() + kDistance, bw, bh); break;
    case ArrowDown: box = QRectF(cx, p.y() - kDistance - bh, bw, bh); break;
    case ArrowLeft: box = QRectF(p.x() + kDistance, p.y() - bh / 2, bw, bh); break;
    case ArrowRight: box = QRectF(p.x() - kDistance - bw, p.y() - bh / 2, bw, bh); break;
    default: box = QRectF(P.width() / 2 - bw / 2, P.height() / 2 - bh / 2, bw, bh); break;
    }
    m_arrow = chosen;

    // A box 100 wide around x 10 starts at -40 and is slid to 0. The right and bottom checks run
    // last and so win for an oversized box: one 340 wide in a parent of 300 ends at x -40, flush
    // with the right edge.
    if (box.x() < 0)
        box.moveLeft(0);
    if (box.y() < 0)
        box.moveTop(0);
    if (box.right() > P.width())
        box.moveLeft(box.x() - (box.right() - P.width()));
    if (box.bottom() > P.height())
        box.moveTop(box.y() - (box.bottom() - P.height()));
    m_boxFrame = box;

    setGeometryF(m_contentView, QRectF(box.x() + kPadding, box.y() + kPadding, cw, ch));
    // The anchor is the arrow point as a fraction of the parent, which BalloonetEffect scales
    // about. An empty parent would mean dividing by zero, so the middle is used instead.
    m_anchor = P.width() > 0 && P.height() > 0 ? QPointF(p.x() / P.width(), p.y() / P.height()) : QPointF(0.5, 0.5);
    // Covering the whole parent lets taps outside the bubble arrive here and dismiss the popover.
    // The cached image has the widget's size, hence the invalidate that follows.
    setGeometry(P.toRect());
    invalidate();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void Balloonet::layoutAtPoint(const QPointF& point)
{
    // The bubble jumps to its new place while invisible, then fades back to the alpha it had when
    // this was called.
    const double remembered = m_alpha;
    setAlpha(0);
    setupLayout(point);
    m_fadeAnimation.stop(false);
    QPointer<Balloonet> self(this);
    m_fadeAnimation = Animation::animateValue(0.2, 0, remembered, [self](double a) {
        if (self)
            self->setAlpha(a);
    });
}

void Balloonet::animateRotationToNewPoint(const QPointF& point, double)
{
    layoutAtPoint(point);
}

void Balloonet::invalidate()
{
    m_cacheValid = false;
    update();
}

const QImage& Balloonet::bubbleImage()
{
    if (!m_cacheValid)
        drawBubble();
    return m_cache;
}

void Balloonet::drawBubble()
{
    // The flag is set before the early returns, so a failed or empty drawing leaves a null image
    // that paintEvent skips, with no new attempt until invalidate is called.
    m_cacheValid = true;
    m_cache = QImage();
    if (width() <= 0 || height() <= 0 || m_boxFrame.isEmpty())
        return;
    if (!m_contentViewColor)
        m_contentViewColor = GetThemePopupBackgroundColor().value_or(Color::white(0, 0.9));

    const QRectF b = m_boxFrame;
    const double x = b.x(), y = b.y(), r = b.right(), btm = b.bottom();
    // Each corner curve starts and ends k from the corner, with control points 1.8 closer to it.
    const double k = kCornerRadius, c = kCornerRadius - 1.8; // curve length and control distance
    const QPointF p = m_arrowPoint;
    const double h = kArrowHalfBase, hh = kArrowHalfBase / 2;

    platform::UIGraphics::ImageContext image(QSizeF(width(), height()), false, 1);
    platform::GraphicsContext* g = image.context();
    if (!g || !g->isValid())
        return;
    // The outline runs clockwise on screen from the left edge. An arrow is inserted while its own
    // side is being traced, so its two halves must follow that direction: left to right on top,
    // but right to left at the bottom.
    auto path = [&] {
        g->beginPath();
        g->moveToPoint(x, y + k);
        g->addCurveToPoint(x, y + c, x + c, y, x + k, y);
        if (m_arrow == ArrowUp) {
            g->addLineToPoint(p.x() - h, y);
            // The first control point lies on the bubble's edge and the second on the tip, so the
            // arrow leaves the edge smoothly and ends in a sharp point. The next curve mirrors it
            // back to the edge.
            g->addCurveToPoint(p.x() - h + hh, y, p.x(), p.y(), p.x(), p.y());
            g->addCurveToPoint(p.x(), p.y(), p.x() + h - hh, y, p.x() + h, y);
        }
        g->addLineToPoint(r - k, y);
        g->addCurveToPoint(r - c, y, r, y + c, r, y + k);
        if (m_arrow == ArrowRight) {
            g->addLineToPoint(r, p.y() - h);
            g->addCurveToPoint(r, p.y() - h + hh, p.x(), p.y(), p.x(), p.y());
            g->addCurveToPoint(p.x(), p.y(), r, p.y() + h - hh, r, p.y() + h);
        }
        g->addLineToPoint(r, btm - k);
        g->addCurveToPoint(r, btm - c, r - c, btm, r - k, btm);
        if (m_arrow == ArrowDown) {
            g->addLineToPoint(p.x() + h, btm);
            g->addCurveToPoint(p.x() + h - hh, btm, p.x(), p.y(), p.x(), p.y());
            g->addCurveToPoint(p.x(), p.y(), p.x() - h + hh, btm, p.x() - h, btm);
        }
        g->addLineToPoint(x + k, btm);
        g->addCurveToPoint(x + c, btm, x, btm - c, x, btm - k);
        if (m_arrow == ArrowLeft) {
            g->addLineToPoint(x, p.y() + h);
            g->addCurveToPoint(x, p.y() + h - hh, p.x(), p.y(), p.x(), p.y());
            g->addCurveToPoint(p.x(), p.y(), x, p.y() - h + hh, x, p.y() - h);
        }
        g->closePath();
    };

    g->saveGState();
    // The shadow is set before the layer begins, so bubble and arrow cast it as one shape. The
    // clip is set inside the layer and bounds the fill, not the shadow.
    g->setShadowWithColor(QSizeF(0, 1), 3, Color::white(0, 0.4));
    g->beginTransparencyLayer();
    path();
    g->clip();
    g->setFillColorWithColor(*m_contentViewColor);
    g->fillRect(QRectF(0, 0, width(), height()));
    g->endTransparencyLayer();
    // Restoring the state removes the shadow, which the dividers would otherwise get as well.
    g->restoreGState();

    if (m_showDividerRects && !m_dividerRects.isEmpty() && m_contentView) {
        g->setFillColorWithColor(Color::grayColor().withAlphaComponent(0.2));
        // Divider rectangles are relative to the content widget, so they are moved by its
        // position. setupLayout must have placed the content before this runs.
        const QPointF o = m_contentView->geometry().topLeft();
        for (const QRectF& d : m_dividerRects)
            g->fillRect(d.translated(o));
    }
    // copy() gives the cache pixels of its own, independent of the picture that goes away at the
    // end of this block.
    if (platform::ImagePtr picture = image.image())
        m_cache = picture->uprightQImage().copy();
}

void Balloonet::paintEvent(QPaintEvent*)
{
    const QImage& bubble = bubbleImage();
    if (bubble.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, bubble);
}

void Balloonet::mousePressEvent(QMouseEvent* e)
{
    // A release counts as a tap only when the left press also began here. Accepting the events
    // keeps Qt from passing them on to the parent view underneath.
    m_pressed = e->button() == Qt::LeftButton;
    e->accept();
}

void Balloonet::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        tapped(e->position());
    }
    e->accept();
}

bool Balloonet::eventFilter(QObject* watched, QEvent* e)
{
    // Qt sends ShortcutOverride ahead of the key press. Accepting it keeps a shortcut bound to
    // Escape from firing, and the KeyPress that follows then does the dismissing.
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, e);
    auto* key = static_cast<QKeyEvent*>(e);
    auto* receiver = qobject_cast<QWidget*>(watched);
    // Just a plain Escape aimed at a widget in the popover's own window counts. During dismissal
    // the key goes through to others.
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !receiver || m_dismissing
        || !isVisible() || receiver->window() != window())
        return QWidget::eventFilter(watched, e);
    // Only for the popover in the front-most layer: a sheet presented over it
    // answers its own Escape.
    if (auto* w = platform::Window::windowOf(this)) {
        const QList<platform::OverlayLayer*> layers = w->overlays();
        // The list is walked from its end to the first visible layer, and that one alone decides.
        // With no visible layer, the popover takes the key.
        for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
            if (!(*it)->isVisible())
                continue;
            if (!(*it)->isAncestorOf(this))
                return QWidget::eventFilter(watched, e);
            break;
        }
    }
    e->accept();
    if (e->type() == QEvent::KeyPress)
        dismiss(true);
    return true;
}

void Balloonet::tapped(const QPointF& point)
{
    if (!m_contentView || m_dismissing)
        return;
    // Item geometries are relative to the content widget, so the point is converted first.
    const QPointF local = point - QPointF(m_contentView->geometry().topLeft());
    for (int i = 0; i < m_subviews.size(); ++i) {
        QWidget* item = m_subviews[i];
        if (!QRectF(item->geometry()).contains(local))
            continue;
        // String buttons report their own clicks through didTapButton, so a second report is
        // avoided here. Other items are reported by their index.
        if (!qobject_cast<QPushButton*>(item) && m_delegate)
            m_delegate->balloonetDidSelectItemAtIndex(*this, i);
        return;
    }
    // A tap on the title or between items does nothing, whereas one outside the content rectangle
    // dismisses, including on the bubble's padding.
    if (!QRectF(QPointF(0, 0), QSizeF(m_contentView->size())).contains(local))
        dismiss(true);
}

void Balloonet::didTapButton(QPushButton* button)
{
    // Buttons are reported by their text, not by index, so equal texts cannot be told apart by the
    // delegate.
    if (m_subviews.contains(button) && m_delegate)
        m_delegate->balloonetDidSelectItem(*this, button->text());
}

void Balloonet::dismiss()
{
    dismiss(true);
}

void Balloonet::dismiss(bool animated)
{
    if (m_dismissing)
        return;
    // The flag is set before the delegate is told, so a delegate that calls dismiss again from its
    // callback returns at once.
    m_dismissing = true;
    if (m_delegate)
        m_delegate->balloonetWillDismiss(*this);
    // A running grow-in or fade would keep writing alpha and scale against the closing animation.
    m_showAnimation.stop(false);
    m_fadeAnimation.stop(false);
    if (!animated) {
        dismissComplete();
        return;
    }
    // Closing starts from the current values, so a popover dismissed while still growing does not
    // jump. From alpha 1, halfway gives 0.55; it ends at 0.1 and dismissComplete then hides it.
    const double a0 = m_alpha, s0 = m_scale;
    QPointer<Balloonet> self(this);
    m_showAnimation = Animation::animateValue(
        0.3, 0, 1,
        [self, a0, s0](double t) {
            if (!self)
                return;
            self->setAlpha(a0 + (0.1 - a0) * t);
            self->setScale(s0 + (0.1 - s0) * t);
        },
        [self](bool) {
            if (self)
                self->dismissComplete();
        });
}

void Balloonet::dismissComplete()
{
    hide();
    setParent(nullptr);
    if (m_delegate)
        m_delegate->balloonetDidDismiss(*this);
    // Deletion is deferred because this can run inside the popover's own event handler, and the
    // delegate has just been handed a live object. The delegate must not keep the pointer
    // afterwards.
    deleteLater();
}

void Balloonet::fadeOutItems()
{
    if (!m_subviews.isEmpty()) {
        // Guarded pointers let the fade carry on when an item, or the whole popover, is deleted
        // partway through.
        QList<QPointer<QWidget>> items;
        for (QWidget* w : m_subviews)
            items.append(w);
        Animation::animateValue(0.2, 1, 0, [items](double a) {
            for (const QPointer<QWidget>& w : items) {
                if (!w)
                    continue;
                if (a <= 0) {
                    w->hide();
                } else {
                    // The opacity effect is created on the first step and reused on later ones.
                    // Installing another would make Qt delete the previous one.
                    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
                    if (!effect) {
                        effect = new QGraphicsOpacityEffect(w);
                        w->setGraphicsEffect(effect);
                    }
                    effect->setOpacity(a);
                }
            }
        });
    }
    // The dividers belong to the bubble image, not to the items, so they vanish at once instead of
    // fading.
    m_showDividerRects = false;
    invalidate();
}

void Balloonet::showActivityIndicatorWithMessage(const QString& message)
{
    if (auto* label = qobject_cast<QLabel*>(m_titleView.data()))
        label->setText(message);
    if (!m_subviews.isEmpty())
        fadeOutItems();
    // Replacing an earlier indicator keeps repeated calls from stacking spinners on top of each
    // other.
    if (m_activityIndicator)
        m_activityIndicator->deleteLater();
    if (!m_contentView)
        return;
    auto* indicator = new BusyIndicator(m_contentView);
    const QPointF centre(m_contentView->width() / 2.0, m_contentView->height() / 2.0);
    // The spinner is 20 wide, so 10 to the left centres it, and its top lies 10 below the middle.
    // In content of 200 by 100 it sits at (90, 60).
    indicator->move(int(centre.x() - 10), int(centre.y() + 10));
    indicator->show();
    indicator->start();
    m_activityIndicator = indicator;
}

void Balloonet::hideActivityIndicatorWithMessage(const QString& message)
{
    if (auto* label = qobject_cast<QLabel*>(m_titleView.data()))
        label->setText(message);
    // The cast relies on showActivityIndicatorWithMessage storing a BusyIndicator here; any other
    // widget type in this member would break it.
    auto* indicator = static_cast<BusyIndicator*>(m_activityIndicator.data());
    if (!indicator)
        return;
    indicator->stop();
    QPointer<QWidget> w(indicator);
    auto* effect = new QGraphicsOpacityEffect(indicator);
    indicator->setGraphicsEffect(effect);
    QPointer<QGraphicsOpacityEffect> e(effect);
    Animation::animateValue(
        0.1, 1, 0,
        [e](double a) {
            if (e)
                e->setOpacity(a);
        },
        [w](bool) {
            if (w)
                w->deleteLater();
        });
    // The member is cleared right away while the old spinner still fades, so a new one can be
    // shown in the meantime. The guarded pointer in the completion takes care of deleting the old
    // one.
    m_activityIndicator = nullptr;
}

void Balloonet::showImage(const platform::ImagePtr& image, const QString& message)
{
    if (!m_contentView || !image)
        return;
    auto* view = new QLabel(m_contentView);
    QPixmap pm = QPixmap::fromImage(image->uprightQImage());
    pm.setDevicePixelRatio(image->scale());
    view->setPixmap(pm);
    const QSizeF s = image->size();
    view->resize(s.toSize());
    // In content 100 high, a picture 40 high starts at y 30, or at 50 when a visible title needs
    // room above it.
    double y = std::floor(m_contentView->height() / 2.0 - s.height() / 2);
    if (m_titleView)
        y += 20;
    view->move(int(std::floor(m_contentView->width() / 2.0 - s.width() / 2)), int(y));
    auto* effect = new QGraphicsOpacityEffect(view);
    // The picture starts transparent, as it is shown now but must not appear over the items that
    // are still fading.
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    view->show();
    fadeOutItems();
    // A null message keeps the present title, while an empty but non-null one clears it.
    if (!message.isNull() && m_titleLabel)
        m_titleLabel->setText(message);
    QPointer<QGraphicsOpacityEffect> e(effect);
    // The delay equals the 0.2 seconds of fadeOutItems, so the picture fades in once the items are
    // gone. Change both together.
    platform::Dispatch::mainAfter(0.2, [e] {
        if (!e)
            return;
        Animation::animateValue(
            0.2, 0, 1,
            [e](double a) {
                if (e)
                    e->setOpacity(a);
            },
            {}, Animation::Curve::EaseOut);
    });
}

} // namespace inkora
