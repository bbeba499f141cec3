/*
 * Shows a short text box on a view, holding it back while an earlier one exists. showToast creates
 * the toast hidden and starts it at once or when the earlier toast is destroyed; start sizes and
 * places it, fades it in and, after the interval, fades it out and deletes it. The view owns the
 * toast as its child, so the delayed callbacks check a QPointer in case it went first. For the
 * same reason a caller must not rely on the returned pointer staying valid.
 */
#include "ui/ToastView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Animation.h"
#include "ui/HudColors.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>

namespace inkora {

namespace {
constexpr int kPadding = 10;
constexpr int kMargin = 10;
constexpr double kFade = 0.2;
} // namespace

ToastView::ToastView(QWidget* parent, QString text) : QWidget(parent), m_text(std::move(text))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    QFont f = font();
    f.setPointSizeF(13);
    setFont(f);
}

ToastView* ToastView::showToast(QWidget* view, const QString& text, double interval, const QString& position)
{
    if (!view)
        return nullptr;
    // The toast still up or waiting on this view, if any: the new one follows it.
    const auto earlier = view->findChildren<ToastView*>(Qt::FindDirectChildrenOnly);
    ToastView* before = earlier.isEmpty() ? nullptr : earlier.last();
    auto* toast = new ToastView(view, text);
    // Hidden explicitly, so showing the parent does not bring up a toast that is still waiting.
    toast->hide();
    QPointer<ToastView> guard(toast);
    auto start = [guard, interval, position] {
        if (guard)
            guard->start(interval, position);
    };
    // With the new toast as context, the connection ends if that toast is destroyed before its
    // turn.
    if (before)
        connect(before, &QObject::destroyed, toast, start);
    else
        start();
    return toast;
}

void ToastView::start(double interval, const QString& position)
{
    QWidget* view = parentWidget();
    if (!view)
        return;
    const QFontMetrics fm(font());
    // In a view 400 wide, 0.8 gives 320 and the text may take 300; narrow views still get 40.
    const int maxWidth = std::max(40, int(view->width() * 0.8) - 2 * kPadding);
    // The flags match those in paintEvent; otherwise the text would wrap differently from the
    // measured box.
    const QRect textRect = fm.boundingRect(QRect(0, 0, maxWidth, 10000), Qt::TextWordWrap | Qt::AlignCenter, m_text);
    const QSize size(textRect.width() + 2 * kPadding, textRect.height() + 2 * kPadding);
    int y = kMargin;
    if (position == QLatin1String("center"))
        y = (view->height() - size.height()) / 2;
    else if (position == QLatin1String("bottom"))
        y = view->height() - size.height() - kMargin;
    setGeometry((view->width() - size.width()) / 2, y, size.width(), size.height());
    show();
    raise();

    QPointer<ToastView> guard(this);
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1);
    setGraphicsEffect(effect);
    auto setOpacity = [guard](double a) {
        if (guard)
            if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(guard->graphicsEffect()))
                e->setOpacity(a);
    };
    platform::Animation::animateValue(kFade, 0, 1, setOpacity);
    // Counted from the start of the fade-in: an interval of 3.0 leads to removal at about 3.2
    // seconds.
    platform::Dispatch::mainAfter(interval, [guard, setOpacity] {
        if (!guard)
            return;
        platform::Animation::animateValue(kFade, 1, 0, setOpacity, [guard](bool) {
            if (guard)
                guard->deleteLater();
        });
    });
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hud::boxColor());
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    p.setPen(hud::textColor());
    p.drawText(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::TextWordWrap | Qt::AlignCenter, m_text);
}

} // namespace inkora
