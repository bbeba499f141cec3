// Undo gives back exactly the pixels a stroke changed: every tool that reports
// rectangles draws at fractional positions (zoomed out, zoomed in, and a pressure
// stroke from a tablet), and undo returns the foreground byte for byte. A second
// stroke over the first is undone to the first, so the copy the canvas keeps of
// the layer cannot drift from it either.
#include "CanvasInput.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "platform/foundation/Dispatch.h"
#include "settings/UserSettings.h"
#include "ui/ImageScrollView.h"
#include "tools/BaseDrawTool.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/ScissorsDrawTool.h"
#include "tools/StylusHandler.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace inkora;
using namespace inkora::test;

namespace {

constexpr int kSide = 120;

// A foreground with something for every tool to change: stripes of colour with
// transparent gaps, over white paper.
std::shared_ptr<DrawingInfo> patternedDocument()
{
    QImage white(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    QImage fg(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    fg.fill(Qt::transparent);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            if ((x / 7 + y / 5) % 3 == 0)
                continue;
            fg.setPixelColor(x, y, QColor::fromHsv((x * 3 + y * 5) % 360, 200, 220, 128 + (x + y) % 128));
        }
    const QString path = platform::Paths::join(platform::Paths::documents(), QStringLiteral("undo-exact.img"));
    platform::Paths::ensureDir(platform::Paths::documents());
    return DrawingInfo::create(platform::Image::fromQImage(white), platform::Image::fromQImage(fg),
                               QStringLiteral("undo-exact.img"), path);
}

QByteArray bytesOf(const MutableUIImage& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.rawData()), qsizetype(image.length()));
}

// The pixels that differ between two layers of the same size, for the message.
QString differences(const MutableUIImage& image, const QByteArray& expected)
{
    const auto* a = image.rawData();
    const auto* b = reinterpret_cast<const std::uint8_t*>(expected.constData());
    const int w = int(image.width()), h = int(image.height());
    const std::size_t bpl = std::size_t(image.bytesPerRow());
    int count = 0;
    QString first;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            if (std::memcmp(a + row * bpl + std::size_t(x) * 4, b + row * bpl + std::size_t(x) * 4, 4) != 0) {
                if (++count == 1)
                    first = QStringLiteral("first at x %1, y %2").arg(x).arg(h - 1 - row);
            }
    return QStringLiteral("%1 pixels differ, %2").arg(count).arg(first);
}

enum class Input { Mouse, Tablet };

struct Mode {
    const char* name;
    double zoom; // 0: the fit
    Input input;
};

class UndoExactness : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserSettings::sharedInstance().setAdjustBrushSizeWithZoom(true);
        StylusHandler::setCurrentHandler(std::make_shared<TabletStylusHandler>());
    }
    void TearDown() override
    {
        UserSettings::sharedInstance().setAdjustBrushSizeWithZoom(false);
        StylusHandler::setCurrentHandler(nullptr);
    }
};

// One stroke in document coordinates, sent as real input events at the zoom.
void stroke(DrawableImageView* canvas, Input input, const std::vector<QPointF>& points)
{
    const double s = canvas->contentScale();
    if (input == Input::Tablet) {
        tablet(canvas, QEvent::TabletPress, points[0] * s, 0.35);
        for (std::size_t i = 1; i < points.size(); ++i)
            tablet(canvas, QEvent::TabletMove, points[i] * s, 0.35 + 0.6 * double(i) / double(points.size()));
        tablet(canvas, QEvent::TabletRelease, points.back() * s, 0);
    } else {
        press(canvas, points[0] * s);
        for (std::size_t i = 1; i < points.size(); ++i)
            move(canvas, points[i] * s);
        release(canvas, points.back() * s);
    }
    platform::Dispatch::runPending();
}

std::vector<QPointF> wave(QPointF from, double length, double phase)
{
    std::vector<QPointF> out;
    for (int i = 0; i <= 24; ++i)
        out.emplace_back(from.x() + i * length / 24.0 + 0.37, from.y() + 9.3 * std::sin(i / 4.0 + phase) + 0.61);
    return out;
}

// Draws once with the tool: a stroke, a tap for the fill, a lasso and a cut for
// the scissors.
void useTool(DrawableImageView* canvas, int index, Input input, QPointF at, double phase)
{
    BaseDrawTool* tool = canvas->currentDrawTool();
    if (index == 3) { // the fill: a tap at a fractional point
        const double s = canvas->contentScale();
        if (input == Input::Tablet) {
            tablet(canvas, QEvent::TabletPress, at * s, 0.5);
            tablet(canvas, QEvent::TabletRelease, at * s, 0.5);
        } else {
            canvas->tapped(at, false, 1.0);
        }
        platform::Dispatch::runPending();
        return;
    }
    if (index == 10) { // the clone stamp copies from a source picked by a long press
        tool->longTapped(at + QPointF(31.3, 17.7), 1);
        tool->longTapped(at + QPointF(31.3, 17.7), 3);
    }
    stroke(canvas, input, wave(at, 40.5, phase));
    if (index == 9) { // the scissors: the lasso, then a cut
        auto* scissors = dynamic_cast<ScissorsDrawTool*>(tool);
        ASSERT_TRUE(scissors);
        scissors->doCut();
        platform::Dispatch::runPending();
    }
}

} // namespace

TEST_F(UndoExactness, EveryRectangleReportingToolIsUndoneByteForByte)
{
    const Mode modes[] = {
        {"zoom 0.75", 0.75, Input::Mouse},
        {"zoom 1.5", 1.5, Input::Mouse},
        {"tablet pressure", 0, Input::Tablet},
    };
    // Every tool but the eye dropper, which changes no pixel.
    const int tools[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const Mode& mode : modes) {
        for (int index : tools) {
            SCOPED_TRACE(QStringLiteral("%1, tool %2").arg(QLatin1String(mode.name)).arg(index).toStdString());
            auto info = patternedDocument();
            ASSERT_TRUE(info);
            ImageScrollView scroll(QRectF(0, 0, 300, 300));
            auto* canvas = new DrawableImageView(info);
            scroll.displayView(canvas);
            scroll.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
            if (mode.zoom > 0)
                scroll.setZoomScale(mode.zoom);
            auto tool = canvas->toolAtIndex(index);
            ASSERT_TRUE(tool);
            canvas->setCurrentDrawTool(tool);
            tool->setColor(platform::Color::rgb(0.9, 0.2, 0.1, 1));
            tool->setWidth(9.7);
            tool->setOpacity(0.8);
            const MutableUIImage& fg = *info->foreground();

            const QByteArray original = bytesOf(fg);
            useTool(canvas, index, mode.input, QPointF(20.9, 30.9), 0);
            const QByteArray afterFirst = bytesOf(fg);
            if (index != 3 && index != 9 && index != 10 && index != 6) {
                EXPECT_NE(afterFirst, original) << "the tool changed nothing";
            }
            useTool(canvas, index, mode.input, QPointF(35.6, 40.2), 1.3);

            canvas->drawUndoManager()->waitUntilIdle();
            if (canvas->canUndo()) {
                canvas->undo();
                canvas->drawUndoManager()->waitUntilIdle();
                EXPECT_TRUE(bytesOf(fg) == afterFirst) << "second stroke undone: " << differences(fg, afterFirst).toStdString();
            }
            if (canvas->canUndo()) {
                canvas->undo();
                canvas->drawUndoManager()->waitUntilIdle();
            }
            EXPECT_TRUE(bytesOf(fg) == original) << "both undone: " << differences(fg, original).toStdString();
            scroll.displayView(nullptr);
            delete canvas;
        }
    }
}
