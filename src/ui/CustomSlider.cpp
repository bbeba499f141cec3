/*
 * Draws and operates a float slider whose geometry derives from the value: systemThumbRect turns
 * the value into a thumb position, and valueForX turns a pointer position back into a value. Value
 * changes go through setValue, which pins, refreshes the number label and repaints; the mouse code
 * then emits valueChanged itself. A press is first counted as a click, which may reset the value
 * or open typed input, and otherwise may start a drag. Moves follow the drag, and the release ends
 * it and fades the number label out.
 */
#include "ui/CustomSlider.h"

#include "ui/SliderManualInputHandler.h"

#include "platform/uikit/Animation.h"
#include "settings/Theme.h"
#include "settings/ThemeAppearance.h"
#include "ui/BaseLabel.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

// Typed input goes to the program's handler unless another was set.
SliderManualInputProtocol*& handler()
{
    // Created on first use. A null pointer set later is kept, and a triple click then opens
    // nothing.
    static SliderManualInputProtocol* h = &SliderManualInputHandler::sharedInstance();
    return h;
}

constexpr double kThumbWidening = 10;
constexpr double kTouchExtension = 22;
constexpr double kDefaultThumb = 28;
// Serves two tests: how far apart two presses may be to count as one series, and how far a move
// may go before it ends that series.
constexpr double kClickSlop = 8;

QSizeF thumbSize()
{
    // Layout, hit testing and painting share this size, so they agree on where the thumb is.
    const auto& look = CurrentThemeAppearance();
    if (look.slider && look.slider->thumb && !look.slider->thumb->isNull())
        return look.slider->thumb->size();
    return QSizeF(kDefaultThumb, kDefaultThumb);
}

float finiteOr(float v, float fallback)
{
    // NaN passes through std::clamp unchanged because its comparisons are false, so it has to be
    // replaced before pinning.
    return std::isfinite(v) ? v : fallback;
}

} // namespace

CustomSlider::CustomSlider(QWidget* parent) : QWidget(parent)
{
    init(false);
}

CustomSlider::CustomSlider(const QRectF& frame, bool textLeft, QWidget* parent) : QWidget(parent)
{
    init(textLeft);
    setFrame(frame);
}

CustomSlider::~CustomSlider() = default;

void CustomSlider::setSliderManualInputProtocol(SliderManualInputProtocol* h)
{
    handler() = h;
}

SliderManualInputProtocol* CustomSlider::sliderManualInputProtocol()
{
    return handler();
}

void CustomSlider::init(bool textLeft)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_textLabel = new BaseLabel(this);
    m_textLabel->setNumberOfLines(1);
    m_textLabel->setLineBreakMode(int(LineBreakMode::TruncateTail));
    m_textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_extendTouchArea = true;

    m_numberLabel = new OutlineLabel(QRectF(0, 0, 80, 30), this);
    // Black at 0.85 once (not again through the background alpha, which left a
    // grey pill that white text cannot be read on).
    m_numberLabel->setBackgroundColor(platform::Color::white(0, 0.85));
    m_numberLabel->setCornerRadius(12);
    m_numberLabel->setTextAlignment(int(TextAlignment::Center));
    m_numberLabel->setTextColor(platform::Color::whiteColor());
    m_numberLabel->setShadowColor(std::nullopt);
    m_numberLabel->setFont(GetThemeFontOfSize(16));
    m_numberLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label owns the effect. showNumberLabel and hideNumberLabel cast the label's effect to
    // this type, so it must not be replaced by another kind.
    m_numberLabel->setGraphicsEffect(new QGraphicsOpacityEffect(m_numberLabel));
    m_numberLabel->setHidden(true);
    // The label is already hidden here, so this sets its text without placing it.
    refreshNumber();
    m_textLeft = textLeft;
    layoutCaption();
}

void CustomSlider::setMinimumValue(float v)
{
    m_min = finiteOr(v, 0);
    // The newer bound wins and pushes the other along, which keeps the minimum at or below the
    // maximum as std::clamp requires. From the initial range 0 to 1 with value 0, a minimum of 5
    // gives the range 5 to 5 and the value 5.
    if (m_max < m_min)
        m_max = m_min;
    setValue(m_value);
}

void CustomSlider::setMaximumValue(float v)
{
    m_max = finiteOr(v, 1);
    if (m_min > m_max)
        m_min = m_max;
    setValue(m_value);
}

void CustomSlider::setValue(float v, bool animated)
{
    (void)animated;
    // A value that is not finite becomes the minimum.
    const float pinned = std::clamp(finiteOr(v, m_min), m_min, m_max);
    m_value = pinned;
    refreshNumber();
    update();
}

void CustomSlider::placeNumberLabel()
{
    // Beside the thumb, never over it, and following it while it moves: to its
    // right where there is room, else to its left; within the slider's bounds so
    // that nothing of it is cut off.
    constexpr double w = 80, h = 30, gap = 6;
    const QRectF b = rect();
    const QRectF thumb = systemThumbRect();
    double x = thumb.right() + gap;
    // In a slider 200 wide with the thumb from 100 to 128, the right-hand place starts at 134 and
    // would end at 214, so the label goes to 100 - 6 - 80 = 14.
    if (x + w > b.width() && thumb.left() - gap - w >= 0)
        x = thumb.left() - gap - w;
    x = std::clamp(x, 0.0, std::max(0.0, b.width() - w));
    const double y = std::clamp(thumb.center().y() - h / 2, 0.0, std::max(0.0, b.height() - h));
    m_numberLabel->setFrame(QRectF(std::round(x), std::round(y), w, h));
}

void CustomSlider::refreshNumber()
{
    m_numberLabel->setText(QString::asprintf("%.2f", double(m_value)));
    // A hidden label is left where it is; showNumberLabel places it when a drag starts.
    if (!m_numberLabel->isHidden())
        placeNumberLabel();
}

void CustomSlider::setText(const QString& text)
{
    m_text = text;
    m_textLabel->setText(text);
    layoutCaption();
}

void CustomSlider::setTextLeft(bool on)
{
    m_textLeft = on;
    layoutCaption();
}

void CustomSlider::setFrame(const QRectF& frame)
{
    setGeometry(frame.toRect());
    // Called directly because a widget that is not yet visible gets its resize event later, just
    // before it is shown.
    layoutCaption();
}

void CustomSlider::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutCaption();
}

void CustomSlider::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        update();
}

void CustomSlider::layoutCaption()
{
    if (!m_textLabel)
        return;
    const QSizeF s = m_textLabel->sizeThatFits(QSizeF(0, 0));
    const double w = s.width(), h = s.height();
    const QRectF b = rect();
    QPointF centre;
    // With a caption of 41 by 17 in a slider 40 high, the left layout centres it at (22, 20). The
    // layout above the track centres it at (30, 1), which puts its top at -7.5, and the check
    // below moves that to 0.
    if (m_textLeft)
        centre = QPointF(std::trunc(w / 2 + 2), std::trunc(b.height() / 2));
    else
        centre = QPointF(std::trunc(w / 2) + 10, std::trunc(b.height() / 2 - (h + 2)));
    QRectF f(centre.x() - w / 2, centre.y() - h / 2, w, h);
    // A widget draws nothing outside its parent: a caption above the track starts
    // at the slider's top at the highest.
    if (f.top() < 0)
        f.moveTop(0);
    // Rounded outwards to whole points so that the text is not clipped: a left edge of 1.5 becomes
    // 1 and a right edge of 42.5 becomes 43.
    const QRectF out(std::floor(f.left()), std::floor(f.top()), std::ceil(f.right()) - std::floor(f.left()),
                     std::ceil(f.bottom()) - std::floor(f.top()));
    m_textLabel->setFrame(out);
    update();
}

QRectF CustomSlider::trackRectForBounds(const QRectF& bounds) const
{
    const double th = 4;
    QRectF r(bounds.x() + 2, bounds.center().y() - th / 2, std::max(0.0, bounds.width() - 4), th);
    if (m_textLeft) {
        // Uses the width layoutCaption gave the label, so the caption must be laid out first. In a
        // slider 200 wide the track runs from 2 to 198; a caption 42 wide moves its start to 2 +
        // 46 = 48. The minimum with the right edge keeps the track's width from going negative.
        const double cw = m_textLabel ? m_textLabel->width() + 4 : 4;
        r.setLeft(std::min(r.right(), r.left() + cw));
    }
    return r;
}

QRectF CustomSlider::systemThumbRect() const
{
    const QRectF track = trackRectForBounds(rect());
    const QSizeF ts = thumbSize();
    // An empty range puts the thumb at the left end instead of dividing by zero. The thumb travels
    // the track's width less its own: with a track of 196 from 2 and a thumb 28 wide, the value
    // 0.5 of 0 to 1 gives x = 2 + 0.5 * 168 = 86.
    const double span = m_max > m_min ? double(m_value - m_min) / double(m_max - m_min) : 0;
    const double x = track.left() + span * std::max(0.0, track.width() - ts.width());
    return QRectF(x, track.center().y() - ts.height() / 2, ts.width(), ts.height());
}

QRectF CustomSlider::thumbRect() const
{
    // The widening serves hit testing; painting uses the unwidened rectangle.
    return systemThumbRect().adjusted(-kThumbWidening, 0, kThumbWidening, 0);
}

QRectF CustomSlider::touchRect() const
{
    QRectF r = m_startAnywhere ? QRectF(rect()) : thumbRect();
    // Extends upwards and downwards alone, so the sideways reach stays that of the thumb or the
    // whole slider.
    if (m_extendTouchArea)
        r.adjust(0, -kTouchExtension, 0, kTouchExtension);
    return r;
}

float CustomSlider::valueForX(double x) const
{
    const QRectF track = trackRectForBounds(rect());
    // The inverse of systemThumbRect: x = 100 on that same track gives (100 - 2 - 14) / 168 = 0.5.
    // The lower limit of 1 avoids a division by zero when the thumb fills the track.
    const double span = std::max(1.0, track.width() - thumbSize().width());
    const double t = std::clamp((x - track.left() - thumbSize().width() / 2) / span, 0.0, 1.0);
    return float(double(m_min) + t * double(m_max - m_min));
}

void CustomSlider::attachDoubleTapToReset()
{
    m_resetOnDoubleTap = true;
}

void CustomSlider::press(const QPointF& pos)
{
    const int interval = QApplication::styleHints() ? QApplication::styleHints()->mouseDoubleClickInterval() : 400;
    // Compared with the previous press, not the first of the series. A count of 0, left by a drag
    // or a triple click, starts a new series.
    if (m_clicks > 0 && m_lastClick.isValid() && m_lastClick.elapsed() <= interval &&
        QLineF(pos, m_lastClickPos).length() <= kClickSlop)
        ++m_clicks;
    else
        m_clicks = 1;
    m_lastClick.restart();
    m_lastClickPos = pos;

    if (m_clicks == 2 && m_resetOnDoubleTap) {
        // Pinned, so a range of 5 to 10 resets to 5. The report goes out even if the value was the
        // same, and the hit test further down already sees the thumb at its new place.
        setValue(0);
        emit valueChanged(m_value);
    }
    if (m_clicks >= 3) {
        // Starts the count afresh, so a fourth quick click is a first one again. Returning here
        // keeps a drag from starting as typed input opens.
        m_clicks = 0;
        if (SliderManualInputProtocol* h = handler())
            h->showManualInputForSlider(this);
        return;
    }
    if (touchRect().contains(pos)) {
        m_tracking = true;
        // Remembers where the thumb was gripped so that it does not jump: pressed at 105 with its
        // centre at 100, a move to 115 puts the centre at 110.
        m_grabOffset = pos.x() - systemThumbRect().center().x();
        if (!m_startAnywhere || thumbRect().contains(pos))
            ;
        else
            m_grabOffset = 0;
        // Away from the thumb the offset is 0, so the first move brings the thumb's centre under
        // the pointer; the press itself leaves the value alone.
        showNumberLabel();
    }
}

void CustomSlider::mousePressEvent(QMouseEvent* e)
{
    // The base class ignores the event, which lets it travel on to the parent widget.
    if (e->button() != Qt::LeftButton || !isEnabled())
        return QWidget::mousePressEvent(e);
    press(e->position());
    e->accept();
}

void CustomSlider::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Our own counting: the second press of a double click is a press like any other.
    mousePressEvent(e);
}

void CustomSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_tracking)
        return QWidget::mouseMoveEvent(e);
    // Measured from the press. A smaller shift still moves the value but keeps the click count.
    if (QLineF(e->position(), m_lastClickPos).length() > kClickSlop)
        m_clicks = 0; // a drag is no click
    const float v = valueForX(e->position().x() - m_grabOffset);
    if (v != m_value) {
        setValue(v);
        emit valueChanged(m_value);
    }
    e->accept();
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_tracking) {
        m_tracking = false;
        hideNumberLabel();
    }
    e->accept();
}

void CustomSlider::showNumberLabel()
{
    // Makes the end of an earlier fade-out find an outdated number, so it does not hide the label
    // during this drag.
    ++m_fadeGeneration;
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_numberLabel->graphicsEffect());
    effect->setOpacity(0);
    m_numberLabel->setHidden(false);
    // Needed here because value changes made while the label was hidden did not move it.
    placeNumberLabel();
    m_numberLabel->raise();
    // The animation can outlive the slider, so the effect is held by a pointer that turns null
    // with it.
    QPointer<QGraphicsOpacityEffect> fx(effect);
    platform::Animation::animateValue(0.33, 0, 1, [fx](double v) {
        if (fx)
            fx->setOpacity(v);
    });
}

void CustomSlider::hideNumberLabel()
{
    const quint64 generation = ++m_fadeGeneration;
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_numberLabel->graphicsEffect());
    QPointer<CustomSlider> self(this);
    QPointer<QGraphicsOpacityEffect> fx(effect);
    // Starting from the current opacity avoids a jump when the release comes during the fade-in.
    const double from = effect->opacity();
    platform::Animation::animateValue(
        2.0, from, 0,
        [fx](double v) {
            if (fx)
                fx->setOpacity(v);
        },
        [self, generation](bool) {
            // If the release made the number 2 and a new press has made it 3, this end of the fade
            // leaves the label visible.
            if (self && self->m_fadeGeneration == generation)
                self->m_numberLabel->setHidden(true);
        });
}

void CustomSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QRectF track = trackRectForBounds(rect());
    const QRectF thumb = systemThumbRect();
    // Both track parts meet under the thumb's centre, and the thumb is drawn last, over the joint.
    const double split = thumb.center().x();
    const auto& look = CurrentThemeAppearance();
    const QRectF minPart(track.left(), track.top(), std::max(0.0, split - track.left()), track.height());
    const QRectF maxPart(split, track.top(), std::max(0.0, track.right() - split), track.height());
    // The theme's look needs all three images; with one of them absent, the whole slider is drawn
    // in the platform's look.
    if (look.slider && look.slider->minimumTrack && look.slider->maximumTrack && look.slider->thumb) {
        const ThemeSliderLook& sl = *look.slider;
        const QImage minImg = sl.minimumTrack->uprightQImage();
        const QImage maxImg = sl.maximumTrack->uprightQImage();
        // Both parts take the height of the maximum image, at least 2, and the images are
        // stretched to fill them.
        const double th = std::max(2.0, sl.maximumTrack->size().height());
        const QRectF minR(minPart.left(), track.center().y() - th / 2, minPart.width(), th);
        const QRectF maxR(maxPart.left(), track.center().y() - th / 2, maxPart.width(), th);
        p.drawImage(minR, minImg);
        p.drawImage(maxR, maxImg);
        p.drawImage(thumb, sl.thumb->uprightQImage());
    } else {
        // The platform's look: a blue filled part, a grey rest, a white round thumb.
        QPainterPath a, b;
        a.addRoundedRect(minPart, 2, 2);
        b.addRoundedRect(maxPart, 2, 2);
        p.fillPath(a, QColor(0, 122, 255));
        p.fillPath(b, QColor(182, 182, 182));
        p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        p.setBrush(Qt::white);
        // Drawn one point inside the thumb's rectangle, which leaves room for the outline.
        p.drawEllipse(thumb.adjusted(1, 1, -1, -1));
    }
}

} // namespace inkora
