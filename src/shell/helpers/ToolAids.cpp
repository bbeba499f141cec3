#include "shell/helpers/ToolAids.h"

#include "canvas/DrawableImageView.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Image.h"
#include "settings/Theme.h"
#include "tools/CloneStampDrawTool.h"
#include "ui/CustomSlider.h"
#include "tools/FillDrawTool.h"
#include "base/DeviceHardware.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

#include <optional>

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
    void paintEvent(QPaintEvent*) override
    {
        if (m_picture.isNull())
            return;
        QPainter p(this);
        p.drawImage(rect(), m_picture);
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
    void showWith(double tolerance)
    {
        m_slider->setValue(float(tolerance));
        place();
        show();
        raise();
    }
    // Centred at the bottom of the screen, its lowest 4 points below the edge.
    void place()
    {
        const QWidget* screen = parentWidget();
        move((screen->width() - width()) / 2, screen->height() - height() + 4);
    }
    CustomSlider* slider() const { return m_slider; }

private:
    std::weak_ptr<FillDrawTool> m_tool;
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
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    if (m_round)
        shape.addEllipse(r);
    else
        shape.addRect(r);
    p.setClipPath(shape);
    p.fillPath(shape, m_background);
    if (!m_pixels.isNull())
        p.drawImage(r, m_pixels);
    p.setClipping(false);
    p.setPen(QPen(m_rim, 2));
    p.drawPath(shape);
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
            panel->hide();
    };
    host.rebuildToleranceView = [panel] {
        if (!panel)
            return;
        panel->hide();
        panel->applyTheme();
    };
    fill->setHost(std::move(host));
}

void installCloneStampAids(DrawableImageView* canvas, QWidget* screen, const std::shared_ptr<CloneStampDrawTool>& clone)
{
    if (!canvas || !screen || !clone)
        return;
    using Event = CloneStampDrawTool::Event;
    QPointer<DrawableImageView> weakCanvas(canvas);
    QPointer<Magnifier> indicator = new Magnifier(screen, Qt::yellow, false);
    indicator->setObjectName(QStringLiteral("CloneSourceIndicator"));
    QObject::connect(canvas, &QObject::destroyed, indicator, [indicator] {
        if (indicator)
            indicator->deleteLater();
    });
    auto* line = new AnchorLineView(canvas);
    line->setObjectName(QStringLiteral("CloneAnchorLine"));
    QPointer<AnchorLineView> weakLine(line);
    auto picking = std::make_shared<bool>(false);
    CloneStampDrawTool::Host host;
    host.indicator = [weakCanvas, indicator, screen = QPointer<QWidget>(screen),
                      picking](Event event, const CloneStampDrawTool::Indicator& v) {
        if (!weakCanvas || !indicator || !screen)
            return;
        if (v.image)
            if (platform::ImagePtr picture = v.image->CIImage())
                indicator->setPixels(picture->qimage().mirrored(false, true));
        auto placeOnCanvas = [&] {
            // On the canvas, so that it scrolls and zooms with the drawing.
            if (indicator->parentWidget() != weakCanvas.data())
                indicator->setParent(weakCanvas);
            const double s = scaleOf(weakCanvas);
            const double side = std::max(4.0, v.side * s);
            const QPointF c = v.center * s;
            indicator->setGeometry(QRectF(c.x() - side / 2, c.y() - side / 2, side, side).toRect());
            indicator->show();
            indicator->raise();
        };
        switch (event) {
        case Event::StartPicking:
            *picking = true;
            if (indicator->parentWidget() != screen.data())
                indicator->setParent(screen);
            indicator->setBackground(Qt::black);
            indicator->setGeometry(QRectF(v.center.x() - v.side / 2, v.center.y() - v.side / 2, v.side, v.side)
                                       .toRect());
            indicator->show();
            indicator->raise();
            break;
        case Event::Update:
            if (!*picking)
                placeOnCanvas();
            break;
        case Event::MoveToCloneStart:
            *picking = false;
            indicator->setBackground(Qt::transparent);
            placeOnCanvas();
            break;
        case Event::Resize:
            if (!*picking)
                placeOnCanvas();
            break;
        case Event::Hide:
            *picking = false;
            indicator->hide();
            break;
        }
    };
    host.anchorLine = [weakCanvas, weakLine](const std::optional<CloneStampDrawTool::AnchorLine>& l) {
        if (weakLine)
            weakLine->setLine(l, scaleOf(weakCanvas));
    };
    clone->setHost(std::move(host));
}

} // namespace inkora
