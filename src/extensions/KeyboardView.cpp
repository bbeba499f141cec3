/*
 * Builds key pads from JSON layouts, paints their keys and turns mouse or touch input into key
 * presses. A loaded key keeps its frame in design units, and the pad maps it to real pixels on
 * each layout. Mouse and touch events meet in the same three steps, touchBegan, touchMoved and
 * endTouches, which move the highlight, grow the trail and call pressKey. Delayed presses carry
 * the repeat token they were started with and are dropped once the pad's token has moved on, so
 * raising it is how a pending press or repeat is cancelled. The letter pad adds a one-shot shift
 * on top of pressKey.
 */
#include "extensions/KeyboardView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/Animation.h"
#include "base/DeviceHardware.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QVariantList>

namespace inkora {

// Takes effect for keys built afterwards, since the key constructor reads it once; keys already
// made keep their font.
QString s_keyboardFontName;

namespace {

QColor toQ(const platform::Color& c) { return c.toQColor(); }

// Linear blend per channel with alpha fixed at 1. Halfway from white to (0.8, 0.8, 1) gives (0.9,
// 0.9, 1).
platform::Color mix(const platform::Color& a, const platform::Color& b, double t)
{
    const QColor qa = a.toQColor(), qb = b.toQColor();
    return platform::Color::rgb(qa.redF() + (qb.redF() - qa.redF()) * t, qa.greenF() + (qb.greenF() - qa.greenF()) * t,
                                qa.blueF() + (qb.blueF() - qa.blueF()) * t, 1);
}

} // namespace

// --- a key ---------------------------------------------------------------------

KeyboardButtonView::KeyboardButtonView(const QString& text, int tag, QWidget* parent)
    : QLabel(text, parent)
    , m_tag(tag)
    , m_bgColor(platform::Color::white(1))
    , m_highlightColor(platform::Color::rgb(0.8, 0.8, 1.0, 1))
    , m_current(m_bgColor)
    , m_borderColor(platform::Color::white(0.9, 1))
{
    QFont f = font();
    // pointSizeF is not positive when a font is sized in pixels, hence the fallback of 13. The
    // size is worked out before the family is replaced, because a QFont made from a name starts at
    // a default size.
    double points = f.pointSizeF() > 0 ? f.pointSizeF() : 13;
    if (DeviceHardware::isIPad())
        points *= 1.6;
    if (!s_keyboardFontName.isEmpty())
        f = QFont(s_keyboardFontName); // falls back to a default family when missing
    f.setPointSizeF(points);
    setFont(f);
    setAlignment(Qt::AlignCenter);
    // Dark text on the white key, whatever the theme's palette says.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAttribute(Qt::WA_TransparentForMouseEvents); // the pad follows the touches
}

void KeyboardButtonView::setBorder(const platform::Color& color, double width)
{
    m_borderColor = color;
    m_borderWidth = width;
    update();
}

void KeyboardButtonView::animateTo(const platform::Color& to)
{
    // Starting from the colour shown now, not from the resting colour, avoids a jump when a key is
    // released in the middle of its highlight fade.
    const platform::Color from = m_current;
    // The animation can outlive the key, so each step checks the guarded pointer first.
    QPointer<KeyboardButtonView> self(this);
    platform::Animation::animateValue(0.15, 0, 1, [self, from, to](double t) {
        if (!self)
            return;
        self->m_current = mix(from, to, t);
        self->update();
    });
}

void KeyboardButtonView::showHighlightedBackground()
{
    m_highlighted = true;
    animateTo(m_highlightColor);
}

void KeyboardButtonView::hideHighlightedBackground()
{
    m_highlighted = false;
    animateTo(m_bgColor);
}

void KeyboardButtonView::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends this painter before QLabel paints the text, as a widget can have
        // one active painter at a time.
        QPainter p(this);
        p.fillRect(rect(), toQ(m_current));
        QPen pen(toQ(m_borderColor));
        pen.setWidthF(m_borderWidth);
        p.setPen(pen);
        // A pen is centred on its path, so insetting by half the width keeps the whole border
        // inside the key; a width of 6 insets by 3.
        const double h = m_borderWidth / 2;
        p.drawRect(QRectF(rect()).adjusted(h, h, -h, -h));
    }
    QLabel::paintEvent(event);
}

// --- a pad ---------------------------------------------------------------------

KeyboardView::KeyboardView(QWidget* parent)
    : QWidget(parent)
{
    // Without this attribute Qt does not deliver touch events to the widget.
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The pad covers the canvas where no key is.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(230, 230, 230));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(int(kDesignWidth), int(kDesignHeight));
}

// Any name but the letter pad's yields a decimal pad. The pad belongs to the given parent, or to
// the caller when there is none.
KeyboardView* KeyboardView::load(const QString& name, QWidget* parent)
{
    QFile file(platform::Paths::join(platform::Paths::resources(), QStringLiteral("keyboard/%1.json").arg(name)));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QVariant parsed = platform::Json::read(file.readAll());
    if (parsed.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantList keys = parsed.toMap().value(QStringLiteral("keys")).toList();
    if (keys.isEmpty())
        return nullptr;
    KeyboardView* pad = nullptr;
    KeyboardLetterView* letters = nullptr;
    if (name == QLatin1String("KeyboardLetterView"))
        pad = letters = new KeyboardLetterView(parent);
    else
        pad = new KeyboardDecimalView(parent);
    for (const QVariant& v : keys) {
        const QVariantMap k = v.toMap();
        const QVariantList f = k.value(QStringLiteral("frame")).toList();
        // A key without exactly four frame values is skipped and the rest still load.
        if (f.size() != 4)
            continue;
        KeyboardButtonView* key = pad->addKey(k.value(QStringLiteral("text")).toString(),
                                              k.value(QStringLiteral("tag")).toInt(),
                                              QRectF(f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble()));
        const QString role = k.value(QStringLiteral("name")).toString();
        if (letters && role == QLatin1String("leftShift"))
            letters->leftShift = key;
        else if (letters && role == QLatin1String("rightShift"))
            letters->rightShift = key;
    }
    return pad;
}

KeyboardButtonView* KeyboardView::addKey(const QString& text, int tag, const QRectF& designFrame)
{
    auto* key = new KeyboardButtonView(text, tag, this);
    m_originalFrames.insert(key, designFrame);
    // A child added to a pad already on screen stays hidden until shown, and keyAt ignores hidden
    // keys.
    key->show();
    layoutKeys();
    return key;
}

QList<KeyboardButtonView*> KeyboardView::keys() const
{
    return findChildren<KeyboardButtonView*>(QString(), Qt::FindDirectChildrenOnly);
}

KeyboardButtonView* KeyboardView::keyWithText(const QString& text) const
{
    // Compares with the label as it stands, case included: with shift on, the letter pad's "a" is
    // found as "A".
    for (KeyboardButtonView* k : keys())
        if (k->text() == text)
            return k;
    return nullptr;
}

KeyboardButtonView* KeyboardView::keyWithTag(int tag) const
{
    for (KeyboardButtonView* k : keys())
        if (k->tag() == tag)
            return k;
    return nullptr;
}

void KeyboardView::setFrame(const QRectF& frame)
{
    setGeometry(frame.toRect());
    // Qt sends no resize event when the size is unchanged and delays it while the pad is hidden,
    // so the keys are placed here as well.
    layoutKeys();
}

void KeyboardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutKeys();
}

void KeyboardView::layoutKeys()
{
    const double W = width(), H = height();
    for (auto it = m_originalFrames.cbegin(); it != m_originalFrames.cend(); ++it) {
        const QRectF o = it.value();
        // Size and centre are scaled separately per axis. On a 640 × 200 pad, design frame (10,
        // 20, 30, 40) becomes 60 × 40 centred at (50, 40), so it starts at (20, 20).
        const QSizeF size(W / kDesignWidth * o.width(), H / kDesignHeight * o.height());
        const QPointF centre(W / kDesignWidth * (o.x() + o.width() / 2), H / kDesignHeight * (o.y() + o.height() / 2));
        QRectF r(QPointF(0, 0), size);
        r.moveCenter(centre);
        it.key()->setGeometry(r.toRect());
    }
    // Keys added later would otherwise stack above this view.
    if (panView)
        panView->raise();
}

KeyboardButtonView* KeyboardView::keyAt(const QPointF& location) const
{
    // Keys let the touches through to the pad, so they are found by their frames.
    const QList<KeyboardButtonView*> all = keys();
    // Children are listed from bottom to top, so going backwards finds the uppermost key where
    // frames overlap.
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if ((*it)->isVisible() && QRectF((*it)->geometry()).contains(location))
            return *it;
    return nullptr;
}

void KeyboardView::touchBegan(const QPointF& location)
{
    KeyboardButtonView* key = keyAt(location);
    // A touch between keys starts no trail, yet sliding from there onto a key still highlights and
    // presses it.
    if (!key)
        return;
    // Cancels whatever the previous touch left pending, before this key takes its own token.
    ++m_repeatToken;
    if (m_highlightedKey)
        m_highlightedKey->hideHighlightedBackground();
    key->showHighlightedBackground();
    m_highlightedKey = key;
    pressKey(key);
    if (canRepeat(key)) {
        const qint64 token = m_repeatToken;
        QPointer<KeyboardView> self(this);
        QPointer<KeyboardButtonView> k(key);
        // repeatPress waits one interval of its own, so a held key fires at 0 s, then at about 0.5
        // s, 0.6 s, 0.7 s and so on. A release in between changes the token and the next check
        // stops the chain.
        platform::Dispatch::mainAfter(kRepeatDelay, [self, token, k] {
            if (self && k)
                self->repeatPress(token, k, kRepeatInterval, kRepeatInterval);
        });
    }
    m_trail = QPainterPath();
    m_trail.moveTo(location);
    m_trailVisible = true;
    update();
}

void KeyboardView::touchMoved(const QPointF& location)
{
    KeyboardButtonView* key = keyAt(location);
    // Over a gap the last key stays highlighted and its pending press stays valid.
    if (key && key != m_highlightedKey) {
        if (m_highlightedKey)
            m_highlightedKey->hideHighlightedBackground();
        key->showHighlightedBackground();
        m_highlightedKey = key;
        ++m_repeatToken;
        // The zero second interval means one press after the rest and no repeating. Sliding on to
        // another key within 0.2 s raises the token, so keys merely passed over are not typed.
        repeatPress(m_repeatToken, key, kSlideRest, 0);
    }
    if (m_trailVisible)
        m_trail.lineTo(location);
    update();
}

void KeyboardView::endTouches()
{
    if (m_highlightedKey)
        m_highlightedKey->hideHighlightedBackground();
    m_highlightedKey = nullptr;
    // Stops a running repeat, and also a slide press whose rest has not yet elapsed.
    ++m_repeatToken;
    m_trailVisible = false;
    m_trail = QPainterPath();
    update();
}

void KeyboardView::repeatPress(qint64 token, KeyboardButtonView* key, double interval1, double interval2)
{
    QPointer<KeyboardView> self(this);
    QPointer<KeyboardButtonView> k(key);
    platform::Dispatch::mainAfter(interval1, [self, token, k, interval2] {
        // Checked when the delay ends, as the pad or key may be gone or the touch may have moved
        // on by then.
        if (!self || !k || token != self->m_repeatToken)
            return;
        self->pressKey(k);
        if (interval2 > 0)
            self->repeatPress(token, k, interval2, interval2);
    });
}

// Delete and space repeat, and so do typing keys whose label is one printable ASCII character: "a"
// repeats, while "é" (233) and longer labels do not.
bool KeyboardView::canRepeat(const KeyboardButtonView* key)
{
    if (!key)
        return false;
    if (key->tag() == 7 || key->tag() == 3)
        return true;
    const QString t = key->text();
    return key->tag() == 0 && t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() <= 126;
}

void KeyboardView::pressKey(KeyboardButtonView* key)
{
    if (!key)
        return;
    // Tag 0 marks a typing key, which reports its label; other tags are reported as codes. An
    // unset block makes the press do nothing.
    if (key->tag() != 0) {
        if (specialBlock)
            specialBlock(key->tag());
    } else if (textBlock) {
        textBlock(key->text());
    }
}

void KeyboardView::paintEvent(QPaintEvent*)
{
    // A path holding just its starting point counts as empty, so a tap without movement draws
    // nothing.
    if (!m_trailVisible || m_trail.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0, 0, 255));
    pen.setWidthF(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(m_trail);
}

void KeyboardView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        touchBegan(event->position());
}

void KeyboardView::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry no single button, so the held buttons are tested instead.
    if (event->buttons() & Qt::LeftButton)
        touchMoved(event->position());
}

void KeyboardView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        endTouches();
}

bool KeyboardView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        // A cancelled sequence must clear the highlight and repeat even if no point reports a
        // release.
        bool released = event->type() == QEvent::TouchCancel;
        for (const QEventPoint& point : touch->points()) {
            if (point.state() == QEventPoint::Pressed)
                touchBegan(point.position());
            else if (point.state() == QEventPoint::Updated)
                touchMoved(point.position());
            else if (point.state() == QEventPoint::Released)
                released = true;
        }
        // Lifting any finger ends the sequence, as the pad has one highlight.
        if (released)
            endTouches();
        // Accepting the begin event is what makes Qt keep sending this sequence's updates and end
        // to the pad.
        event->accept();
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

// --- the letter pad --------------------------------------------------------------

void KeyboardLetterView::pressKey(KeyboardButtonView* key)
{
    // Reporting comes first so that the letter goes out in the case on its label. After shift, "a"
    // reads "A", is reported as "A", and then the labels drop back to lower case. Holding it gives
    // "A" followed by "a", as repeats read the label afresh.
    KeyboardView::pressKey(key);
    if (!key)
        return;
    // Both shift keys share one state. Pressing shift again turns it off, and so does pressing
    // another key, delete included.
    if (key == leftShift || key == rightShift) {
        m_shiftOn = !m_shiftOn;
        setLetterTextUppercase(m_shiftOn);
    } else if (m_shiftOn) {
        m_shiftOn = false;
        setLetterTextUppercase(false);
    }
}

// Changes labels and shift borders but not m_shiftOn, which the caller keeps in step.
void KeyboardLetterView::setLetterTextUppercase(bool upper)
{
    for (KeyboardButtonView* key : keys()) {
        const QString t = key->text();
        // Longer labels, such as words on acting keys, keep their case.
        if (t.size() == 1)
            key->setText(upper ? t.toUpper() : t.toLower());
    }
    for (KeyboardButtonView* shift : {leftShift.data(), rightShift.data()}) {
        if (!shift)
            continue;
        if (upper)
            shift->setBorder(platform::Color::rgb(0, 1, 0, 1), DeviceHardware::isIPad() ? 6 : 2);
        else
            shift->setBorder(platform::Color::white(0.9, 1), 1);
    }
}

} // namespace inkora
