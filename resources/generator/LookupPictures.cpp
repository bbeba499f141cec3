// The colour looks' lookup pictures: a 64-level colour cube laid out as an 8 × 8 grid
// of 64 × 64 tiles in a 512 × 512 picture. Blue picks the tile (left to right, top to
// bottom), red the column and green the row inside it. Each look is a fixed curve set
// of our own.
#include "Generator.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace gen {

namespace {

using Look = std::function<void(double& r, double& g, double& b)>;

double curve(double v, double lift, double gain, double gamma)
{
    return std::clamp(lift + (gain - lift) * std::pow(std::clamp(v, 0.0, 1.0), gamma), 0.0, 1.0);
}

QImage lookupPicture(const Look& look)
{
    QImage img(512, 512, QImage::Format_RGB32);
    for (int b = 0; b < 64; ++b)
        for (int g = 0; g < 64; ++g)
            for (int r = 0; r < 64; ++r) {
                double rr = r / 63.0, gg = g / 63.0, bb = b / 63.0;
                look(rr, gg, bb);
                auto c8 = [](double v) { return std::clamp(int(std::lround(v * 255.0)), 0, 255); };
                img.setPixel((b % 8) * 64 + r, (b / 8) * 64 + g, qRgb(c8(rr), c8(gg), c8(bb)));
            }
    return img;
}

} // namespace

void addLookupPictures(Jobs& jobs)
{
    // Warm, faded highlights.
    jobs.addPng("KRFR.bundle/images/Other/lookup_brisolde.png", [] {
        return lookupPicture([](double& r, double& g, double& b) {
            r = curve(r, 0.08, 1.0, 0.9);
            g = curve(g, 0.04, 0.95, 1.0);
            b = curve(b, 0.10, 0.82, 1.1);
        });
    });
    // Cool, desaturated night tones.
    jobs.addPng("KRFR.bundle/images/Other/lookup_novelune.png", [] {
        return lookupPicture([](double& r, double& g, double& b) {
            const double l = 0.2125 * r + 0.7154 * g + 0.0721 * b;
            r = curve(l + (r - l) * 0.6, 0.0, 0.9, 1.15);
            g = curve(l + (g - l) * 0.6, 0.03, 0.96, 1.05);
            b = curve(l + (b - l) * 0.6, 0.12, 1.0, 0.9);
        });
    });
    // Soft, bright, low contrast with a light rose tint.
    jobs.addPng("KRFR.bundle/images/Other/lookup_elegance.png", [] {
        return lookupPicture([](double& r, double& g, double& b) {
            const double l = 0.2125 * r + 0.7154 * g + 0.0721 * b;
            r = curve(l + (r - l) * 0.8, 0.12, 1.0, 0.85);
            g = curve(l + (g - l) * 0.8, 0.10, 0.96, 0.9);
            b = curve(l + (b - l) * 0.8, 0.12, 0.97, 0.9);
        });
    });
}

} // namespace gen
