// The stamp package the program ships: full-size stamps (256 × 256, transparent
// around the figure), their thumbnails (64 × 64) and the package list in the
// package's wire format, under packages/stamppack/ (the package kind: the same for
// every edition, whose identifiers differ).
#include "Generator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace gen {

namespace {

// File names are appended straight to this prefix, so it has to keep its trailing slash.
const QString kFolder = QStringLiteral("packages/stamppack/");

// Starts and ends at the bottom tip (128, 214). The last two curves mirror the first two about x =
// 128, turning each x into 256 - x: 40 pairs with 216, 44 with 212. A change on one side needs its
// twin.
QPainterPath heartPath()
{
    QPainterPath p;
    p.moveTo(128, 214);
    p.cubicTo(40, 150, 20, 100, 44, 68);
    p.cubicTo(70, 34, 116, 44, 128, 84);
    p.cubicTo(140, 44, 186, 34, 212, 68);
    p.cubicTo(236, 100, 216, 150, 128, 214);
    return p;
}

// The pen is centred on the path, so half its width, 4 px by default, lies outside the shape. Pen
// and brush stay set on the painter, so a later plain draw has to choose its own.
void outlined(QPainter& p, const QPainterPath& path, const QColor& fill, double width = 8)
{
    p.setPen(QPen(QColor(40, 30, 30), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(path);
}

// draw is a plain function pointer, so only lambdas without captures fit. It paints in 256 by 256
// coordinates whatever the final size.
struct Stamp {
    const char* name;
    const char* category;
    void (*draw)(QPainter&);
};

// The order here is the order in list.json, and each name becomes two file names, so names must be
// unique.
const Stamp kStamps[] = {
    {"star", "Shapes", [](QPainter& p) { outlined(p, starPath(128, 134, 112, 48, 5), QColor(250, 200, 40)); }},
    {"heart", "Shapes", [](QPainter& p) { outlined(p, heartPath(), QColor(226, 50, 70)); }},
    {"sparkle", "Shapes",
     [](QPainter& p) {
         outlined(p, starPath(128, 128, 116, 22, 4), QColor(120, 200, 250));
         outlined(p, starPath(196, 60, 36, 8, 4), QColor(200, 240, 255), 5);
     }},
    {"sun", "Nature",
     [](QPainter& p) {
         outlined(p, starPath(128, 128, 118, 80, 12), QColor(255, 160, 30));
         QPainterPath disc;
         disc.addEllipse(QPointF(128, 128), 62, 62);
         outlined(p, disc, QColor(255, 220, 60));
     }},
    {"flower", "Nature",
     [](QPainter& p) {
         for (int i = 0; i < 6; ++i) {
             // Petals sit 60 degrees apart, 62 px from the middle. Neighbouring centres are then
             // also 62 px apart, less than two radii (96), so the petals overlap.
             const double a = i * M_PI / 3;
             QPainterPath petal;
             petal.addEllipse(QPointF(128 + 62 * std::cos(a), 128 + 62 * std::sin(a)), 48, 48);
             outlined(p, petal, QColor(240, 130, 200));
         }
         QPainterPath centre;
         centre.addEllipse(QPointF(128, 128), 40, 40);
         outlined(p, centre, QColor(255, 210, 60));
     }},
    {"cloud", "Nature",
     [](QPainter& p) {
         QPainterPath a, b, c, d;
         a.addEllipse(QPointF(84, 148), 52, 46);
         b.addEllipse(QPointF(136, 112), 64, 60);
         c.addEllipse(QPointF(184, 150), 48, 42);
         // Fills the gap under the puffs; its bottom edge, 194, meets the lowest point of the left
         // one, 148 + 46.
         d.addRect(84, 150, 100, 44);
         outlined(p, a.united(b).united(c).united(d), QColor(245, 248, 255));
     }},
    {"balloon", "Speech",
     [](QPainter& p) {
         QPainterPath b;
         b.addRoundedRect(24, 36, 208, 140, 50, 50);
         QPainterPath tail;
         // The tail's upper corners lie above the balloon's bottom edge (y = 176), so the union
         // has one unbroken outline.
         tail.moveTo(70, 160);
         tail.lineTo(52, 226);
         tail.lineTo(120, 170);
         tail.closeSubpath();
         outlined(p, b.united(tail), Qt::white);
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(40, 30, 30));
         for (int i = 0; i < 3; ++i)
             p.drawEllipse(QPointF(88 + i * 40, 106), 12, 12);
     }},
    {"wow", "Speech",
     [](QPainter& p) {
         outlined(p, starPath(128, 128, 122, 84, 14), QColor(255, 90, 60));
         QFont f(QStringLiteral("DejaVu Sans"));
         f.setPixelSize(64);
         f.setBold(true);
         QPainterPath text;
         text.addText(0, 0, f, QStringLiteral("WOW"));
         // The text was laid out from the origin, so its real bounds are measured to centre the
         // letters on (128, 128).
         const QRectF r = text.boundingRect();
         outlined(p, text.translated(128 - r.center().x(), 128 - r.center().y()), QColor(255, 240, 80), 4);
     }},
};

QImage drawStamp(const Stamp& s, int size)
{
    QImage full = blank(256, 256);
    {
        // The inner block ends the painter before the image is returned or scaled.
        QPainter p(&full);
        p.setRenderHint(QPainter::Antialiasing);
        s.draw(p);
    }
    if (size == 256)
        return full;
    return full.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

void addStamps(Jobs& jobs)
{
    QJsonArray list;
    for (const Stamp& s : kStamps) {
        const QString name = QString::fromLatin1(s.name);
        const QString file = name + QStringLiteral(".png");
        const QString thumb = name + QStringLiteral("_thumb.png");
        list.append(QJsonObject{{QStringLiteral("FileName"), file},
                                {QStringLiteral("ThumbnailFileName"), thumb},
                                {QStringLiteral("Category"), QString::fromLatin1(s.category)},
                                {QStringLiteral("CanTint"), false}});
        // Points into the static table, so the jobs can use it after this loop has ended.
        const Stamp* stamp = &s;
        jobs.addPng(kFolder + file, [stamp] { return drawStamp(*stamp, 256); });
        jobs.addPng(kFolder + thumb, [stamp] { return drawStamp(*stamp, 64); });
    }
    const QByteArray json = QJsonDocument(list).toJson(QJsonDocument::Indented);
    jobs.add(kFolder + QStringLiteral("list.json"), [json](const QString& path) { saveText(json, path); });
}

} // namespace gen
