#include "shell/helpers/ToolAids.h"

#include "canvas/DrawableImageView.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Animation.h"
#include "settings/Theme.h"
#include "tools/CloneStampDrawTool.h"
#include "ui/CustomSlider.h"
#include "tools/FillDrawTool.h"
#include "base/DeviceHardware.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace inkora {

namespace {

double scaleOf(const DrawableImageView* canvas)
{
    return canvas && canvas->contentScale() > 0 ? canvas->contentScale() : 1.0;
}

// Keeps a child the size of its parent.
class FillParent : public QObject {
public:
    FillParent(QWidget* child) : QObject(child), m_child(child)
    {
        child->parentWidget()->installEventFilter(this);
        child->setGeometry(child->parentWidget()->rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && m_child && watched == m_child->parentWidget())
            m_child->setGeometry(m_child->parentWidget()->rect());
        return false;
    }

private:
    QPointer<QWidget> m_child;
};

// A see-through layer over the canvas that lets every touch through.
class CanvasOverlay : public QWidget {
public:
    explicit CanvasOverlay(QWidget* canvas) : QWidget(canvas)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        new FillParent(this);
        hide();
    }
};

// The fill's preview: the selection painted in the fill colour over the canvas.
class FillPreview : public CanvasOverlay {
public:
    using CanvasOverlay::CanvasOverlay;
    void setPreview(const std::optional<FillDrawTool::Preview>& preview)
    {
        m_picture = QImage();
        if (preview && !preview->mask.isNull()) {
            const platform::ImageMask& mask = preview->mask;
            QImage coverage(mask.width(), mask.height(), QImage::Format_Alpha8);
            for (int y = 0; y < mask.height(); ++y) {
                uchar* row = coverage.scanLine(y);
                for (int x = 0; x < mask.width(); ++x)
                    row[x] = mask.coverageAt(x, y);
            }
            QImage picture(mask.width(), mask.height(), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            {
                QPainter p(&picture);
                const platform::Color& colour = preview->color;
                if (colour.isPattern() && colour.patternImage()) {
                    p.setOpacity(colour.alpha());
                    p.fillRect(picture.rect(), QBrush(colour.patternImage()->qimage()));
                    p.setOpacity(1);
                } else {
                    p.fillRect(picture.rect(), colour.toQColor());
                }
                p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                p.drawImage(0, 0, coverage);
            }
            m_picture = preview->flipped ? picture.mirrored(false, true) : picture;
        }
        setVisible(!m_picture.isNull());
        raise();
        update();
    }
    const QImage& picture() const { return m_picture; }

protected:
    // Each screen pixel shows the drawing pixel the canvas shows there (the canvas
    // takes the pixel under the screen pixel's centre), so the preview covers exactly
    // the pixels it fills at every zoom.
    void paintEvent(QPaintEvent* event) override
    {
        if (m_picture.isNull())
            return;
        const QRect e = event->rect().intersected(rect());
        if (e.isEmpty())
            return;
        const double s = scaleOf(qobject_cast<const DrawableImageView*>(parentWidget()));
        const int W = m_picture.width(), H = m_picture.height();
        auto source = [s](int screen, int size) {
            return std::clamp(int(std::floor((screen + 0.5) / s)), 0, size - 1);
        };
        std::vector<int> columns(std::size_t(e.width()));
        for (int i = 0; i < e.width(); ++i)
            columns[std::size_t(i)] = source(e.x() + i, W);
        QImage shown(e.size(), QImage::Format_ARGB32_Premultiplied);
        for (int j = 0; j < e.height(); ++j) {
            const auto* from = reinterpret_cast<const QRgb*>(m_picture.constScanLine(source(e.y() + j, H)));
            auto* to = reinterpret_cast<QRgb*>(shown.scanLine(j));
            for (int i = 0; i < e.width(); ++i)
                to[i] = from[columns[std::size_t(i)]];
        }
        QPainter p(this);
        p.drawImage(e.topLeft(), shown);
    }

private:
    QImage m_picture;
};

// The fill's panel: Cancel, the "Tolerance" slider, OK.
class TolerancePanel : public QWidget {
public:
    TolerancePanel(QWidget* screen, std::weak_ptr<FillDrawTool> tool) : QWidget(screen), m_tool(std::move(tool))
    {
        setObjectName(QStringLiteral("FillTolerancePanel"));
        setAttribute(Qt::WA_StyledBackground);
        const int w = DeviceHardware::isIPad() ? 450 : 320;
        resize(w, 64);
        m_cancel = new QPushButton(platform::localized(QStringLiteral("Cancel")), this);
        m_cancel->setGeometry(0, 0, 64, 64);
        m_cancel->setFlat(true);
        m_done = new QPushButton(platform::localized(QStringLiteral("OK")), this);
        m_done->setGeometry(w - 64, 0, 64, 64);
        m_done->setFlat(true);
        m_slider = new CustomSlider(QRectF(64, 4, w - 128, 60), false, this);
        m_slider->setMinimumValue(0);
        m_slider->setMaximumValue(100);
        m_slider->setText(platform::localized(QStringLiteral("Tolerance")));
        QObject::connect(m_cancel, &QPushButton::clicked, this, [this] {
            if (auto t = m_tool.lock())
                t->cancelTapped();
        });
        QObject::connect(m_done, &QPushButton::clicked, this, [this] {
            if (auto t = m_tool.lock())
                t->doneTapped();
        });
        QObject::connect(m_slider, &CustomSlider::valueChanged, this, [this](float v) {
            if (auto t = m_tool.lock())
                t->toleranceSliderChanged(v);
        });
        applyTheme();
        hide();
    }
    void applyTheme()
    {
        // A patterned theme background has no one colour: the panel is then white.
        const std::optional<platform::Color> theme = GetThemeBackgroundColor();
        QColor bg = theme && !theme->isPattern() ? theme->toQColor() : QColor(Qt::white);
        bg.setAlphaF(0.6);
        const QColor label = GetThemeLabelColor().value_or(platform::Color::rgb(0, 0, 0, 1)).toQColor();
        setStyleSheet(QStringLiteral("#FillTolerancePanel { background-color: rgba(%1, %2, %3, %4); }"
                                     "QPushButton { color: %5; border: none; }")
                          .arg(bg.red())
                          .arg(bg.green())
                          .arg(bg.blue())
                          .arg(bg.alpha())
                          .arg(label.name()));
    }
    // Slides up from below the screen's bottom edge to its place there.
    void showWith(double tolerance)
    {
        m_slider->setValue(float(tolerance));
        const QPoint target = shownPlace();
        if (isVisible() && pos() == target && !m_slide.isRunning())
            return;
        m_slide.stop(false);
        move(target.x(), hiddenTop());
        show();
        raise();
        slideTo(target.y(), platform::Animation::Curve::EaseOut, false);
    }
    // Slides down below the bottom edge, then leaves the screen.
    void slideAway()
    {
        if (!isVisible())
            return;
        m_slide.stop(false);
        slideTo(hiddenTop(), platform::Animation::Curve::EaseIn, true);
    }
    // At once, without sliding (a theme change rebuilds the panel).
    void hideNow()
    {
        m_slide.stop(false);
        hide();
    }
    // Centred at the bottom of the screen, its lowest 4 points below the edge.
    QPoint shownPlace() const
    {
        const QWidget* screen = parentWidget();
        return QPoint((screen->width() - width()) / 2, screen->height() - height() + 4);
    }
    // Its centre one panel height below the bottom edge.
    int hiddenTop() const { return parentWidget()->height() + height() / 2; }
    CustomSlider* slider() const { return m_slider; }

    static constexpr double kSlideDuration = 0.33;

private:
    void slideTo(int top, platform::Animation::Curve curve, bool hideAtEnd)
    {
        QPointer<TolerancePanel> self(this);
        m_slide = platform::Animation::animateValue(
            kSlideDuration, y(), top,
            [self](double v) {
                if (self)
                    self->move(self->x(), int(std::lround(v)));
            },
            [self, hideAtEnd](bool finished) {
                if (self && finished && hideAtEnd)
                    self->hide();
            },
            curve);
    }

    std::weak_ptr<FillDrawTool> m_tool;
    platform::Animation::Handle m_slide;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_done = nullptr;
    CustomSlider* m_slider = nullptr;
};

// The clone stamp's anchor line: white over black, dashed.
class AnchorLineView : public CanvasOverlay {
public:
    using CanvasOverlay::CanvasOverlay;
    void setLine(const std::optional<CloneStampDrawTool::AnchorLine>& line, double scale)
    {
        m_line = line;
        m_scale = scale;
        setVisible(bool(line));
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_line)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QLineF l(m_line->from * m_scale, m_line->to * m_scale);
        p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::SquareCap));
        p.drawLine(l);
        QPen white(Qt::white, 1, Qt::CustomDashLine, Qt::SquareCap);
        white.setDashPattern({3, 15});
        p.setPen(white);
        p.drawLine(l);
    }

private:
    std::optional<CloneStampDrawTool::AnchorLine> m_line;
    double m_scale = 1;
};

} // namespace

namespace {

// The clone stamp's source marker. While the source is picked it is the magnifier in
// the screen's top-left corner, with a border pulsing from red to yellow and back;
// when the press ends it moves into the canvas, keeping its place on screen, and
// shrinks into a brush-sized marker at the source; a reset fades it out. Every change
// of place, size, corner and background runs over the tool's animation duration.
class CloneSourceMarker : public Magnifier {
public:
    // Where it stands and how it looks, in its parent's units: screen pixels on the
    // screen, drawing units on the canvas (so that it zooms with the drawing).
    struct Look {
        QPointF centre;
        double side = 0;
        double radius = 0;
        double rim = 2;
        double backgroundAlpha = 0;
    };

    CloneSourceMarker(DrawableImageView* canvas, QWidget* screen)
        : Magnifier(screen, Qt::red, false), m_canvas(canvas), m_watched(canvas), m_screen(screen)
    {
        canvas->installEventFilter(this);
    }

    void handle(CloneStampDrawTool::Event event, const CloneStampDrawTool::Indicator& v)
    {
        using Event = CloneStampDrawTool::Event;
        if (!m_canvas || !m_screen)
            return;
        if (v.image)
            if (platform::ImagePtr picture = v.image->CIImage())
                setPixels(picture->qimage().mirrored(false, true));
        switch (event) {
        case Event::StartPicking: {
            // From the source point (or the marker on the canvas) up into the corner.
            Look from;
            from.centre = fromCanvas(v.startCenter);
            from.side = v.startSide;
            from.radius = v.startCornerRadius;
            from.rim = v.borderWidth;
            from.backgroundAlpha = 0;
            Look to{v.center, v.side, v.cornerRadius, v.borderWidth, 1};
            setParent(m_screen);
            m_onCanvas = false;
            startPulse();
            fadeTo(1, v.duration);
            animate(from, to, v.duration);
            show();
            raise();
            break;
        }
        case Event::Update:
            // While picking the magnifier stays in its corner; on the canvas the marker
            // follows the source.
            if (m_onCanvas)
                retarget(v.center);
            break;
        case Event::MoveToCloneStart: {
            // Into the canvas at its place on screen, then down to the source.
            const double s = scale();
            const QPointF onCanvas = QPointF(m_canvas->mapFrom(m_screen, pos())) + QRectF(rect()).center();
            Look from;
            from.centre = onCanvas / s;
            from.side = width() / s;
            from.radius = v.startCornerRadius;
            from.rim = v.borderWidth;
            from.backgroundAlpha = 1;
            Look to{v.center, v.side, v.cornerRadius, v.borderWidth, 0};
            setParent(m_canvas);
            m_onCanvas = true;
            animate(from, to, v.duration);
            show();
            raise();
            break;
        }
        case Event::Resize: {
            if (!m_onCanvas)
                break;
            Look to = current();
            to.side = v.side;
            to.radius = v.cornerRadius;
            animate(current(), to, v.duration);
            break;
        }
        case Event::Hide:
            fadeTo(0, v.duration, true);
            break;
        }
    }
    const Look& look() const { return m_look; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The canvas resizes when it zooms: the marker keeps its place on the drawing.
        // Compared as a plain object: the filter also sees the canvas's own
        // destruction, when it is no longer a canvas.
        if (event->type() == QEvent::Resize && watched == m_watched && m_onCanvas && m_canvas)
            apply();
        return false;
    }

private:
    double scale() const { return scaleOf(m_canvas); }
    // A canvas point (drawing units) in the screen's pixels.
    QPointF fromCanvas(QPointF p) const
    {
        return QPointF(m_canvas->mapTo(m_screen, QPoint(0, 0))) + p * scale();
    }
    Look current() const { return m_look; }

    void animate(const Look& from, const Look& to, double duration)
    {
        m_move.stop(false);
        m_from = from;
        m_to = to;
        m_t = 0;
        set(0);
        QPointer<CloneSourceMarker> self(this);
        m_move = platform::Animation::animateValue(
            duration, 0, 1,
            [self](double t) {
                if (self)
                    self->set(t);
            },
            {}, platform::Animation::Curve::EaseInOut);
    }
    // A new end point while moving (or at once when still).
    void retarget(QPointF centre)
    {
        m_to.centre = centre;
        if (!m_move.isRunning())
            m_from.centre = centre;
        set(m_t);
    }
    void set(double t)
    {
        m_t = t;
        auto mix = [t](double a, double b) { return a + (b - a) * t; };
        m_look.centre = m_from.centre + (m_to.centre - m_from.centre) * t;
        m_look.side = mix(m_from.side, m_to.side);
        m_look.radius = mix(m_from.radius, m_to.radius);
        m_look.rim = m_to.rim;
        m_look.backgroundAlpha = mix(m_from.backgroundAlpha, m_to.backgroundAlpha);
        apply();
    }
    void apply()
    {
        const double s = m_onCanvas ? scale() : 1.0;
        const double side = std::max(1.0, m_look.side * s);
        const QPointF c = m_look.centre * s;
        setGeometry(QRectF(c.x() - side / 2, c.y() - side / 2, side, side).toRect());
        setCornerRadius(m_look.radius * s);
        setRimWidth(m_look.rim * s);
        QColor bg(Qt::black);
        bg.setAlphaF(std::clamp(m_look.backgroundAlpha, 0.0, 1.0));
        setBackground(bg);
    }
    void fadeTo(double opacity, double duration, bool removeAtEnd = false)
    {
        m_fade.stop(false);
        QPointer<CloneSourceMarker> self(this);
        m_fade = platform::Animation::animateValue(
            duration, this->opacity(), opacity,
            [self](double o) {
                if (self)
                    self->setOpacity(o);
            },
            [self, removeAtEnd](bool finished) {
                if (!self || !finished || !removeAtEnd)
                    return;
                self->m_pulse.stop(false);
                self->m_move.stop(false);
                self->hide();
                self->setPixels(QImage());
            },
            platform::Animation::Curve::Linear);
    }
    // Red to yellow in the tool's half second, back, and again, for as long as it shows.
    void startPulse()
    {
        m_pulse.stop(false);
        pulse(0, 1);
    }
    void pulse(double from, double to)
    {
        QPointer<CloneSourceMarker> self(this);
        m_pulse = platform::Animation::animateValue(
            kPulse, from, to,
            [self](double t) {
                if (self)
                    self->setRim(mixColour(Qt::red, Qt::yellow, t));
            },
            [self, from, to](bool finished) {
                // Animations that complete at once run no pulse: it would never end.
                if (self && finished && !platform::Animation::isImmediate())
                    self->pulse(to, from);
            },
            platform::Animation::Curve::Linear);
    }
    static QColor mixColour(QColor a, QColor b, double t)
    {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t));
    }

    static constexpr double kPulse = 0.5;
    QPointer<DrawableImageView> m_canvas;
    const QObject* m_watched = nullptr; // m_canvas, for comparing only
    QPointer<QWidget> m_screen;
    bool m_onCanvas = false;
    Look m_look, m_from, m_to;
    double m_t = 1;
    platform::Animation::Handle m_move, m_fade, m_pulse;
};

} // namespace

Magnifier::Magnifier(QWidget* parent, QColor rim, bool markCentre)
    : QWidget(parent), m_rim(rim), m_markCentre(markCentre)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void Magnifier::setPixels(const QImage& pixels)
{
    m_pixels = pixels;
    update();
}

void Magnifier::paintEvent(QPaintEvent*)
{
    if (m_opacity <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::min(1.0, m_opacity));
    const double half = std::max(0.0, m_rimWidth) / 2;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath shape;
    if (m_cornerRadius >= 0) {
        const double radius = std::max(0.0, std::min(m_cornerRadius - half, std::min(r.width(), r.height()) / 2));
        shape.addRoundedRect(r, radius, radius);
    } else if (m_round) {
        shape.addEllipse(r);
    } else {
        shape.addRect(r);
    }
    p.setClipPath(shape);
    p.fillPath(shape, m_background);
    if (!m_pixels.isNull())
        p.drawImage(r, m_pixels);
    p.setClipping(false);
    if (m_rimWidth > 0) {
        p.setPen(QPen(m_rim, m_rimWidth));
        p.drawPath(shape);
    }
    if (m_markCentre) {
        const QRectF mark(width() / 2.0 - 2, height() / 2.0 - 2, 4, 4);
        p.fillRect(mark, Qt::black);
        p.setPen(QPen(m_rim, 1));
        p.drawRect(mark);
    }
}

void installFillAids(DrawableImageView* canvas, QWidget* screen, const std::shared_ptr<FillDrawTool>& fill)
{
    if (!canvas || !screen || !fill)
        return;
    auto* preview = new FillPreview(canvas);
    preview->setObjectName(QStringLiteral("FillPreview"));
    QPointer<TolerancePanel> panel = new TolerancePanel(screen, fill);
    // The panel belongs to the screen, but lives and goes with this canvas.
    QObject::connect(canvas, &QObject::destroyed, panel, [panel] {
        if (panel)
            panel->deleteLater();
    });
    QPointer<FillPreview> weakPreview(preview);
    FillDrawTool::Host host;
    host.previewChanged = [weakPreview](const std::optional<FillDrawTool::Preview>& p) {
        if (weakPreview)
            weakPreview->setPreview(p);
    };
    host.showToleranceView = [panel](double tolerance) {
        if (panel)
            panel->showWith(tolerance);
    };
    host.hideToleranceView = [panel] {
        if (panel)
            panel->slideAway();
    };
    host.rebuildToleranceView = [panel] {
        if (!panel)
            return;
        panel->hideNow();
        panel->applyTheme();
    };
    fill->setHost(std::move(host));
}

void installCloneStampAids(DrawableImageView* canvas, QWidget* screen, const std::shared_ptr<CloneStampDrawTool>& clone)
{
    if (!canvas || !screen || !clone)
        return;
    QPointer<CloneSourceMarker> marker = new CloneSourceMarker(canvas, screen);
    marker->setObjectName(QStringLiteral("CloneSourceIndicator"));
    QObject::connect(canvas, &QObject::destroyed, marker, [marker] {
        if (marker)
            marker->deleteLater();
    });
    auto* line = new AnchorLineView(canvas);
    line->setObjectName(QStringLiteral("CloneAnchorLine"));
    QPointer<DrawableImageView> weakCanvas(canvas);
    QPointer<AnchorLineView> weakLine(line);
    CloneStampDrawTool::Host host;
    host.indicator = [marker](CloneStampDrawTool::Event event, const CloneStampDrawTool::Indicator& v) {
        if (marker)
            marker->handle(event, v);
    };
    host.anchorLine = [weakCanvas, weakLine](const std::optional<CloneStampDrawTool::AnchorLine>& l) {
        if (weakLine)
            weakLine->setLine(l, scaleOf(weakCanvas));
    };
    clone->setHost(std::move(host));
}

} // namespace inkora
