// The collage frames and the page backgrounds the program ships, as server
// packages in their wire format: under packages/collagepack/ the frames (opaque
// pictures with fully transparent holes that pictures are set into) and under
// packages/backgroundpack/ the backgrounds, each with a 128-pixel thumbnail and
// the package list beside them.
#include "Generator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace gen {

namespace {

// Draws the collage frames and page backgrounds and queues them as jobs, together with a JSON list
// for each package. Two constant tables pair names with drawing functions. The add functions walk
// a table, append one list entry for each row and queue two jobs, one for the full picture and one
// for its thumbnail. Nothing is drawn while queuing: a job draws when it is run, from a pointer
// into the table. The drawing functions share no changing state, so jobs can run in any order and
// on several threads.
const QString kFrames = QStringLiteral("packages/collagepack/");
const QString kBackgrounds = QStringLiteral("packages/backgroundpack/");
// Longest side of a thumbnail, not a fixed size: 1024 by 768 becomes 128 by 96.
constexpr int kThumb = 128;

// Four cubic curves run from the bottom tip up the left side to the notch and back down the right,
// ending where they began, so the outline is closed. With cy = 532 and s = 400, the tip lies at y
// = 892 and the notch at y = 352.
QPainterPath heartPath(double cx, double cy, double s)
{
    QPainterPath p;
    p.moveTo(cx, cy + 0.9 * s);
    p.cubicTo(cx - 1.1 * s, cy + 0.2 * s, cx - 1.2 * s, cy - 0.5 * s, cx - 0.8 * s, cy - 0.8 * s);
    p.cubicTo(cx - 0.4 * s, cy - 1.1 * s, cx - 0.05 * s, cy - 0.8 * s, cx, cy - 0.45 * s);
    p.cubicTo(cx + 0.05 * s, cy - 0.8 * s, cx + 0.4 * s, cy - 1.1 * s, cx + 0.8 * s, cy - 0.8 * s);
    p.cubicTo(cx + 1.2 * s, cy - 0.5 * s, cx + 1.1 * s, cy + 0.2 * s, cx, cy + 0.9 * s);
    return p;
}

QPainterPath roundRect(double x, double y, double w, double h, double r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// A frame: the board painted over the whole picture, then each hole cut out
// to full transparency (hard edges, so that every hole is one region).
struct Frame {
    const char* name;
    const char* category;
    int width, height;
    // Goes into the package list only; drawing does not depend on it.
    bool canTint;
    // Plain function pointers, so the lambdas in the table must not capture anything. Both
    // functions get the same size, which keeps board and holes aligned.
    void (*board)(QPainter&, int w, int h);
    QList<QPainterPath> (*holes)(int w, int h);
};

void woodBoard(QPainter& p, int w, int h)
{
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(150, 96, 52));
    g.setColorAt(1, QColor(104, 62, 30));
    p.fillRect(0, 0, w, h, g);
    // The fixed seed matters because the full picture and the thumbnail are drawn by separate jobs
    // and must show the same grain.
    Rng rng(7);
    p.setPen(QPen(QColor(80, 46, 20, 70), 3));
    for (int i = 0; i < 60; ++i) {
        const double y = rng.range(0, h);
        p.drawLine(QPointF(0, y), QPointF(w, y + rng.range(-20, 20)));
    }
}

void paperBoard(QPainter& p, int w, int h)
{
    p.fillRect(0, 0, w, h, QColor(250, 246, 236));
    p.setPen(QPen(QColor(200, 80, 90), 10));
    // The painter has no brush yet, so only the outline is drawn. The pen is centred on the
    // rectangle: this band covers 9 to 19 pixels from the edge and the next one 28 to 32, clear of
    // the holes, which start at 70 or more.
    p.drawRect(QRectF(14, 14, w - 28, h - 28));
    p.setPen(QPen(QColor(70, 120, 190), 4));
    p.drawRect(QRectF(30, 30, w - 60, h - 60));
}

void confettiBoard(QPainter& p, int w, int h)
{
    p.fillRect(0, 0, w, h, QColor(40, 44, 70));
    Rng rng(11);
    p.setPen(Qt::NoPen);
    const QColor colours[] = {QColor(250, 200, 40), QColor(240, 90, 120), QColor(90, 200, 240), QColor(140, 230, 120)};
    for (int i = 0; i < 400; ++i) {
        // The divisor must match the number of colours.
        p.setBrush(colours[i % 4]);
        p.drawEllipse(QPointF(rng.range(0, w), rng.range(0, h)), rng.range(3, 9), rng.range(3, 9));
    }
}

void plainBoard(QPainter& p, int w, int h) { p.fillRect(0, 0, w, h, QColor(60, 60, 60)); }

// The order here is the order in the package list. Holes must not touch or overlap, or they would
// merge into one region. In frame_two each hole is 1024 / 2 - 84 = 428 wide, covering x from 56 to
// 484 and from 540 to 968, which leaves 56 pixels on both sides and between them.
const Frame kFrameList[] = {
    {"frame_two", "Classic", 1024, 768, false, woodBoard,
     [](int w, int h) { return QList<QPainterPath>{roundRect(56, 64, w / 2 - 84, h - 128, 12),
                                                   roundRect(w / 2 + 28, 64, w / 2 - 84, h - 128, 12)}; }},
    {"frame_four", "Classic", 1024, 1024, false, paperBoard,
     [](int w, int h) {
         QList<QPainterPath> holes;
         // For 1024 pixels, cw = (1024 - 140 - 36) / 2 = 424: the columns start at 70 and 530, and
         // the second ends at 954, again 70 from the edge.
         const double m = 70, gap = 36, cw = (w - 2 * m - gap) / 2, ch = (h - 2 * m - gap) / 2;
         for (int r = 0; r < 2; ++r)
             for (int c = 0; c < 2; ++c)
                 holes.append(roundRect(m + c * (cw + gap), m + r * (ch + gap), cw, ch, 6));
         return holes;
     }},
    {"frame_polaroid", "Classic", 768, 1024, false, paperBoard,
     [](int w, int h) { return QList<QPainterPath>{roundRect(84, 84, w - 168, h - 300, 4)}; }},
    {"frame_party", "Classic", 1024, 768, false, confettiBoard,
     [](int w, int h) {
         QPainterPath a, b, c;
         a.addEllipse(QPointF(w * 0.25, h * 0.5), 190, 190);
         b.addEllipse(QPointF(w * 0.62, h * 0.32), 130, 130);
         c.addEllipse(QPointF(w * 0.78, h * 0.72), 130, 130);
         return QList<QPainterPath>{a, b, c};
     }},
    {"frame_heart", "Shapes", 1024, 1024, true, plainBoard,
     [](int w, int h) { return QList<QPainterPath>{heartPath(w / 2.0, h / 2.0 + 20, 400)}; }},
    {"frame_star", "Shapes", 1024, 1024, true, plainBoard,
     [](int w, int h) { return QList<QPainterPath>{starPath(w / 2.0, h / 2.0 + 30, 460, 200, 5)}; }},
    {"frame_bubbles", "Shapes", 1024, 768, true, plainBoard,
     [](int w, int h) {
         QList<QPainterPath> holes;
         for (int i = 0; i < 3; ++i) {
             QPainterPath p;
             // The middle circle sits lower. Neighbouring centres are about 351 pixels apart, more
             // than the 300 of two radii, so the circles stay separate.
             p.addEllipse(QPointF(w * (0.2 + 0.3 * i), h * (i % 2 ? 0.62 : 0.4)), 150, 150);
             holes.append(p);
         }
         return holes;
     }},
};

QImage drawFrame(const Frame& f)
{
    QImage img = blank(f.width, f.height);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    f.board(p, f.width, f.height);
    // Clear mode sets the covered pixels to transparent whatever the brush colour, but a brush is
    // still needed for the path to be filled. It must come after the board, which would otherwise
    // be erased instead of painted.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (const QPainterPath& hole : f.holes(f.width, f.height))
        p.drawPath(hole);
    return img;
}

QImage thumbnail(const QImage& full)
{
    // Smooth scaling blends neighbouring pixels, so hole edges in a thumbnail can be partly
    // transparent, unlike those in the full picture.
    return full.scaled(kThumb, kThumb, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

struct Background {
    const char* name;
    const char* category;
    void (*draw)(QPainter&, int w, int h);
};

const Background kBackgroundList[] = {
    {"bg_lined", "Paper",
     [](QPainter& p, int w, int h) {
         p.fillRect(0, 0, w, h, QColor(252, 252, 246));
         p.setPen(QPen(QColor(150, 190, 230), 2));
         for (int y = 96; y < h; y += 40)
             p.drawLine(0, y, w, y);
         p.setPen(QPen(QColor(230, 120, 120), 2));
         p.drawLine(110, 0, 110, h);
     }},
    {"bg_grid", "Paper",
     [](QPainter& p, int w, int h) {
         p.fillRect(0, 0, w, h, Qt::white);
         p.setPen(QPen(QColor(170, 200, 220), 1));
         // 32 divides both 1024 and 768, and no line is drawn at the far edges, so copies laid
         // side by side continue the grid.
         for (int x = 0; x < w; x += 32)
             p.drawLine(x, 0, x, h);
         for (int y = 0; y < h; y += 32)
             p.drawLine(0, y, w, y);
     }},
    {"bg_kraft", "Paper",
     [](QPainter& p, int w, int h) {
         // The noise is computed at a quarter of the size, 256 by 192, and stretched; smooth
         // scaling hides the 4 by 4 blocks this would otherwise give.
         QImage noise(w / 4, h / 4, QImage::Format_RGB32);
         for (int y = 0; y < noise.height(); ++y)
             for (int x = 0; x < noise.width(); ++x) {
                 const double n = tileNoise(double(x) / noise.width(), double(y) / noise.height(), 16, 4, 3);
                 // With noise between 0 and 1 the channels peak at 220, 176 and 126, so none
                 // passes 255.
                 noise.setPixel(x, y, qRgb(180 + int(40 * n), 140 + int(36 * n), 96 + int(30 * n)));
             }
         p.setRenderHint(QPainter::SmoothPixmapTransform);
         p.drawImage(QRectF(0, 0, w, h), noise);
     }},
    {"bg_sky", "Nature",
     [](QPainter& p, int w, int h) {
         QLinearGradient g(0, 0, 0, h);
         g.setColorAt(0, QColor(90, 160, 240));
         g.setColorAt(1, QColor(210, 236, 255));
         p.fillRect(0, 0, w, h, g);
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(255, 255, 255, 220));
         Rng rng(5);
         for (int i = 0; i < 7; ++i) {
             const QPointF c(rng.range(0, w), rng.range(0, h * 0.6));
             // Four overlapping puffs at x offsets -60, -20, 20 and 60, every second one 20
             // higher, make a cloud 240 pixels wide.
             for (int k = 0; k < 4; ++k)
                 p.drawEllipse(c + QPointF(k * 40 - 60, (k % 2) * -20), 60, 40);
         }
     }},
    {"bg_sunset", "Nature",
     [](QPainter& p, int w, int h) {
         QLinearGradient g(0, 0, 0, h);
         g.setColorAt(0, QColor(60, 40, 110));
         g.setColorAt(0.6, QColor(240, 120, 80));
         g.setColorAt(1, QColor(255, 210, 120));
         p.fillRect(0, 0, w, h, g);
         QRadialGradient sun(QPointF(w / 2.0, h * 0.72), 160);
         sun.setColorAt(0, QColor(255, 250, 200));
         // Alpha 0 at the rim also holds beyond the radius, since a gradient repeats its last
         // colour there. Filling the whole page therefore leaves the sky outside the sun
         // unchanged.
         sun.setColorAt(1, QColor(255, 200, 120, 0));
         p.fillRect(0, 0, w, h, sun);
     }},
};

QImage drawBackground(const Background& b)
{
    QImage img = blank(1024, 768, Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    b.draw(p, img.width(), img.height());
    return img;
}

void addList(Jobs& jobs, const QString& folder, const QJsonArray& list)
{
    const QByteArray json = QJsonDocument(list).toJson(QJsonDocument::Indented);
    // The text is captured by value because the job runs after this function has returned.
    jobs.add(folder + QStringLiteral("list.json"), [json](const QString& path) { saveText(json, path); });
}

QJsonObject entry(const QString& file, const QString& thumb, const char* category, bool canTint)
{
    // File names carry no folder, so they are relative to the list. The keys are part of the
    // package format and must keep their spelling.
    return QJsonObject{{QStringLiteral("FileName"), file},
                       {QStringLiteral("ThumbnailFileName"), thumb},
                       {QStringLiteral("Category"), QString::fromLatin1(category)},
                       {QStringLiteral("CanTint"), canTint}};
}

} // namespace

void addFrames(Jobs& jobs)
{
    QJsonArray list;
    for (const Frame& f : kFrameList) {
        const QString name = QString::fromLatin1(f.name);
        const QString file = name + QStringLiteral(".png");
        const QString thumb = name + QStringLiteral("_thumb.png");
        list.append(entry(file, thumb, f.category, f.canTint));
        // The table has static storage, so this pointer is still valid when the jobs run.
        const Frame* frame = &f;
        jobs.addPng(kFrames + file, [frame] { return drawFrame(*frame); });
        // The frame is drawn again instead of read from the other job's file, so neither job has
        // to wait for the other.
        jobs.addPng(kFrames + thumb, [frame] { return thumbnail(drawFrame(*frame)); });
    }
    addList(jobs, kFrames, list);
}

void addBackgrounds(Jobs& jobs)
{
    QJsonArray list;
    for (const Background& b : kBackgroundList) {
        const QString name = QString::fromLatin1(b.name);
        const QString file = name + QStringLiteral(".jpg");
        const QString thumb = name + QStringLiteral("_thumb.jpg");
        list.append(entry(file, thumb, b.category, false));
        const Background* bg = &b;
        // Backgrounds are opaque, so JPEG's lack of transparency costs nothing; frames need PNG
        // for their holes.
        jobs.add(kBackgrounds + file, [bg](const QString& path) { saveJpeg(drawBackground(*bg), path, 90); });
        jobs.add(kBackgrounds + thumb,
                 [bg](const QString& path) { saveJpeg(thumbnail(drawBackground(*bg)), path, 90); });
    }
    addList(jobs, kBackgrounds, list);
}

} // namespace gen
