/*
 * Lets the user pick a colour by touch or by typed hexadecimal digits, and hands it back when the
 * screen is popped. Mouse events go through handleTouchEvent, which finds the touched area and
 * turns the point into hue, saturation or brightness; typed text goes through textFieldChanged.
 * Both paths end in setColor, which stores the colour, tells colorChangedBlock and refreshes the
 * preview, field, bars and markers. The child widgets must exist before setColor runs. The
 * controller builds the view at its first appearance and reports its colour on leaving the stack.
 */
#include "color/VMColorPickerWheelViewController.h"

#include "base/ColorValues.h"
#include "color/VMColorPickerColorView.h"
#include "settings/VMColorPickerLook.h"
#include "color/VMColorPickerResources.h"

#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QValidator>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

const QColor kFaintBlack(0, 0, 0, 26);

// Refuses any change that would leave more than six characters.
class SixCharacters : public QValidator {
public:
    using QValidator::QValidator;
    // Shorter text counts as Acceptable rather than Intermediate, so Return still emits
    // returnPressed and drops the focus. Which characters are allowed is not checked here;
    // textFieldChanged finds that out by parsing.
    State validate(QString& input, int&) const override { return input.size() <= 6 ? Acceptable : Invalid; }
};

// The marker on the map: a circle of the colour at full brightness.
class ColorBubble : public QWidget {
public:
    using QWidget::QWidget;
    QColor fill = Qt::red;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(fill);
        p.setPen(QPen(QColor::fromRgbF(0.9, 0.9, 0.9, 0.8), 2));
        // The 2-wide pen straddles the outline, so an inset of 1 keeps the whole ring inside the
        // widget.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// The preview: the colour with a 1-point border in the picker's border colour
// (none while that is unset).
class ColorPreview : public QWidget {
public:
    using QWidget::QWidget;
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), fill);
        if (VMColorPickerBorderColor) {
            p.setPen(QPen(VMColorPickerBorderColor->toQColor(), 1));
            // A half-unit inset puts the 1-wide line on the outermost pixels instead of half
            // outside.
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }
};

// Rounds to the nearest whole position: a 38-wide bubble centred on x = 100 gets its left edge at
// 81.
void centreAt(QWidget* w, const QPointF& c)
{
    w->move(int(std::lround(c.x() - w->width() / 2.0)), int(std::lround(c.y() - w->height() / 2.0)));
}

// The widget takes ownership of the effect. With no offset the blur spreads evenly to all sides.
void addShadow(QWidget* w, double opacity)
{
    auto* shadow = new QGraphicsDropShadowEffect(w);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, opacity));
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(2);
    w->setGraphicsEffect(shadow);
}

QColor opaque(const platform::Color& c)
{
    double r = 0, g = 0, b = 0, a = 0;
    c.getRed(&r, &g, &b, &a);
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

} // namespace

// --- gradient bar ---

void VMColorPickerWheelGradientView::setColor1(const platform::Color& c)
{
    // updateIndicatorsColor sets the stops again on every refresh, so equal colours are dropped
    // here to save a repaint. An unset stop never counts as equal.
    if (m_color1 && *m_color1 == c)
        return;
    m_color1 = c;
    setupGradient();
    update();
}

void VMColorPickerWheelGradientView::setColor2(const platform::Color& c)
{
    if (m_color2 && *m_color2 == c)
        return;
    m_color2 = c;
    setupGradient();
    update();
}

void VMColorPickerWheelGradientView::setupGradient()
{
    // With one stop missing m_gradient stays empty and paintEvent draws nothing.
    if (!m_color1 || !m_color2)
        return;
    m_gradient = std::make_pair(opaque(*m_color1), opaque(*m_color2));
}

void VMColorPickerWheelGradientView::paintEvent(QPaintEvent*)
{
    if (!m_gradient)
        return;
    QPainter p(this);
    QLinearGradient g(QPointF(0, 0), QPointF(width(), 0));
    g.setColorAt(0, m_gradient->first);
    g.setColorAt(1, m_gradient->second);
    p.fillRect(rect(), g);
    p.setPen(kFaintBlack);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- wheel view ---

VMColorPickerWheelView::VMColorPickerWheelView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VMColorPickerWheelView"));
    setGeometry(frame);
    // The children come first because layoutViews and setColor write to them. Red is the colour
    // shown until a caller sets another; m_colorSet is still false, so this first call is never
    // skipped as a repeat.
    createViews();
    layoutViews();
    setColor(platform::Color::redColor());
}

QLabel* VMColorPickerWheelView::createIndicator()
{
    auto* indicator = new QLabel(this);
    indicator->setScaledContents(true);
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator->setPixmap(QPixmap::fromImage(VMColorPickerQImage(QStringLiteral("images/common/vmcolorpicker-brightnessguide.png"), QSize(16, 48))));
    // Both indicators start from the brightness bar's geometry, so that bar must exist before the
    // first call. The place is provisional: updateIndicatorsPosition centres each one on its own
    // bar.
    indicator->setGeometry(10, int(m_brightnessView->geometry().center().y()), 16, 48);
    addShadow(indicator, 0.8);
    return indicator;
}

void VMColorPickerWheelView::createViews()
{
    m_rgbLabel = new QLabel(QStringLiteral("RGB: #"), this);
    m_rgbLabel->setAlignment(Qt::AlignCenter);
    QFont lf = VMColorPickerFont.value_or(m_rgbLabel->font());
    lf.setPixelSize(16);
    m_rgbLabel->setFont(lf);
    m_rgbLabel->setStyleSheet(QStringLiteral("background: white; color: black;"));

    m_rgbTextField = new QLineEdit(this);
    m_rgbTextField->setObjectName(QStringLiteral("VMColorPickerHexField"));
    QFont mono(QStringLiteral("Courier"));
    mono.setStyleHint(QFont::Monospace);
    // QFontInfo describes the font actually matched, so this catches a system without a
    // fixed-pitch Courier. The pixel size is set afterwards to hold for either font.
    if (!QFontInfo(mono).fixedPitch())
        mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(18);
    m_rgbTextField->setFont(mono);
    m_rgbTextField->setValidator(new SixCharacters(m_rgbTextField));
    m_rgbTextField->setTextMargins(9, 0, 0, 0);
    m_rgbTextField->setStyleSheet(QStringLiteral("QLineEdit { color: black; background: white; border: 1px solid rgba(0,0,0,0.1); }"));
    // textEdited fires for the user's edits only, so the setText in setColor does not come back
    // here.
    connect(m_rgbTextField, &QLineEdit::textEdited, this, [this] { textFieldChanged(); });
    connect(m_rgbTextField, &QLineEdit::returnPressed, m_rgbTextField, &QWidget::clearFocus);

    m_colorPreviewView = new ColorPreview(this);
    m_colorPreviewView->setObjectName(QStringLiteral("VMColorPickerPreview"));

    m_hueImage = new QLabel(this);
    m_hueImage->setObjectName(QStringLiteral("VMColorPickerColorMap"));
    m_hueImage->setScaledContents(true);
    m_hueImage->setPixmap(QPixmap::fromImage(VMColorPickerQImage(QStringLiteral("images/common/vmcolorpicker-colormap.png"), QSize(256, 256))));

    m_brightnessView = new VMColorPickerWheelGradientView(this);
    m_brightnessView->setObjectName(QStringLiteral("VMColorPickerBrightnessBar"));
    m_brightnessIndicator = createIndicator();
    // Without the option both saturation pointers stay null, and the layout, refresh and touch
    // code test for that.
    if (VMColorPickerShowSaturationBar) {
        m_saturationView = new VMColorPickerWheelGradientView(this);
        m_saturationView->setObjectName(QStringLiteral("VMColorPickerSaturationBar"));
        m_saturationIndicator = createIndicator();
    }
    // Created last, so it is stacked above the map and bars. Being transparent to the mouse, it
    // lets a press on the marker reach the map.
    auto* bubble = new ColorBubble(this);
    bubble->resize(38, 38);
    bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    addShadow(bubble, 0.5);
    m_colorBubble = bubble;
}

void VMColorPickerWheelView::layoutViews()
{
    if (!m_rgbLabel)
        return;
    const int W = width(), H = height();
    m_rgbLabel->setGeometry(10, 10, 60, 30);
    m_rgbTextField->setGeometry(70, 10, 84, 30);
    m_colorPreviewView->setGeometry(164, 10, std::max(0, W - 10 - 164), 30);
    // At 320 × 480 without the saturation bar the map is 300 × 370 and ends at y = 420, the
    // brightness bar covers 430 to 470, and 10 remain below. With the saturation bar the map gives
    // up 50 more: 40 for the bar and 10 for its gap.
    m_hueImage->setGeometry(10, 50, std::max(0, W - 20), std::max(0, H - (m_saturationView ? 160 : 110)));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1.
    int below = m_hueImage->geometry().bottom() + 1;
    if (m_saturationView) {
        m_saturationView->setGeometry(10, below + 10, std::max(0, W - 20), 40);
        below = m_saturationView->geometry().bottom() + 1;
    }
    m_brightnessView->setGeometry(10, below + 10, std::max(0, W - 20), 40);
    updateIndicatorsPosition();
    updateColorBubblePosition();
}

void VMColorPickerWheelView::setColor(const platform::Color& given)
{
    // Stops repeats, and also ends the recursion if colorChangedBlock passes the colour it was
    // given back to setColor. m_colorSet lets the first colour through whatever m_color starts as.
    if (m_colorSet && given == m_color)
        return;
    double h = 0, s = 0, b = 0, a = 0;
    given.getHue(&h, &s, &b, &a);
    m_hue = h;
    m_saturation = s;
    m_brightness = b;
    // A grey is stored as hue 0, saturation 0 and its white level as brightness, with alpha 1, so
    // m_color is then an HSB colour.
    if (given.model() == platform::Color::Model::Monochrome) {
        double white = 0, alpha = 0;
        given.getWhite(&white, &alpha);
        m_color = platform::Color::hsb(0, 0, white, 1);
    } else {
        m_color = given;
    }
    m_colorSet = true;
    // Runs once the stored components and m_color are up to date but before the widgets are
    // refreshed, so a listener should read the colour, not the field or markers. It gets the
    // stored colour, not the argument.
    if (colorChangedBlock)
        colorChangedBlock(m_color);
    static_cast<ColorPreview*>(m_colorPreviewView)->fill = given.toQColor();
    m_colorPreviewView->update();
    const QString hex = ColorValues::hexStringFromColorNoAlpha(given);
    // Comparing without case leaves the user's own lower-case digits alone; setText would replace
    // them and move the cursor.
    if (hex.compare(m_rgbTextField->text(), Qt::CaseInsensitive) != 0)
        m_rgbTextField->setText(hex);
    updateIndicatorsColor();
    updateIndicatorsPosition();
    updateColorBubblePosition();
}

void VMColorPickerWheelView::updateIndicatorsColor()
{
    const double h = m_hue, s = m_saturation;
    // The marker and the brightness bar show hue and saturation only, at brightness 1, so dragging
    // brightness leaves them unchanged. The brightness bar then runs down to black, the saturation
    // bar down to white.
    static_cast<ColorBubble*>(m_colorBubble)->fill = platform::Color::hsb(h, s, 1, 1).toQColor();
    m_colorBubble->update();
    m_brightnessView->setColor1(platform::Color::hsb(h, s, 1, 1));
    m_brightnessView->setColor2(platform::Color::hsb(h, s, 0, 1));
    if (m_saturationView) {
        m_saturationView->setColor1(platform::Color::hsb(h, 1, 1, 1));
        m_saturationView->setColor2(platform::Color::hsb(h, 0, 1, 1));
    }
}

void VMColorPickerWheelView::updateIndicatorsPosition()
{
    double h = 0, s = 0, b = 0, a = 0;
    m_color.getHue(&h, &s, &b, &a);
    const QRectF bb = m_brightnessView->geometry();
    // Full brightness is at the left end: on a bar at x = 10 and 300 wide, brightness 0.25 puts
    // the marker at 0.75 × 300 + 10 = 235.
    centreAt(m_brightnessIndicator, QPointF((1 - b) * bb.width() + bb.x(), bb.center().y()));
    if (m_saturationView && m_saturationIndicator) {
        const QRectF sb = m_saturationView->geometry();
        centreAt(m_saturationIndicator, QPointF((1 - s) * sb.width() + sb.x(), sb.center().y()));
    }
}

void VMColorPickerWheelView::setColorBubblePosition(const QPointF& c)
{
    centreAt(m_colorBubble, c);
}

void VMColorPickerWheelView::updateColorBubblePosition()
{
    const QRectF map = m_hueImage->geometry();
    // Hue grows to the right and saturation upwards. On a 300 × 370 map at (10, 50), hue 0.5 and
    // saturation 0.75 give (160, 142.5).
    setColorBubblePosition(QPointF(m_hue * map.width() + map.x(), (1 - m_saturation) * map.height() + map.y()));
    updateIndicatorsColor();
}

// The area first hit keeps the drag until touchesEnded, even when the pointer leaves it, so a drag
// off the map cannot start moving a bar. A press outside the areas takes none, and a drag from
// there is taken by the first area it enters.
void VMColorPickerWheelView::handleTouchEvent(const QPointF& point)
{
    QWidget* areas[] = {m_hueImage, m_brightnessView, m_saturationView};
    for (QWidget* area : areas) {
        if (!area)
            continue;
        // Geometry and point share this view's coordinates, so no mapping is needed.
        const QRectF f = area->geometry();
        const bool takes = m_focusView == area || (!m_focusView && f.contains(point));
        if (!takes)
            continue;
        m_focusView = area;
        // Clamped to [left, right − 1] × [top, bottom − 1].
        const QPointF p(std::clamp(point.x(), f.left(), f.left() + f.width() - 1),
                        std::clamp(point.y(), f.top(), f.top() + f.height() - 1));
        if (area == m_hueImage) {
            setColorBubblePosition(p);
            updateHueWithMovement(p);
        } else if (area == m_brightnessView) {
            centreAt(m_brightnessIndicator, QPointF(p.x(), f.center().y()));
            updateBrightnessWithMovement(p);
        } else {
            centreAt(m_saturationIndicator, QPointF(p.x(), f.center().y()));
            updateSaturationWithMovement(p);
        }
        return;
    }
}

void VMColorPickerWheelView::updateHueWithMovement(const QPointF& p)
{
    const QRectF map = m_hueImage->geometry();
    m_hue = (p.x() - map.x()) / map.width();
    m_saturation = 1 - (p.y() - map.y()) / map.height();
    static_cast<ColorBubble*>(m_colorBubble)->fill = platform::Color::hsb(m_hue, m_saturation, 1, 1).toQColor();
    // Done before setColor because that returns early when the colour equals the stored one.
    updateIndicatorsColor();
    setColor(platform::Color::hsb(m_hue, m_saturation, m_brightness, 1));
}

void VMColorPickerWheelView::updateBrightnessWithMovement(const QPointF& p)
{
    const QRectF bar = m_brightnessView->geometry();
    // On a 300-wide bar the left edge gives 1; the clamp in handleTouchEvent stops at 299, so the
    // right end gives 1 − 299/300, about 0.003.
    m_brightness = 1 - (p.x() - bar.x()) / bar.width();
    setColor(platform::Color::hsb(m_hue, m_saturation, m_brightness, 1));
}

void VMColorPickerWheelView::updateSaturationWithMovement(const QPointF& p)
{
    const QRectF bar = m_saturationView->geometry();
    m_saturation = 1 - (p.x() - bar.x()) / bar.width();
    setColor(platform::Color::hsb(m_hue, m_saturation, m_brightness, 1));
}

void VMColorPickerWheelView::textFieldChanged()
{
    const QString text = m_rgbTextField->text().trimmed();
    // Half-typed text leaves the colour as it is; so do six characters that do not parse.
    if (text.size() != 6)
        return;
    if (auto c = ColorValues::colorWithHexString(text))
        setColor(*c);
}

void VMColorPickerWheelView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    handleTouchEvent(e->position());
}

void VMColorPickerWheelView::mouseMoveEvent(QMouseEvent* e)
{
    // A move event has no single button of its own, so the set of held buttons is tested.
    if (e->buttons() & Qt::LeftButton)
        handleTouchEvent(e->position());
}

void VMColorPickerWheelView::mouseReleaseEvent(QMouseEvent*)
{
    touchesEnded();
}

// --- the screen ---

void VMColorPickerWheelViewController::viewWillAppear(bool animated)
{
    VMColorPickerBaseViewController::viewWillAppear(animated);
    // The view is built once; when a covering screen goes away, the colour picked so far is still
    // there.
    if (m_wheelView)
        return;
    auto* wheel = new VMColorPickerWheelView(view()->rect(), view());
    // Without a colour, or with one that has no rgbColor, the view keeps its initial red.
    if (const auto c = color(); c && c->rgbColor())
        wheel->setColor(*c->rgbColor());
    // A child added to a parent that is already visible stays hidden until shown.
    wheel->show();
    m_wheelView = wheel;
    setTitle(VMCPTR(QStringLiteral("ColorWheel")));
}

void VMColorPickerWheelViewController::viewWillDisappear(bool)
{
    // Leaving the stack (the back button) reports the colour shown.
    auto* nav = navigationController();
    // The screen counts as popped when it has no navigation controller or is no longer in its
    // stack. If it is merely covered, it is still listed and nothing is reported.
    bool popped = !nav;
    if (nav) {
        popped = true;
        for (const auto& vc : nav->viewControllers())
            if (vc.get() == this)
                popped = false;
    }
    if (!popped || !colorSelectedBlock || !m_wheelView)
        return;
    // Must be set before the block runs: the screen is already leaving, and without the flag the
    // block would pop again.
    setVmIsBeingDismissed(true);
    const auto picked = VMColorPickerColor::initWithColor(m_wheelView->color());
    setColor(picked);
    colorSelectedBlock(picked, this);
}

void VMColorPickerWheelViewController::viewDidLayoutSubviews()
{
    // The resize reaches layoutViews through resizeEvent.
    if (m_wheelView)
        m_wheelView->setGeometry(view()->rect());
}

} // namespace inkora
