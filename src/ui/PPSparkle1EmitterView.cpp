/*
 * Simulates and paints a burst of coloured sparkles flying out from one point. awakeFromNib fills
 * in the emitter and its one cell and starts the clock; scheduleTick then queues one step at a
 * time, and each step moves the particles, adds new ones, asks for a repaint and queues the next.
 * The clock runs only while the view is visible and has a cell. A generation number makes a queued
 * tick worthless once the view is hidden, so showing it again does not leave two clocks running.
 */
#include "ui/PPSparkle1EmitterView.h"

#include "platform/foundation/Dispatch.h"
#include "ui/Helpers.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {
// Each step advances by this fixed time whatever really passed, so late callbacks slow the
// sparkles down and do not make them jump.
constexpr double kTick = 1.0 / 60.0;
// An upper bound far from normal use: at 64 births a second and half a second of visible life,
// about 32 particles exist at once.
constexpr std::size_t kMaxParticles = 4096;
} // namespace

PPSparkle1EmitterView::PPSparkle1EmitterView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false); // clear background
}

PPSparkle1EmitterView::PPSparkle1EmitterView(const QRect& frame, QWidget* parent) : PPSparkle1EmitterView(parent)
{
    setGeometry(frame);
}

PPSparkle1EmitterView::~PPSparkle1EmitterView()
{
    ++m_tickGeneration;
}

// Calling it again starts over: the settings, the random sequence and the particles are all reset.
void PPSparkle1EmitterView::awakeFromNib()
{
    m_layer.name = QStringLiteral("emitterLayer");
    m_layer.emitterPosition = QPointF(0, 0);
    m_layer.emitterZPosition = 0;
    m_layer.emitterSize = QSizeF(1, 1);
    m_layer.emitterDepth = 0;
    m_layer.emitterShape = EmitterLayerSettings::Shape::Circle;
    m_layer.renderMode = EmitterLayerSettings::RenderMode::Additive;
    m_layer.seed = 3256494008u;
    // A fixed seed repeats the same sequence of sparkles after each call.
    m_random.seed(m_layer.seed);

    EmitterCell cell;
    cell.name = QStringLiteral("SparkleCell");
    cell.enabled = true;
    cell.contents = Helpers::loadImageFromFile(QStringLiteral("SparkleCell1.png"));
    cell.contentsRect = QRectF(0, 0, 1, 1);
    cell.linearFilters = true;
    cell.minificationFilterBias = 0;
    cell.scale = 0.5;
    // Wider than the scale itself: 0.5 plus or minus 1 runs from -0.5 to 1.5, and step raises
    // negative values to 0. About a quarter of the sparkles thus start at no size and grow by 0.5
    // a second.
    cell.scaleRange = 1;
    cell.scaleSpeed = 0.5;
    cell.red = cell.green = cell.blue = 0.5;
    cell.alpha = 1;
    cell.redRange = 1;
    cell.greenRange = 0.9;
    cell.blueRange = 0.9;
    cell.alphaRange = 1;
    cell.redSpeed = cell.greenSpeed = cell.blueSpeed = 0;
    cell.alphaSpeed = -2; // gone within half a second
    cell.lifetime = 1;
    cell.lifetimeRange = 0.5;
    cell.birthRate = 64;
    cell.velocity = 300;
    cell.velocityRange = 150;
    cell.xAcceleration = cell.yAcceleration = cell.zAcceleration = 0;
    cell.spin = 0;
    cell.spinRange = 3.142;
    cell.emissionLatitude = 0;
    cell.emissionLongitude = 0;
    cell.emissionRange = 6.283; // every direction
    m_cells = {cell};
    // A missing image leaves the sprite null, and paintEvent then draws the coloured glow alone.
    m_sprite = cell.contents ? cell.contents->uprightQImage() : QImage();
    m_particles.clear();
    m_birthDebt = 0;
    m_born = 0;
    scheduleTick();
}

// A number from -1 up to 1, used as the signed share of a range.
double PPSparkle1EmitterView::uniform()
{
    return std::uniform_real_distribution<double>(-1.0, 1.0)(m_random);
}

// Existing particles are aged and removed before new ones are born, so a new one is first painted
// in its starting state. The negated test turns away NaN as well as zero and negative times.
void PPSparkle1EmitterView::step(double seconds)
{
    if (!(seconds > 0))
        return;
    // Age and move what is there.
    for (Particle& p : m_particles) {
        p.age += seconds;
        p.position += p.velocity * seconds;
        p.scale = std::max(0.0, p.scale + p.scaleSpeed * seconds);
        p.angle += p.spin * seconds;
        p.red = std::clamp(p.red + p.redSpeed * seconds, 0.0, 1.0);
        p.green = std::clamp(p.green + p.greenSpeed * seconds, 0.0, 1.0);
        p.blue = std::clamp(p.blue + p.blueSpeed * seconds, 0.0, 1.0);
        p.alpha = std::clamp(p.alpha + p.alphaSpeed * seconds, 0.0, 1.0);
    }
    m_particles.erase(std::remove_if(m_particles.begin(), m_particles.end(),
                                     [](const Particle& p) { return p.age >= p.lifetime || p.alpha <= 0; }),
                      m_particles.end());
    // New ones, from the emitter's circle.
    for (const EmitterCell& cell : m_cells) {
        if (!cell.enabled || cell.birthRate <= 0)
            continue;
        // Carries fractions of a birth from step to step. At 64 a second a tick adds about 1.07,
        // so one sparkle is born per tick and a second one in about every fifteenth.
        m_birthDebt += cell.birthRate * seconds;
        while (m_birthDebt >= 1 && m_particles.size() < kMaxParticles) {
            m_birthDebt -= 1;
            Particle p;
            // The square root spreads the births evenly over the circle's area; a plain random
            // radius would crowd them at the centre. With a width of 1 the radius is at most 0.5.
            const double r = std::sqrt(std::abs(uniform())) * m_layer.emitterSize.width() / 2;
            const double at = uniform() * M_PI;
            p.position = m_layer.emitterPosition + QPointF(std::cos(at) * r, std::sin(at) * r);
            // Half the range to either side of the longitude, so 6.283 covers the full circle
            // once. The speed below lies between 150 and 450.
            const double direction = cell.emissionLongitude + uniform() * cell.emissionRange / 2;
            const double speed = cell.velocity + uniform() * cell.velocityRange;
            p.velocity = QPointF(std::cos(direction) * speed, std::sin(direction) * speed);
            p.lifetime = std::max(0.0, cell.lifetime + uniform() * cell.lifetimeRange);
            p.scale = std::max(0.0, cell.scale + uniform() * cell.scaleRange);
            p.scaleSpeed = cell.scaleSpeed;
            p.spin = cell.spin + uniform() * cell.spinRange;
            p.red = std::clamp(cell.red + uniform() * cell.redRange, 0.0, 1.0);
            p.green = std::clamp(cell.green + uniform() * cell.greenRange, 0.0, 1.0);
            p.blue = std::clamp(cell.blue + uniform() * cell.blueRange, 0.0, 1.0);
            p.alpha = std::clamp(cell.alpha + uniform() * cell.alphaRange, 0.0, 1.0);
            p.redSpeed = cell.redSpeed;
            p.greenSpeed = cell.greenSpeed;
            p.blueSpeed = cell.blueSpeed;
            p.alphaSpeed = cell.alphaSpeed;
            m_particles.push_back(p);
            ++m_born;
        }
        // Births the limit held back are dropped, or they would all burst out as soon as there is
        // room.
        if (m_particles.size() >= kMaxParticles)
            m_birthDebt = 0;
    }
    update();
}

// Keeps at most one live tick queued. Being refused while hidden is no loss, as showEvent calls it
// again.
void PPSparkle1EmitterView::scheduleTick()
{
    if (m_cells.empty() || m_ticking || !isVisible())
        return;
    m_ticking = true;
    const int generation = ++m_tickGeneration;
    QPointer<PPSparkle1EmitterView> self(this);
    platform::Dispatch::mainAfter(kTick, [self, generation] {
        // An outdated tick leaves m_ticking alone, because the flag may already belong to a newer
        // one.
        if (!self || self->m_tickGeneration != generation)
            return;
        self->m_ticking = false;
        self->step(kTick);
        self->scheduleTick();
    });
}

void PPSparkle1EmitterView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    scheduleTick();
}

void PPSparkle1EmitterView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // Disowns the queued tick, and clearing the flag lets the next show start a new one. The
    // particles stay and go on from where they stopped.
    ++m_tickGeneration;
    m_ticking = false;
}

void PPSparkle1EmitterView::paintEvent(QPaintEvent*)
{
    if (m_particles.empty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    // Additive: overlapping sparkles add up their light.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    // The size to scale from when there is no image: at scale 1.5 the glow is laid out in a 24 by
    // 24 square.
    const QSizeF sprite = m_sprite.isNull() ? QSizeF(16, 16) : QSizeF(m_sprite.size());
    for (const Particle& q : m_particles) {
        if (q.scale <= 0 || q.alpha <= 0)
            continue;
        const QSizeF s = sprite * q.scale;
        // Saved for each particle, so that its translation, rotation and opacity do not carry over
        // to the next.
        p.save();
        p.translate(q.position);
        p.rotate(q.angle * 180 / M_PI);
        p.setOpacity(q.alpha);
        const QRectF r(-s.width() / 2, -s.height() / 2, s.width(), s.height());
        // The sprite's light in the particle's colour.
        QRadialGradient g(QPointF(0, 0), std::max(s.width(), s.height()) / 2);
        const QColor c = QColor::fromRgbF(float(q.red), float(q.green), float(q.blue), 1.0f);
        g.setColorAt(0, c);
        // Ends in the same colour at zero alpha, so the glow thins out without changing its hue.
        g.setColorAt(1, QColor(c.red(), c.green(), c.blue(), 0));
        if (!m_sprite.isNull()) {
            p.drawImage(r, m_sprite);
            p.setCompositionMode(QPainter::CompositionMode_Plus);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        // The ellipse spans half the sprite's width and height, while the gradient reaches twice
        // as far on a square sprite, so the glow is still about half strength at its rim.
        p.drawEllipse(r.center(), r.width() / 4, r.height() / 4);
        p.restore();
    }
}

} // namespace inkora
