// A recorded stroke (data/stroke.json) drawn into a 256 × 256 bitmap by each tool and
// compared with the expected picture (data/expected_<name>.png). Run with
// INKORA_UPDATE_EXPECTED=1 to write the pictures afresh (then look at them).
#include "TestSupport.h"

#include "RecordingCanvas.h"
#include "tools/CalligraphyStrokeDrawTool.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/EraserDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/PenDrawTool.h"
#include "tools/RandomSource.h"
#include "tools/RecolorDrawTool.h"
#include "platform/foundation/Strings.h"
#include "tools/ScissorsDrawTool.h"
#include "tools/BlurDrawTool.h"
#include "tools/SmudgeDrawTool.h"
#include "tools/SprayDrawTool.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::platform::Color;
using inkora::test::RecordingCanvas;

namespace {

// This folder's data files (the shared dataPath() is compiled without the folder).
QString dataFile(const QString& name)
{
    return QDir(QStringLiteral(INKORA_TEST_DATA_DIR)).filePath(name);
}

// The file is read once, on the first call, and kept in a static. The points are returned by
// value, so a test that altered its list would not change the stroke for the tests after it.
std::vector<QPointF> stroke()
{
    static const std::vector<QPointF> points = test::loadStroke(dataFile(QStringLiteral("stroke.json")));
    return points;
}

QImage picture(const RecordingCanvas& canvas)
{
    // The context is flushed before its pixels are read. The copy() then owns its pixels, so
    // drawing on the canvas later cannot change a picture already taken.
    canvas.foreground->getContext().flush();
    return canvas.foreground->qimage().copy();
}

void fill(RecordingCanvas& canvas, QColor color)
{
    // QImage is implicitly shared and detaches on a write while another handle holds the same
    // data. A second copy of img kept here would send the colour into a private buffer and leave
    // the canvas as it was.
    QImage img = canvas.foreground->pixels()->qimage(); // writes the bitmap itself
    img.fill(color);
    // The pixels were written without going through the context, so it has to be told that they
    // changed.
    canvas.foreground->getContext().markDirty();
}

// Stripes of red, green and white, 32 pixels wide.
void stripes(RecordingCanvas& canvas)
{
    QImage img = canvas.foreground->pixels()->qimage(); // writes the bitmap itself
    const QColor colours[] = {QColor(220, 40, 40), QColor(40, 180, 60), QColor(255, 255, 255)};
    // Integer division picks the stripe: x = 40 gives 40 / 32 = 1, green; x = 100 gives 3, and 3 %
    // 3 = 0, red again.
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            img.setPixelColor(x, y, colours[(x / 32) % 3]);
    canvas.foreground->getContext().markDirty();
}

// Pixels whose channels differ by more than 8 (premultiplied), out of all.
double differingShare(const QImage& a, const QImage& b)
{
    // One common format gives both pictures four bytes per pixel, which the byte loop below relies
    // on. A saved PNG may load in another format than the canvas uses.
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Pictures of unequal size count as wholly different, which fails any threshold below 1 and
    // keeps the loops from reading past the smaller one.
    if (pa.size() != pb.size())
        return 1.0;
    long differing = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const uchar* ra = pa.constScanLine(y);
        const uchar* rb = pb.constScanLine(y);
        for (int x = 0; x < pa.width(); ++x) {
            bool diff = false;
            // Alpha is one of the four channels, so opaque black and full transparency differ
            // although their colour bytes are equal. A difference of exactly 8 still passes, and a
            // pixel counts once however many channels are off.
            for (int k = 0; k < 4; ++k)
                diff |= std::abs(int(ra[x * 4 + k]) - int(rb[x * 4 + k])) > 8;
            differing += diff ? 1 : 0;
        }
    }
    return double(differing) / (pa.width() * pa.height());
}

// Returns void because the ASSERT macros leave the function with a bare return. They end only this
// helper, not the calling test, so the comparison is best kept as a test's last step.
void compareWithExpected(const RecordingCanvas& canvas, const QString& name)
{
    const QImage got = picture(canvas);
    const QString file = QStringLiteral("expected_%1.png").arg(name);
    // Being set is enough, whatever the value. Such a run compares nothing and fails only if a
    // picture cannot be saved.
    if (qEnvironmentVariableIsSet("INKORA_UPDATE_EXPECTED")) {
        ASSERT_TRUE(got.save(dataFile(file)));
        return;
    }
    // Saved before the checks, so the drawn picture is there to look at when one of them fails.
    got.save(test::screenshotPath(file));
    const QImage expected(dataFile(file));
    ASSERT_FALSE(expected.isNull()) << file.toStdString();
    // In a 256 × 256 picture, 0.002 of the 65 536 pixels is about 131.07: 131 differing pixels
    // pass and 132 fail.
    EXPECT_LT(differingShare(got, expected), 0.002) << file.toStdString();
}

// The tool is given the canvas by address. Each test declares its canvas first, so it is destroyed
// after the tool.
template <class Tool>
std::shared_ptr<Tool> make(RecordingCanvas& canvas, const Color& color, double width)
{
    auto tool = BaseDrawTool::create<Tool>(&canvas);
    tool->setColor(color);
    tool->setWidth(width);
    return tool;
}

} // namespace

TEST(StrokeImages, FixtureHasTheRecordedStroke)
{
    // Every expected picture but this count depends on the recording; a changed fixture shows here
    // first.
    EXPECT_EQ(stroke().size(), 90u);
}

TEST(StrokeImages, Pen)
{
    RecordingCanvas canvas;
    fill(canvas, Qt::white);
    auto pen = make<PenDrawTool>(canvas, Color::rgb(0.1, 0.2, 0.6, 1), 12);
    test::drag(*pen, stroke());
    pen->tapped(QPointF(128, 40));
    compareWithExpected(canvas, QStringLiteral("pen"));
}

TEST(StrokeImages, TranslucentPen)
{
    RecordingCanvas canvas;
    fill(canvas, Qt::white);
    // Half alpha without a stylus makes the stroke buffered. Its 90 moves stay under the 500
    // reports that force a flush, so it is laid as one path and does not darken where it crosses
    // itself.
    auto pen = make<PenDrawTool>(canvas, Color::rgb(0.1, 0.6, 0.2, 0.5), 16);
    test::drag(*pen, stroke());
    compareWithExpected(canvas, QStringLiteral("pen_translucent"));
}

TEST(StrokeImages, PenWithGlow)
{
    RecordingCanvas canvas;
    fill(canvas, QColor(40, 40, 80));
    auto pen = make<PenDrawTool>(canvas, Color::rgb(1, 1, 1, 1), 6);
    // A glow amount above 0 with a visible glow colour buffers even this opaque pen.
    pen->setGlowAmount(8);
    pen->setGlowColor(Color::rgb(1, 0.8, 0, 1));
    test::drag(*pen, stroke());
    compareWithExpected(canvas, QStringLiteral("pen_glow"));
}

TEST(StrokeImages, CalligraphyPen)
{
    RecordingCanvas canvas;
    fill(canvas, Qt::white);
    // The ribbon's thickness follows the distance between successive points, not the width of 12,
    // so this picture depends on the recorded speed.
    auto pen = make<CalligraphyStrokeDrawTool>(canvas, Color::rgb(0, 0, 0, 1), 12);
    test::drag(*pen, stroke());
    compareWithExpected(canvas, QStringLiteral("calligraphy"));
}

TEST(StrokeImages, Recolour)
{
    RecordingCanvas canvas;
    stripes(canvas);
    auto tool = make<RecolorDrawTool>(canvas, Color::rgb(0.2, 0.3, 1, 1), 28);
    test::drag(*tool, stroke());
    compareWithExpected(canvas, QStringLiteral("recolor"));
}

TEST(StrokeImages, RecolourWithTolerance)
{
    RecordingCanvas canvas;
    stripes(canvas);
    auto tool = make<RecolorDrawTool>(canvas, Color::rgb(0.2, 0.3, 1, 1), 28);
    tool->setRecolorTolerance(0.2);
    test::drag(*tool, stroke()); // starts on red: only red is recoloured
    compareWithExpected(canvas, QStringLiteral("recolor_tolerance"));
}

TEST(StrokeImages, FastEraser)
{
    RecordingCanvas canvas;
    fill(canvas, QColor(200, 60, 60));
    auto eraser = make<EraserDrawTool>(canvas, Color::whiteColor(), 20);
    test::drag(*eraser, stroke());
    compareWithExpected(canvas, QStringLiteral("eraser_fast"));
}

TEST(StrokeImages, SoftEraser)
{
    RecordingCanvas canvas;
    fill(canvas, QColor(200, 60, 60));
    auto eraser = make<EraserDrawTool>(canvas, Color::whiteColor(), 30);
    eraser->setSoftness(0.5);
    eraser->setOpacity(0.5);
    test::drag(*eraser, stroke());
    compareWithExpected(canvas, QStringLiteral("eraser_soft"));
}

TEST(StrokeImages, FillAroundAStroke)
{
    RecordingCanvas canvas;
    fill(canvas, Qt::white);
    auto pen = make<PenDrawTool>(canvas, Color::rgb(0, 0, 0, 1), 6);
    // The outline has to be in the bitmap before the bucket is tapped.
    test::drag(*pen, stroke());
    auto bucket = make<FillDrawTool>(canvas, Color::rgb(1, 0.6, 0.1, 1), 10);
    bucket->setFillTolerance(10);
    bucket->tapped(QPointF(5, 5));
    compareWithExpected(canvas, QStringLiteral("fill"));
}

TEST(StrokeImages, SoftBrush)
{
    RecordingCanvas canvas;
    fill(canvas, Qt::white);
    // Widths 10 and 40 both give a stamp spacing of 1, and so does 24.
    auto brush = make<SoftDrawTool>(canvas, Color::rgb(0.2, 0.3, 0.9, 1), 24);
    brush->setSoftness(0.5);
    brush->setOpacity(0.5);
    test::drag(*brush, stroke());
    brush->tapped(QPointF(128, 40));
    compareWithExpected(canvas, QStringLiteral("soft"));
}

TEST(StrokeImages, Spray)
{
    // Must be a named local: a temporary would end at once, before the spray draws. Another seed
    // would need a new expected picture.
    RandomSource::Scoped seed(2024);
    RecordingCanvas canvas;
    fill(canvas, Qt::white);
    auto spray = make<SprayDrawTool>(canvas, Color::rgb(0.8, 0.1, 0.3, 1), 30);
    test::drag(*spray, stroke());
    compareWithExpected(canvas, QStringLiteral("spray"));
}

TEST(StrokeImages, Chalk)
{
    RandomSource::Scoped seed(2025);
    RecordingCanvas canvas;
    fill(canvas, QColor(30, 60, 40));
    auto chalk = make<ChalkDrawTool>(canvas, Color::rgb(0.95, 0.95, 0.9, 1), 30);
    chalk->setOpacity(0.8);
    test::drag(*chalk, stroke());
    compareWithExpected(canvas, QStringLiteral("chalk"));
}

TEST(StrokeImages, CloneStamp)
{
    RecordingCanvas canvas;
    stripes(canvas);
    auto clone = make<CloneStampDrawTool>(canvas, Color::whiteColor(), 30);
    clone->setSoftness(0.5);
    // Both long taps come before the drag, on a point in the first green stripe.
    clone->longTapped(QPointF(40, 128), 1);
    clone->longTapped(QPointF(40, 128), 3);
    test::drag(*clone, stroke());
    compareWithExpected(canvas, QStringLiteral("clone"));
}

TEST(StrokeImages, Smudge)
{
    RecordingCanvas canvas;
    // On a single colour smudging would leave nothing to compare; the stripe edges make it
    // visible.
    stripes(canvas);
    auto smudge = make<SmudgeDrawTool>(canvas, Color::whiteColor(), 24);
    smudge->setSoftness(0.5);
    test::drag(*smudge, stroke());
    compareWithExpected(canvas, QStringLiteral("smudge"));
}

TEST(StrokeImages, Blur)
{
    RecordingCanvas canvas;
    stripes(canvas);
    auto blur = make<BlurDrawTool>(canvas, Color::whiteColor(), 24);
    blur->setBlurIntensity(9);
    test::drag(*blur, stroke());
    compareWithExpected(canvas, QStringLiteral("blur"));
}

TEST(StrokeImages, ScissorsCut)
{
    RecordingCanvas canvas;
    stripes(canvas);
    auto scissors = make<ScissorsDrawTool>(canvas, Color::yellowColor(), 3);
    test::drag(*scissors, stroke()); // the loop of the stroke, closed by the cut
    scissors->tapped(QPointF(10, 10));
    scissors->balloonetDidSelectItem(ScissorsDrawTool::Popover::Options, platform::localized(QStringLiteral("Cut")));
    // The drag, the tap and the cut together leave a single undo step.
    EXPECT_EQ(canvas.undoSteps, 1);
    compareWithExpected(canvas, QStringLiteral("scissors_cut"));
}
