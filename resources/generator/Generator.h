#pragma once
// The resource generator: draws every image, mask, texture and data file the
// program ships, deterministically, with Qt only (plus OpenJPEG for the ".j2k"
// textures). Each part adds jobs; main() runs them on a few threads.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace gen {

struct Job {
    QString path; // relative to the output root
    std::function<void(const QString& absolutePath)> make;
};

class Jobs {
public:
    void add(const QString& path, std::function<void(const QString&)> make)
    {
        list.push_back({path, std::move(make)});
    }
    // An image drawn at 1x and 2x: `draw(scale)` answers the picture for a scale.
    void addScaled(const QString& path, std::function<QImage(int scale)> draw);
    void addPng(const QString& path, std::function<QImage()> draw);
    std::vector<Job> list;
};

// --- output ---
void savePng(const QImage& image, const QString& path);
void saveJpeg(const QImage& image, const QString& path, int quality);
void saveJ2k(const QImage& image, const QString& path); // raw J2K codestream, lossy
void saveText(const QByteArray& text, const QString& path);

// --- drawing helpers ---
QImage blank(int w, int h, const QColor& fill = Qt::transparent);
// An SVG document (viewBox 0 0 24 24 unless the text has its own <svg>) rendered
// into a square of `px` pixels, or into w × h.
QImage renderSvg(const QByteArray& svg, int w, int h);
// A star of `points` tips between the two radii, its first tip straight up.
QPainterPath starPath(double cx, double cy, double outer, double inner, int points);

// Deterministic noise and randomness.
struct Rng {
    explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    double unit() { return double(next() >> 11) / double(1ull << 53); }
    double range(double a, double b) { return a + (b - a) * unit(); }
    std::uint64_t s;
};
// Tileable value noise in [0, 1]: `period` lattice cells across the tile, over
// `octaves` doublings; x and y in [0, 1).
double tileNoise(double x, double y, int period, int octaves, std::uint32_t seed);

// --- the parts ---
void addThemeImages(Jobs& jobs);
void addTextures(Jobs& jobs);
void addPictures(Jobs& jobs);
void addColorPickerImages(Jobs& jobs);
void addLookupPictures(Jobs& jobs);
void addStamps(Jobs& jobs);
void addFrames(Jobs& jobs);
void addBackgrounds(Jobs& jobs);

} // namespace gen
