/*
 * Keeps per-widget view traits on plain QWidgets and supplies theme icons and popup colours. The
 * traits live in widget attributes and dynamic properties, so widgets need no common base class,
 * and a trait that was never set reads back as a default. Mouse pass-through is an event filter
 * owned by the widget it serves. Icon lookup tries the desktop theme first and ends with glyphs
 * painted here. Popup colours are one shared pair: setPopupColors corrects and stores it, and the
 * other popup functions derive from it when called, so it should be set before palettes are built.
 */
#include "platform/uikit/ViewHelpers.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QIconEngine>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace inkora::platform {

namespace view {

// The Qt attribute has the opposite sense, hence the negation. It covers the widget's children
// too, so disabling a container also takes its buttons out of mouse handling. Keyboard focus is
// not touched.
void setUserInteractionEnabled(QWidget* w, bool on)
{
    if (w)
        w->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
}

bool isUserInteractionEnabled(const QWidget* w)
{
    return w && !w->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void setOpaque(QWidget* w, bool opaque)
{
    if (w)
        w->setProperty("inkoraOpaque", opaque);
}

// A widget that never had the flag set counts as opaque, while a null widget does not. The
// validity test is needed because a missing property would otherwise convert to false.
bool isOpaque(const QWidget* w)
{
    if (!w)
        return false;
    QVariant v = w->property("inkoraOpaque");
    return v.isValid() ? v.toBool() : true;
}

// Records the values and asks for a repaint; nothing is drawn here. Setting a dynamic property
// does not repaint a widget by itself, hence the explicit update.
void setBorder(QWidget* w, double width, const QColor& color)
{
    if (!w)
        return;
    w->setProperty("inkoraBorderWidth", width);
    w->setProperty("inkoraBorderColor", color);
    w->update();
}

double borderWidth(const QWidget* w)
{
    return w ? w->property("inkoraBorderWidth").toDouble() : 0.0;
}

// Gives an invalid QColor when no border was set, so callers can tell that apart from a real
// colour.
QColor borderColor(const QWidget* w)
{
    return w ? w->property("inkoraBorderColor").value<QColor>() : QColor();
}

void setCornerRadius(QWidget* w, double radius)
{
    if (w) {
        w->setProperty("inkoraCornerRadius", radius);
        w->update();
    }
}

double cornerRadius(const QWidget* w)
{
    return w ? w->property("inkoraCornerRadius").toDouble() : 0.0;
}

void setBackgroundColor(QWidget* w, const QColor& color)
{
    if (!w)
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    // An invalid or fully transparent colour turns the automatic fill off, so what lies behind the
    // widget shows through; with alpha 1 or more the fill is on.
    w->setAutoFillBackground(color.isValid() && color.alpha() > 0);
}

// Asks the widget's own window rather than the application, so the answer can be true while
// another window is active: focusWidget() names the child that has focus or will get it when the
// window is activated.
bool isFirstResponder(const QWidget* w)
{
    if (!w)
        return false;
    const QWidget* top = w->window();
    return top && top->focusWidget() == w && w->focusPolicy() != Qt::NoFocus;
}

// Returns true only if the widget held the focus and gave it up. Otherwise, null included, nothing
// changes, so focus held by another widget is left alone.
bool resignFirstResponder(QWidget* w)
{
    if (!isFirstResponder(w))
        return false;
    w->clearFocus();
    return true;
}

void setIsWebView(QWidget* w, bool on)
{
    if (w)
        w->setProperty("inkoraWebView", on);
}

// Checks the class by name as well as the flag, so this file needs no web engine header.
// inherits() also matches subclasses.
bool isWebView(const QWidget* w)
{
    return w && (w->property("inkoraWebView").toBool() || w->inherits("QWebEngineView"));
}

// Only the position changes, never the size. With `from` at global (100, 50) and `to` at (40, 20)
// the offset is (60, 30), so a rectangle at (5, 5) comes out at (65, 35). If either widget is null
// the rectangle is returned unchanged.
QRectF convertRect(const QRectF& r, const QWidget* from, const QWidget* to)
{
    if (!from || !to)
        return r;
    if (from == to)
        return r;
    // Map through global coordinates so unrelated trees of one window work too.
    const QPointF offset = QPointF(to->mapFromGlobal(from->mapToGlobal(QPoint(0, 0))));
    return r.translated(offset);
}

namespace {

// Re-routes mouse input that lands outside the view's "inside" area to the
// widget beneath it.
class PassThroughFilter : public QObject {
public:
    PassThroughFilter(QWidget* w, std::function<bool(const QPointF&)> inside)
        : QObject(w), m_view(w), m_inside(std::move(inside))
    {
    }

    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        // Returning false lets the event go on to its normal receiver; returning true ends its
        // delivery.
        if (obj != m_view)
            return false;
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends a double-click event in place of the second press, so it has to choose a target
        // just as a press does.
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(ev);
            // The position is in the view's own coordinates. A press inside clears the target,
            // which makes the moves and release that follow go to the view as well.
            if (m_inside && m_inside(me->position())) {
                m_target = nullptr;
                return false;
            }
            m_target = widgetBelow(me->globalPosition().toPoint());
            return forward(me);
        }
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            // The press decides the whole drag: moves and releases follow its target even when the
            // pointer crosses into the inside area. Without a target they stay with the view.
            if (!m_target)
                return false;
            auto* me = static_cast<QMouseEvent*>(ev);
            bool r = forward(me);
            // buttons() holds what is still down after the release. With left and right both
            // pressed, letting go of one keeps the target until the other is released too.
            if (ev->type() == QEvent::MouseButtonRelease && me->buttons() == Qt::NoButton)
                m_target = nullptr;
            return r;
        }
        default:
            return false;
        }
    }

private:
    // Finds what the pointer would hit if the view were not there. childAt() skips widgets that
    // are transparent for the mouse, so the attribute is switched on for the lookup and then put
    // back to its earlier value, which may already have been on.
    QWidget* widgetBelow(const QPoint& global)
    {
        QWidget* top = m_view->window();
        const bool was = m_view->testAttribute(Qt::WA_TransparentForMouseEvents);
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        QWidget* below = top->childAt(top->mapFromGlobal(global));
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents, was);
        // A point over no child belongs to the window itself. If the view is that window, there is
        // nothing beneath it and the result is null.
        if (!below)
            below = top;
        return below == m_view ? nullptr : below;
    }

    bool forward(QMouseEvent* me)
    {
        if (!m_target)
            return true; // nothing below: the press is swallowed, not taken
        // The receiver expects positions relative to itself, so the event is rebuilt with a new
        // local point while the scene and global points, buttons and modifiers carry over.
        // sendEvent() delivers before it returns, so a copy on the stack is enough.
        const QPointF local = QPointF(m_target->mapFromGlobal(me->globalPosition().toPoint()));
        QMouseEvent copy(me->type(), local, me->scenePosition(), me->globalPosition(), me->button(), me->buttons(),
                         me->modifiers());
        QApplication::sendEvent(m_target, &copy);
        return true;
    }

    // A plain pointer will do because the filter is the view's child and is deleted with it. The
    // target belongs to someone else and may vanish in the middle of a drag, so it is a QPointer
    // that turns null.
    QWidget* m_view;
    std::function<bool(const QPointF&)> m_inside;
    QPointer<QWidget> m_target;
};

} // namespace

// `inside` gets points in w's coordinates and returns true where w should take the press itself.
// An empty function installs no filter.
void setPointInside(QWidget* w, std::function<bool(const QPointF&)> inside)
{
    if (!w)
        return;
    for (QObject* c : w->children())
        if (auto* f = dynamic_cast<PassThroughFilter*>(c)) {
            w->removeEventFilter(f);
            delete f;
        }
    if (!inside)
        return;
    // The filter becomes a child of w and holds the function until it is deleted, so whatever the
    // function captures must remain valid that long.
    auto* f = new PassThroughFilter(w, std::move(inside));
    w->installEventFilter(f);
}

} // namespace view

namespace {

// Drawn stand-ins for the few toolbar glyphs the program uses, for desktops
// whose icon theme lacks them.
class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(QString name) : m_name(std::move(name)) {}
    QIconEngine* clone() const override { return new DrawnIconEngine(m_name); }
    QString key() const override { return QStringLiteral("inkora-drawn"); }

    // Picks a glyph by the start of the name, so variants such as "list-add-symbolic" match too;
    // an unknown name gets a small circle. Shapes are fractions of the rectangle and so scale to
    // any size.
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QColor c = QApplication::palette().color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                                 QPalette::ButtonText);
        // The pen is a twelfth of the width but at least 1.5, so small icons keep visible lines:
        // 24 wide gives 2, while 12 wide would give 1 and is raised to 1.5.
        QPen pen(c, std::max(1.5, rect.width() / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        // An 18% margin on each side leaves 64% for the glyph and keeps the thick round line ends
        // within the icon.
        const QRectF r = QRectF(rect).adjusted(rect.width() * 0.18, rect.height() * 0.18, -rect.width() * 0.18,
                                               -rect.height() * 0.18);
        const QPointF c0 = r.center();
        const QString n = m_name;
        if (n.startsWith(QLatin1String("list-add"))) {
            p->drawLine(QPointF(c0.x(), r.top()), QPointF(c0.x(), r.bottom()));
            p->drawLine(QPointF(r.left(), c0.y()), QPointF(r.right(), c0.y()));
        } else if (n.startsWith(QLatin1String("edit-undo")) || n.startsWith(QLatin1String("edit-redo"))) {
            const bool redo = n.startsWith(QLatin1String("edit-redo"));
            QPainterPath path;
            const double sx = redo ? -1 : 1;
            // Mirrors the horizontal fractions for redo, so one path serves both arrows. In a box
            // from 0 to 100, X(0.15) is 15 for undo and 85 for redo; sx flips the arrowhead
            // offsets to match.
            auto X = [&](double f) { return redo ? r.right() - (f * r.width()) : r.left() + f * r.width(); };
            path.moveTo(X(0.15), r.top() + r.height() * 0.45);
            path.cubicTo(X(0.45), r.top() + r.height() * 0.05, X(1.05), r.top() + r.height() * 0.25,
                         X(0.85), r.bottom());
            p->drawPath(path);
            QPointF tip(X(0.15), r.top() + r.height() * 0.45);
            p->drawLine(tip, tip + QPointF(sx * r.width() * 0.05, -r.height() * 0.35));
            p->drawLine(tip, tip + QPointF(sx * r.width() * 0.35, r.height() * 0.05));
        } else if (n.startsWith(QLatin1String("go-previous"))) {
            p->drawLine(QPointF(r.right() - r.width() * 0.25, r.top()), QPointF(r.left() + r.width() * 0.25, c0.y()));
            p->drawLine(QPointF(r.left() + r.width() * 0.25, c0.y()), QPointF(r.right() - r.width() * 0.25, r.bottom()));
        } else if (n.startsWith(QLatin1String("edit-find"))) {
            p->drawEllipse(QRectF(r.left(), r.top(), r.width() * 0.65, r.height() * 0.65));
            p->drawLine(QPointF(r.left() + r.width() * 0.58, r.top() + r.height() * 0.58), r.bottomRight());
        } else if (n.startsWith(QLatin1String("user-trash")) || n.startsWith(QLatin1String("edit-delete"))) {
            p->drawLine(QPointF(r.left(), r.top() + r.height() * 0.15), QPointF(r.right(), r.top() + r.height() * 0.15));
            p->drawRect(QRectF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.15, r.width() * 0.7,
                               r.height() * 0.85));
        } else if (n.startsWith(QLatin1String("view-refresh"))) {
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Starting at 30 and spanning 300 degrees leaves a 60-degree gap on the right.
            p->drawArc(r, 30 * 16, 300 * 16);
        } else if (n.startsWith(QLatin1String("document-send")) || n.startsWith(QLatin1String("emblem-shared"))) {
            p->drawRect(QRectF(r.left(), c0.y(), r.width(), r.height() / 2));
            p->drawLine(QPointF(c0.x(), r.top()), QPointF(c0.x(), r.bottom() - r.height() * 0.2));
            p->drawLine(QPointF(c0.x(), r.top()), QPointF(c0.x() - r.width() * 0.2, r.top() + r.height() * 0.2));
            p->drawLine(QPointF(c0.x(), r.top()), QPointF(c0.x() + r.width() * 0.2, r.top() + r.height() * 0.2));
        } else {
            p->drawEllipse(r.adjusted(r.width() * 0.2, r.height() * 0.2, -r.width() * 0.2, -r.height() * 0.2));
        }
        p->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap has undefined contents, so it must be cleared before the glyph is painted
        // on it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

private:
    QString m_name;
};

} // namespace

// Tries the symbolic form, the plain name, Qt's own fallback and finally a drawn glyph, so the
// result is never a null icon.
QIcon themeIcon(const QString& name)
{
    // A static initialiser runs once, on the first call, so later changes to the environment or
    // the icon folders are not picked up here.
    static const bool themeChosen = [] {
        // Without a desktop platform theme (offscreen, bare window managers) Qt
        // knows neither the icon folders nor a theme: use the freedesktop ones.
        QStringList paths = QIcon::themeSearchPaths();
        QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (dataDirs.isEmpty())
            dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
        dataDirs.prepend(QDir::homePath() + QStringLiteral("/.local/share"));
        for (const QString& d : dataDirs) {
            const QString icons = d + QStringLiteral("/icons");
            if (!paths.contains(icons) && QDir(icons).exists())
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        // A theme the desktop has already chosen is kept; only an empty or bare fallback name is
        // replaced, and only if the new theme's index file is found.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
            for (const QString& p : paths)
                if (QFileInfo::exists(p + QStringLiteral("/Adwaita/index.theme"))) {
                    QIcon::setThemeName(QStringLiteral("Adwaita"));
                    break;
                }
        }
        return true;
    }();
    (void)themeChosen;
    // The flat symbolic forms suit toolbars best; then the full-colour ones.
    const QString symbolic = name.endsWith(QLatin1String("-symbolic")) ? name : name + QStringLiteral("-symbolic");
    if (QIcon::hasThemeIcon(symbolic))
        return QIcon::fromTheme(symbolic);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    QIcon fromFallback = QIcon::fromTheme(name);
    // An icon object can be non-null and still hold no images, so one that reports no sizes is
    // passed over in favour of the drawn glyph.
    if (!fromFallback.isNull() && !fromFallback.availableSizes().isEmpty())
        return fromFallback;
    return QIcon(new DrawnIconEngine(name));
}

namespace style {
void setStyleSheet(const QString& sheet)
{
    // The cast gives null when there is no application object or it is not a widget one, and the
    // call then does nothing.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(sheet);
}
void setPalette(const QPalette& palette)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(palette);
}

namespace {
struct PopupColors {
    QColor background{248, 248, 248};
    QColor text{Qt::black};
};
// The pair is made on first use, so the default colours are available even before setPopupColors
// is called.
PopupColors& popupColors()
{
    static PopupColors colors;
    return colors;
}
// Weighted brightness from 0 for black to 1 for white. Channels are made linear before weighting,
// because stored colour values do not grow in step with light. Alpha is ignored.
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// Blends from a at t = 0 to b at t = 1; the result is opaque whatever alpha the inputs had.
QColor mixed(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
                            float(a.blueF() * (1 - t) + b.blueF() * t));
}
} // namespace

// Runs from 1 for equal colours to 21 for black on white (1.05 / 0.05). Argument order does not
// matter, and the added 0.05 keeps the divisor above zero.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Invalid colours fall back to the defaults. Popups already built are not told of the change; they
// must fetch the colours again.
void setPopupColors(const QColor& background, const QColor& text)
{
    PopupColors c;
    // Shown over whatever lies below, a translucent card is hard to read: opaque.
    c.background = background.isValid() ? background.toRgb() : QColor(248, 248, 248);
    c.background.setAlpha(255);
    c.text = text.isValid() ? text.toRgb() : QColor(Qt::black);
    c.text.setAlpha(255);
    // Text too close to the background gives way to black or white, whichever stands out more.
    // Grey 150 on the default 248 background reaches only about 2.8, so it becomes black, at about
    // 19.8. Both colours are opaque by now, which matters because the ratio ignores alpha.
    if (contrastRatio(c.text, c.background) < 4.5)
        c.text = contrastRatio(Qt::black, c.background) >= contrastRatio(Qt::white, c.background) ? QColor(Qt::black)
                                                                                                   : QColor(Qt::white);
    popupColors() = c;
}

QColor popupBackgroundColor()
{
    return popupColors().background;
}

QColor popupTextColor()
{
    return popupColors().text;
}

// Moves the text 30% towards the background, so it looks fainter on light and dark cards alike:
// black on 248 gives a grey of about 74.
QColor popupSecondaryTextColor()
{
    return mixed(popupColors().text, popupColors().background, 0.3);
}

// Chooses the red that contrasts more with the current background. On the default light card the
// dark red wins, about 5.8 to 2.4; on black the light one does.
QColor popupDestructiveColor()
{
    const QColor dark(0xc0, 0x1c, 0x28), light(0xff, 0x7b, 0x7b);
    const QColor bg = popupColors().background;
    return contrastRatio(dark, bg) >= contrastRatio(light, bg) ? dark : light;
}

// Starts from the application palette, so roles not set here, such as the highlight, keep its
// colours. Active and inactive groups are set alike so that a popup does not change colour when
// its window loses activation.
QPalette popupPalette()
{
    QPalette p = QApplication::palette();
    const QColor bg = popupBackgroundColor(), fg = popupTextColor();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, bg);
        p.setColor(group, QPalette::WindowText, fg);
        p.setColor(group, QPalette::Base, bg);
        p.setColor(group, QPalette::Text, fg);
        p.setColor(group, QPalette::Button, bg);
        p.setColor(group, QPalette::ButtonText, fg);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, bg);
    p.setColor(QPalette::Disabled, QPalette::Base, bg);
    p.setColor(QPalette::Disabled, QPalette::Button, bg);
    // Disabled text uses the fainter secondary colour, so unavailable entries still look different
    // from enabled ones.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, popupSecondaryTextColor());
    return p;
}
} // namespace style

} // namespace inkora::platform
