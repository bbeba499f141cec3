#pragma once
// A view that sprays short-lived sparkles from its top-left corner in every
// direction, like a particle emitter layer with one cell. It emits only once
// configured by awakeFromNib (which the interface file that places it calls);
// made in code it stays empty. Nothing in the program places one at present.
#include "platform/graphics/Image.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <random>
#include <vector>

namespace inkora {

// The emitter's own settings.
struct EmitterLayerSettings {
    enum class Shape { Point, Line, Rectangle, Cuboid, Circle, Sphere };
    enum class RenderMode { Unordered, OldestFirst, OldestLast, BackToFront, Additive };
    QString name;
    QPointF emitterPosition;
    double emitterZPosition = 0;
    QSizeF emitterSize;
    double emitterDepth = 0;
    Shape emitterShape = Shape::Point;
    RenderMode renderMode = RenderMode::Unordered;
    std::uint32_t seed = 0;
};

// One kind of particle.
struct EmitterCell {
    QString name;
    bool enabled = true;
    platform::ConstImagePtr contents;
    QRectF contentsRect{0, 0, 1, 1};
    bool linearFilters = true; // magnification and minification
    double minificationFilterBias = 0;
    double scale = 1, scaleRange = 0, scaleSpeed = 0;
    double red = 1, green = 1, blue = 1, alpha = 1;
    double redRange = 0, greenRange = 0, blueRange = 0, alphaRange = 0;
    double redSpeed = 0, greenSpeed = 0, blueSpeed = 0, alphaSpeed = 0;
    double lifetime = 0, lifetimeRange = 0; // seconds
    double birthRate = 0;                   // particles a second
    double velocity = 0, velocityRange = 0; // points a second
    double xAcceleration = 0, yAcceleration = 0, zAcceleration = 0;
    double spin = 0, spinRange = 0; // radians a second
    double emissionLatitude = 0, emissionLongitude = 0, emissionRange = 0;
};

class PPSparkle1EmitterView : public QWidget {
    Q_OBJECT
public:
    struct Particle {
        QPointF position;
        QPointF velocity;
        double age = 0, lifetime = 0;
        double scale = 1, scaleSpeed = 0;
        double angle = 0, spin = 0;
        double red = 1, green = 1, blue = 1, alpha = 1;
        double redSpeed = 0, greenSpeed = 0, blueSpeed = 0, alphaSpeed = 0;
    };

    explicit PPSparkle1EmitterView(QWidget* parent = nullptr);
    explicit PPSparkle1EmitterView(const QRect& frame, QWidget* parent = nullptr);
    ~PPSparkle1EmitterView() override;

    // Sets the emitter and its one cell up and starts emitting.
    void awakeFromNib();

    const EmitterLayerSettings& emitterLayer() const { return m_layer; }
    const std::vector<EmitterCell>& emitterCells() const { return m_cells; }
    const std::vector<Particle>& particles() const { return m_particles; }
    // How many particles were born since awakeFromNib.
    long long birthCount() const { return m_born; }

    // Advances the particles by `seconds` (the view's own ticks call it at 60 a second).
    void step(double seconds);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void scheduleTick();
    double uniform(); // -1 … 1

    EmitterLayerSettings m_layer;
    std::vector<EmitterCell> m_cells;
    std::vector<Particle> m_particles;
    std::mt19937 m_random;
    double m_birthDebt = 0;
    long long m_born = 0;
    QImage m_sprite;
    int m_tickGeneration = 0;
    bool m_ticking = false;
};

} // namespace inkora
