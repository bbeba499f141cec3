// The soft brush and eraser stamp their dab at whole-pixel offsets; the bitmap's own
// stamping loop must leave every byte as Cairo's compositing does. Each case draws
// the same dabs twice through the context, once as is and once with a clip covering
// the whole bitmap (which sends every stamp through Cairo), and compares the two.
#include "base/MutableUIImage.h"
#include "platform/graphics/GraphicsContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace inkora;

namespace {

// Premultiplied pixels of every kind: opaque, clear, and partly covered.
void fillRandom(MutableUIImage& image, std::mt19937& random)
{
    image.getContext().flush();
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* p = image.rawData() + std::size_t(y) * image.bytesPerRow();
        for (int x = 0; x < image.width(); ++x, p += 4) {
            const unsigned pick = random() % 4;
            const int a = pick == 0 ? 255 : pick == 1 ? 0 : int(random() % 256);
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(a ? random() % unsigned(a + 1) : 0);
            p[3] = std::uint8_t(a);
        }
    }
    image.getContext().markDirty();
}

} // namespace

TEST(SoftStamp, StampsMatchCairoForEveryAlphaSizeAndEdge)
{
    std::mt19937 random(11);
    // Values next to where Cairo's mask byte steps, and some at random.
    std::vector<double> alphas = {0.5, 1.0, 0.999, 0.996, 0.3, 0.77, 0.25, 0.004, 0.0001, 0.501960784, 0.498039216};
    for (int i = 0; i < 12; ++i)
        alphas.push_back(double(random() % 100000 + 1) / 100000.0);
    const int sides[] = {1, 3, 7, 40, 64};
    for (platform::BlendMode mode : {platform::BlendMode::Normal, platform::BlendMode::DestinationOut})
        for (double alpha : alphas)
            for (int side : sides) {
                SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", alpha " << alpha << ", side " << side);
                auto dab = MutableUIImage::create(side, side);
                fillRandom(*dab, random);
                auto direct = MutableUIImage::create(97, 61), viaCairo = MutableUIImage::create(97, 61);
                fillRandom(*direct, random);
                direct->getContext().flush();
                viaCairo->getContext().flush();
                std::memcpy(viaCairo->rawData(), direct->rawData(), direct->length());
                viaCairo->getContext().markDirty();
                platform::GraphicsContext& a = direct->getContext();
                platform::GraphicsContext& b = viaCairo->getContext();
                b.saveGState();
                b.clipToRect(QRectF(-10, -10, 200, 200));
                for (platform::GraphicsContext* c : {&a, &b}) {
                    c->setBlendMode(mode);
                    c->setAlpha(alpha);
                    c->setInterpolationQuality(platform::InterpolationQuality::None);
                }
                // Dabs inside, across every edge and wholly outside.
                for (int i = 0; i < 40; ++i) {
                    const QPointF origin(double(int(random() % 140) - 40 - side / 2),
                                         double(int(random() % 100) - 30 - side / 2));
                    a.drawImage(QRectF(origin, QSizeF(side, side)), *dab);
                    b.drawImage(QRectF(origin, QSizeF(side, side)), *dab);
                }
                b.restoreGState();
                a.flush();
                b.flush();
                long wrong = 0;
                for (std::size_t i = 0; i < direct->length(); ++i)
                    wrong += direct->rawData()[i] != viaCairo->rawData()[i];
                EXPECT_EQ(wrong, 0);
            }
}
