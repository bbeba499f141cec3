// The drawing messages byte for byte, their length checks, and three real canvases
// joined in one process as a host and two guests (each message crosses as copied
// bytes on a later main-queue turn, as the transport delivers it).
#include "TestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "base/SelectedColor.h"
#include "shell/helpers/DrawPeerHelper.h"
#include "peer/DrawPeerProtocol.h"
#include "peer/MultiPeerInterface.h"
#include "LinkedPeer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/AlertView.h"
#include "settings/UserSettings.h"
#include "settings/Theme.h"
#include "tools/BaseDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/PenDrawTool.h"
#include "tools/ToolTable.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace inkora;
using namespace inkora::DrawPeerProtocol;
using inkora::test::Linked;

namespace {

// Turns the expected bytes, written as text, into binary. Multi-byte values are little-endian on
// the wire, so 1.5f (0x3fc00000) is written 0000c03f.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Keeps the event loop running for the whole time given. Messages are delivered on later turns, so
// a plain sleep would deliver nothing.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop until the condition holds and returns false on a timeout. The condition is
// tested before the first turn, so one that is already true returns without delivering anything.
// Callers assert on the result so that a lost message shows up as a failed wait.
template <class F>
bool spinUntil(F&& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

// --- records ---

TEST(DrawPeerProtocol, EveryRecordByteForByte)
{
    // The values are distinct and mostly non-zero, so two swapped fields or a wrong byte order
    // would show in the expected bytes.
    ToolStart start;
    start.toolIndex = 3;
    start.x = 1.5f;
    start.y = -2.0f;
    start.width = 10.0f;
    start.colorIndex = 0;
    start.colorRGBA = 0x11223344;
    start.tintRGBA = 0xAABBCCDD;
    start.blendMode = 17;
    start.flags = kFlagTap | kFlagPattern;
    ToolStart defaults; // colour index -1, opacity 1.0, the rest zero
    defaults.blendMode = 0;
    Edit edit;
    edit.degrees = 90;
    edit.crop = QRectF(1, 2, 3, 4);
    edit.resize = QSizeF(0, 0);
    edit.flipVertical = true;
    // The two lengths are left at 0 on purpose: the encoder fills them from the images passed in,
    // 2 and 3 in the expected row. The third field is 640 × 480 × 4 = 1228800 = 0x12c000, which
    // travels as 00c01200.
    NewDrawingHeader header{640, 480, 640 * 480 * 4, 0, 0};

    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray expected;
    } rows[] = {
        {"tool start",
         encodeToolStart(start),
         hex("03000000"
             "0000c03f"
             "000000c0"
             "00002041"
             "00000000"
             "44332211" // 0x11223344 travels as AA BB GG RR
             "0000803f"
             "00000000"
             "00000000"
             "00000000"
             "ddccbbaa"
             "00000000"
             "00000000"
             "00000000"
             "11000000"
             "0c000000")},
        {"tool start, start values",
         encodeToolStart(defaults),
         hex("00000000000000000000000000000000"
             "ffffffff000000000000803f00000000"
             "00000000000000000000000000000000"
             "00000000000000000000000000000000")},
        {"move", encodeMove(QPointF(2, 4)), hex("00000000" "00000040" "00008040")},
        {"two moves", encodeMoves({QPointF(1, 0), QPointF(0, 1)}),
         hex("000000000000803f00000000" "00000000000000000000803f")},
        {"rectangle", encodeRect(QRectF(1, 2, 3, 4), "IMG"), hex("0000803f00000040000040400000804049") + "MG"},
        {"background on top", encodeBackgroundOnTop(true), hex("01")},
        {"background below", encodeBackgroundOnTop(false), hex("00")},
        {"edit",
         encodeEdit(edit),
         hex("0000b442" "0000803f" "00000040" "00004040" "00008040" "00000000" "00000000" "02000000")},
        {"new drawing", encodeNewDrawing(header, "FG", "BGX"),
         hex("80020000" "e0010000" "00c01200" "02000000" "03000000") + "FGBGX"},
    };
    // Compared as spaced hex text, so that a failure prints readable bytes.
    for (const auto& r : rows)
        EXPECT_EQ(r.bytes.toHex(' '), r.expected.toHex(' ')) << r.name;
    // These sizes are part of the format, because the decoders use them as the minimum length.
    EXPECT_EQ(encodeToolStart(start).size(), 64);
    EXPECT_EQ(encodeEdit(edit).size(), 32);
    // Decoding gives back what was encoded; the reserved bytes stay out of it.
    EXPECT_EQ(decodeToolStart(encodeToolStart(start).constData(), 64), start);
}

TEST(DrawPeerProtocol, LengthAndValueChecks)
{
    // 64 bytes are the minimum, not the exact length: one byte less is refused, three bytes more
    // are ignored.
    const QByteArray start = encodeToolStart(ToolStart{});
    EXPECT_FALSE(decodeToolStart(start.constData(), 63));
    EXPECT_TRUE(decodeToolStart((start + "xyz").constData(), 67));

    // A move record takes 12 bytes, so the count is length / 12 rounded down. A length of 13 gives
    // one move and drops the odd byte, and 11 gives none.
    const QByteArray moves = encodeMoves({QPointF(1, 2), QPointF(3, 4)});
    const struct {
        std::uint32_t length;
        std::size_t count;
    } moveRows[] = {{24, 2}, {13, 1}, {12, 1}, {11, 0}, {0, 0}};
    for (const auto& r : moveRows) {
        const auto got = decodeMoves(moves.constData(), r.length);
        // Fatal, since got[1] below would read past the end of a shorter list.
        ASSERT_EQ(got.size(), r.count) << r.length;
        if (r.count == 2) {
            EXPECT_EQ(got[1], QPointF(3, 4)); // in order
        }
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ToolStart bad;
    bad.x = nan;
    // The reason for a refusal comes back through an optional pointer, and some of the calls below
    // leave it out.
    Fault f = Fault::None;
    EXPECT_FALSE(decodeToolStart(encodeToolStart(bad).constData(), 64, &f));
    EXPECT_EQ(f, Fault::NotFinite);
    bad = {};
    bad.blendMode = 28;
    EXPECT_FALSE(decodeToolStart(encodeToolStart(bad).constData(), 64, &f));
    EXPECT_EQ(f, Fault::BadBlendMode);
    // Together with 28 above, this tests the values just outside both ends of the accepted range,
    // 0 to 27.
    bad.blendMode = -1;
    EXPECT_FALSE(decodeToolStart(encodeToolStart(bad).constData(), 64));

    // A non-finite point ends the list. The good move before it is kept and the good one after it
    // is dropped, so the result is one move, not two.
    EXPECT_EQ(decodeMoves(encodeMoves({QPointF(1, 1), QPointF(inf, 0), QPointF(2, 2)}).constData(), 36).size(), 1u);

    // A header claiming more image bytes than the payload holds.
    QByteArray drawing = encodeNewDrawing({}, "abc", "de");
    // The payload is a header of 20 bytes, then 3 and 2 image bytes, 25 in all. Passing 24 leaves
    // the second image one byte short.
    EXPECT_TRUE(decodeNewDrawing(drawing.constData(), std::uint32_t(drawing.size())));
    EXPECT_FALSE(decodeNewDrawing(drawing.constData(), std::uint32_t(drawing.size() - 1), &f));
    EXPECT_EQ(f, Fault::BadLength);
    drawing[15] = char(0xff); // A = 0xff000003: the sum must not wrap
    EXPECT_FALSE(decodeNewDrawing(drawing.constData(), std::uint32_t(drawing.size())));
    // One byte less than the header, so the lengths can't even be read.
    EXPECT_FALSE(decodeNewDrawing(drawing.constData(), 19));

    // The rectangle needs its 16 bytes of coordinates, and a negative width is refused although
    // the length is right.
    EXPECT_FALSE(decodeRect(encodeRect(QRectF(0, 0, 1, 1), {}).constData(), 15));
    EXPECT_FALSE(decodeRect(encodeRect(QRectF(0, 0, -1, 1), {}).constData(), 16));
    EXPECT_FALSE(decodeBackgroundOnTop("", 0));
    // A byte other than 1 still counts as true; what is refused is an empty payload.
    EXPECT_EQ(decodeBackgroundOnTop("\x07", 1), std::optional<bool>(true));
    Edit e;
    EXPECT_FALSE(decodeEdit(encodeEdit(e).constData(), 31));
    e.resize = QSizeF(nan, 1);
    EXPECT_FALSE(decodeEdit(encodeEdit(e).constData(), 32));
}

// --- three canvases in one process ---

namespace {

// Draws a test image with opaque and blended pixels, so that a byte comparison covers both. The
// seed shifts the rectangle's red up and its blue down and must stay between 0 and 200 for the
// colour to be valid.
QImage picture(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(w / 4, h / 4, w / 2, h / 3, QColor(20 + seed, 120, 200 - seed));
    p.setBrush(QColor(200, 30, 40, 128));
    p.drawEllipse(QPointF(w * 0.6, h * 0.6), w / 5.0, h / 5.0);
    return img;
}

// One participant: a linked test transport, the helper that sends and replays drawing messages,
// and the canvas it works on. The peer must stay declared before the helper, whose initialiser
// uses it, as members are built in declaration order.
struct Device {
    explicit Device(const QString& name) : peer(std::make_shared<Linked>(name)) {}
    // Gives the device its document and canvas. Devices opened with the same size and seed start
    // out with equal layers, which the byte comparisons depend on.
    void open(int w, int h, int seed)
    {
        auto bg = platform::Image::fromQImage(picture(w, h, seed));
        info = DrawingInfo::create(bg, nullptr, QString(), QString());
        canvas = std::make_unique<DrawableImageView>(info);
        canvas->resize(w, h);
        // The settings in every tool, as the canvas session puts them there.
        for (const ToolRow& row : toolTable())
            if (auto tool = canvas->toolAtIndex(row.canvasIndex))
                row.copySettings(*tool, UserSettings::sharedInstance());
        // Comes last, once the canvas is sized and its tools have their settings, because from
        // here on the helper acts on this canvas.
        helper->setDrawableImage(canvas.get());
    }
    // Returns a deep copy of the layer's bytes, so a snapshot taken before a stroke stays as it
    // was while the canvas is drawn on.
    QByteArray foreground() const
    {
        const auto& l = canvas->info()->foreground();
        return QByteArray(reinterpret_cast<const char*>(l->rawData()), qsizetype(l->length()));
    }
    QByteArray background() const
    {
        const auto& l = canvas->info()->background();
        return QByteArray(reinterpret_cast<const char*>(l->rawData()), qsizetype(l->length()));
    }
    std::shared_ptr<Linked> peer;
    std::unique_ptr<DrawPeerHelper> helper = std::make_unique<DrawPeerHelper>(peer, nullptr);
    std::shared_ptr<DrawingInfo> info;
    std::unique_ptr<DrawableImageView> canvas;
};

// Received documents become the receiving canvas (as the canvas session does).
struct Installer : DrawPeerHelperDelegate {
    explicit Installer(Device& d) : device(d) {}
    // Runs when a guest has received a whole drawing. Assigning the new canvas destroys the old
    // one, so the helper must be pointed at the new one straight after, or it would go on using a
    // deleted canvas.
    void drawPeerHelperNewInfoAvailable(DrawPeerHelper&, const std::shared_ptr<DrawingInfo>& info) override
    {
        device.info = info;
        device.canvas = std::make_unique<DrawableImageView>(info);
        device.helper->setDrawableImage(device.canvas.get());
        ++installed;
    }
    Device& device;
    int installed = 0;
};

// Sets up a host and two guests with identical canvases and the host in control. Each test draws
// on one device, runs the event loop until the others have caught up, then compares the layers
// byte for byte and looks at what each transport recorded as sent.
class DrawTogether : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The count is shared by all helpers in the process and would otherwise carry over from
        // the test before.
        DrawPeerHelper::resetDroppedFrameCount();
        window.resize(400, 300);
        window.show();
        ProgressHudExtension::setHudRootView(&window);
        // A link works in one direction only, so each pair is linked twice. One test relies on
        // this to cut just the answers of one guest.
        host.peer->link(*ann.peer);
        host.peer->link(*bo.peer);
        ann.peer->link(*host.peer);
        ann.peer->link(*bo.peer);
        bo.peer->link(*host.peer);
        bo.peer->link(*ann.peer);
        host.peer->setRole(true, host.peer->me);
        ann.peer->setRole(false, host.peer->me);
        bo.peer->setRole(false, host.peer->me);
        // The canvases are opened before control is announced, so that each helper already has a
        // canvas when the notice arrives.
        for (Device* d : {&host, &ann, &bo}) {
            d->open(96, 64, 0);
            d->peer->notifyPeerInControl(host.peer->me);
        }
        // Lets the control notices be handled before the state is asserted.
        spin(20);
        ASSERT_TRUE(host.peer->isInControl());
        ASSERT_FALSE(ann.peer->isInControl());
        // One settings object serves all three devices in this process. The colours are set here
        // so that a test doesn't depend on what an earlier one left behind.
        UserSettings& s = UserSettings::sharedInstance();
        s.setBrushColor(SelectedColor(platform::Color::rgb(0.2, 0.4, 0.8, 1), 0, QString()));
        s.setBrushOpacity(1.0);
        s.setFillColor(SelectedColor(platform::Color::rgb(204 / 255.0, 51 / 255.0, 51 / 255.0, 1), 0, QString()));
        s.setFillOpacity(1.0);
    }
    // The window dies with the fixture, so the HUD code must not keep it as its root.
    void TearDown() override { ProgressHudExtension::setHudRootView(nullptr); }

    // Draws a complete pen stroke on one device as user input would, from begin through the moves
    // to the end. The list must hold at least one point; with exactly one, the stroke begins and
    // ends without a move. Nothing is sent from here directly: the device's helper picks the
    // stroke up from the tool.
    void stroke(Device& d, std::vector<QPointF> points)
    {
        auto pen = d.canvas->penDrawTool();
        d.canvas->setCurrentDrawTool(pen);
        pen->setColor(platform::Color::rgb(0.2, 0.4, 0.8, 1));
        pen->setOpacity(1.0);
        pen->setWidth(6);
        pen->beginAtPoint(points.front(), false);
        for (std::size_t i = 1; i < points.size(); ++i)
            pen->moved(points[i]);
        pen->moveEnded();
    }
    // Compares both layers in full, sizes included, with no tolerance: replaying a stroke has to
    // give the same pixels, not similar ones.
    bool same(const Device& a, const Device& b) const
    {
        return a.foreground() == b.foreground() && a.background() == b.background();
    }
    bool allSame() const { return same(host, ann) && same(host, bo); }

    QWidget window;
    Device host{"Hana"}, ann{"Ann"}, bo{"Bo"};
};

} // namespace

TEST_F(DrawTogether, StrokesFillsAndLayerChangesArriveByteIdentical)
{
    const QByteArray blank = ann.foreground();
    stroke(host, {{10, 10}, {20, 14}, {40, 30}, {60, 20}, {80, 50}});
    // The wait ends with the first visible change, which may come from an early part of the
    // stroke. The extra time below lets the rest and the end message arrive.
    ASSERT_TRUE(spinUntil([&] { return ann.foreground() != blank && bo.foreground() != blank; }));
    spin(50);
    EXPECT_TRUE(allSame());
    EXPECT_EQ(host.peer->count(kToolStart), 1);
    EXPECT_EQ(host.peer->count(kToolEnd), 1);
    // The receivers replay without sending anything back.
    EXPECT_EQ(ann.peer->sent.size(), 0u);
    EXPECT_EQ(bo.peer->sent.size(), 0u);
    // The end message must release the replaying tool, and no tool may stay in automated mode, or
    // the guest's own input would find it in the wrong state.
    EXPECT_EQ(ann.helper->currentDrawTool(), nullptr);
    for (const auto& t : ann.canvas->allDrawTools())
        EXPECT_FALSE(t->isAutomated());

    // A fill tap.
    auto fill = host.canvas->fillDrawTool();
    host.canvas->setCurrentDrawTool(fill);
    fill->setColor(platform::Color::rgb(204 / 255.0, 51 / 255.0, 51 / 255.0, 1));
    fill->tapped(QPointF(5, 60));
    // The stroke accounted for one start message, so the second one belongs to the fill.
    ASSERT_TRUE(spinUntil([&] { return host.peer->count(kToolStart) >= 2; }));
    spin(100);
    {
        const QByteArray a = host.foreground(), b = ann.foreground();
        int n = 0, first = -1;
        // Counts the differing bytes and remembers the first. On a mismatch the report shows 8
        // bytes from the start of that pixel: first & ~3 rounds down to a multiple of 4, so 10
        // becomes 8. This only makes the failure easier to read; the comparison after the block is
        // the real check.
        for (int i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) { ++n; if (first < 0) first = i; }
        if (n)
            ADD_FAILURE() << "fill differs in " << n << " bytes from " << first << ": " << a.mid(first & ~3, 8).toHex().constData()
                          << " vs " << b.mid(first & ~3, 8).toHex().constData() << " starts " << host.peer->count(kToolStart);
    }
    EXPECT_TRUE(allSame());

    // Undo, then swap, background on top, a crop.
    const QByteArray beforeUndo = ann.foreground();
    // The local change and the message are two separate calls. Calling only the first would leave
    // the guests a step behind.
    host.canvas->undo();
    host.helper->didUndo(); // what the canvas session forwards
    ASSERT_TRUE(spinUntil([&] { return ann.foreground() != beforeUndo; }));
    EXPECT_TRUE(allSame());
    host.canvas->swapForegroundAndBackground();
    host.helper->didSwapForegroundAndBackground();
    host.canvas->setBackgroundOnTop(true);
    host.helper->didChangeBackgroundOnTopTo(true);
    // Waits on the later of the two changes. Messages from one sender arrive in order, so the swap
    // has been applied by then as well.
    ASSERT_TRUE(spinUntil([&] { return bo.canvas->backgroundOnTop(); }));
    EXPECT_TRUE(allSame());
    const QRectF crop(8, 4, 48, 40);
    // The crop cuts 96 × 64 down to 48 × 40, which is why the wait below looks for a width of 48.
    // The same rectangle must go to the helper, because the guests repeat the operation from the
    // message rather than receive the resulting pixels.
    host.canvas->flip(false, false, 0, crop, QSizeF(1, 1), QSizeF(4096, 4096), QSizeF(0, 0));
    host.helper->flipped(false, false, 0, crop, QSizeF(0, 0));
    ASSERT_TRUE(spinUntil([&] { return ann.canvas->info()->width() == 48 && bo.canvas->info()->width() == 48; }));
    EXPECT_TRUE(allSame());
    // Counts refused frames on all devices, so zero means that none of the messages above was
    // turned away.
    EXPECT_EQ(DrawPeerHelper::droppedFrameCount(), 0);
}

TEST_F(DrawTogether, APatternTravelsOnceAheadOfTheStrokesThatUseIt)
{
    auto texture = platform::Image::fromQImage(picture(16, 16, 40));
    auto pen = host.canvas->penDrawTool();
    // Two strokes with the same texture, 20 pixels apart. Colour and image are set again each
    // time, so the helper has to recognise the texture as already sent.
    for (int i = 0; i < 2; ++i) {
        host.canvas->setCurrentDrawTool(pen);
        pen->setColor(platform::Color::pattern(texture));
        pen->setColorImage(texture);
        pen->setWidth(8);
        pen->beginAtPoint(QPointF(10, 10 + i * 20), false);
        pen->moved(QPointF(70, 20 + i * 20));
        pen->moveEnded();
        ASSERT_TRUE(spinUntil([&] { return host.peer->count(kToolEnd) == i + 1; }));
    }
    spin(100);
    EXPECT_EQ(host.peer->count(kPatternImage), 1);
    ASSERT_GE(host.peer->sent.size(), 2u);
    // The image must go out before the start message that refers to it, otherwise a guest would
    // begin the stroke without its pattern.
    EXPECT_EQ(host.peer->sent[0].type, kPatternImage);
    EXPECT_TRUE(host.peer->sent[0].stream);
    EXPECT_EQ(host.peer->sent[1].type, kToolStart);
    EXPECT_TRUE(allSame());
    // Another texture is sent before the next start.
    auto other = platform::Image::fromQImage(picture(16, 16, 80));
    // Here the image is set before the colour, the reverse of the loop above, and a start must
    // still bring about exactly one more image.
    host.canvas->setCurrentDrawTool(pen);
    pen->setColorImage(other);
    pen->setColor(platform::Color::pattern(other));
    pen->beginAtPoint(QPointF(30, 30), false);
    pen->moveEnded();
    ASSERT_TRUE(spinUntil([&] { return host.peer->count(kPatternImage) == 2; }));
}

TEST_F(DrawTogether, AGuestInControlReachesTheOtherGuestDirectly)
{
    // Each device has to be told who is in control, since each keeps its own view of it and checks
    // incoming frames against that.
    for (Device* d : {&host, &ann, &bo})
        d->peer->notifyPeerInControl(ann.peer->me);
    spin(20);
    ASSERT_TRUE(ann.peer->isInControl());
    const QByteArray blank = bo.foreground();
    stroke(ann, {{5, 5}, {20, 20}, {50, 40}, {70, 30}, {90, 10}});
    ASSERT_TRUE(spinUntil([&] { return bo.foreground() != blank; }))
        << ann.peer->sent.size() << " " << host.peer->sent.size() << " " << DrawPeerHelper::droppedFrameCount()
        << " ann changed " << (ann.foreground() != blank) << " host changed " << (host.foreground() != blank);
    spin(50);
    EXPECT_TRUE(allSame());
    // The guests are linked to each other, so a host that passed the stroke on would make Bo apply
    // it twice.
    EXPECT_EQ(host.peer->count(kToolStart), 0); // nothing passed on
    EXPECT_EQ(bo.peer->sent.size(), 0u);
    EXPECT_EQ(DrawPeerHelper::droppedFrameCount(), 0);
}

TEST_F(DrawTogether, ANewDrawingShowsTheUploadProgressAndIsInstalledOnEachGuest)
{
    Installer annInstall(ann), boInstall(bo);
    ann.helper->setDelegate(&annInstall);
    bo.helper->setDelegate(&boInstall);
    QStringList texts;
    QString last;
    auto bg = platform::Image::fromQImage(picture(80, 60, 10));
    // A fully transparent foreground, so its expected bytes at the guests are all zero.
    auto fg = MutableUIImage::create(80, 60);
    fg->clear();
    auto doc = DrawingInfo::create(bg, fg, QString(), QString());
    host.helper->newInfoPicked(doc);
    ASSERT_TRUE(host.peer->hud());
    // The first label is taken right after the call, before the event loop runs, so that the count
    // of 0 can't be missed.
    texts << host.peer->hud()->labelText();
    // The condition also samples the HUD on each turn and records a label only when it differs
    // from the last one. It ends when both guests have installed the drawing and the HUD is gone.
    ASSERT_TRUE(spinUntil([&] {
        const QString t = host.peer->hudVisible() ? host.peer->hud()->labelText() : QString();
        if (!t.isEmpty() && t != texts.last())
            texts << t;
        return boInstall.installed == 1 && annInstall.installed == 1 && !host.peer->hudVisible();
    }));
    EXPECT_TRUE(texts.first().endsWith(" (0 / 2)")) << texts.join('|').toStdString();
    // Derived from the first label, so the check doesn't depend on the language of the text before
    // the count.
    EXPECT_TRUE(texts.contains(texts.first().replace(" (0 / 2)", " (1 / 2)"))) << texts.join('|').toStdString();
    // Answered to the sender only, and the layers arrive as sent.
    EXPECT_EQ(ann.peer->count(kDrawingReceived), 1);
    // Bo's whole traffic is one message, his answer to the host.
    EXPECT_EQ(bo.peer->sent.size(), 1u);
    EXPECT_EQ(ann.background(), QByteArray(reinterpret_cast<const char*>(doc->background()->rawData()),
                                           qsizetype(doc->background()->length())));
    EXPECT_EQ(ann.foreground(), QByteArray(int(fg->length()), '\0'));
}

// A guest whose answer to a new drawing never comes: the host's HUD keeps the count
// until the deadline the drawing's size sets, then the silent guest is removed and
// the host is told once; the guest that answered stays.
TEST_F(DrawTogether, AGuestThatNeverConfirmsANewDrawingIsRemovedAtTheDeadline)
{
    std::erase(bo.peer->links, host.peer.get()); // Bo's answers never reach the host
    auto doc = DrawingInfo::create(platform::Image::fromQImage(picture(80, 60, 10)), nullptr, QString(), QString());
    // Computed from the size of the payload, as the helper does, so the times below follow if the
    // formula changes.
    const double deadline = DrawPeerHelper::answerDeadline(DrawPeerHelper::newDrawingPayload(*doc).size());
    EXPECT_GE(deadline, DrawPeerHelper::kAnswerGraceSeconds);
    // As the program starts: the user's theme, light when none was chosen.
    const qint64 theme = UserSettings::sharedInstance().currentTheme();
    SetInkoraTheme(theme < 0 ? kThemeLight : theme);
    // Switched on only after the fixture has done its waiting in real time. From here runFor
    // advances the clock, so the test doesn't have to sit out the deadline.
    inkora::test::useVirtualClock();
    host.helper->newInfoPicked(doc);
    // One second is enough for Ann's answer, so the count stands at 1 of 2 and Bo alone is
    // awaited.
    inkora::test::runFor(1.0);
    ASSERT_TRUE(host.peer->hudVisible());
    EXPECT_TRUE(host.peer->hud()->labelText().endsWith(" (1 / 2)")) << host.peer->hud()->labelText().toStdString();
    EXPECT_TRUE(host.peer->hud()->findChild<QWidget*>(QStringLiteral("hudCancelImage"))) << "a way to go on";
    // 1 + (deadline - 2) puts the clock one second before the deadline, where nothing may have
    // changed yet. The 2 seconds further down take it to one second after, so the removal is
    // pinned to that window.
    inkora::test::runFor(deadline - 2.0);
    EXPECT_TRUE(host.peer->hudVisible());
    EXPECT_EQ(host.peer->connectedPeerCount(), 2);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    inkora::test::runFor(2.0);
    EXPECT_FALSE(host.peer->hudVisible());
    // Fatal, because the next line reads the first entry of the list.
    ASSERT_EQ(host.peer->connectedPeerCount(), 1);
    EXPECT_TRUE(host.peer->connectedPeers()[0]->isEqual(ann.peer->me.get()));
    const auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0]->message(), platform::localized(QStringLiteral("Text_PeerRemovedNoAnswer")).replace("%@", "Bo"));
}

// Feeds malformed or misplaced messages straight to the helper and checks after each one that it
// was counted as dropped and that both layers and the tools are as before.
TEST_F(DrawTogether, HostileFramesLeaveTheDrawingUntouchedAndAreCounted)
{
    const auto from = host.peer->me;
    const QByteArray fg = bo.foreground(), bg = bo.background();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Starts from a record that is acceptable as it stands and lets the caller spoil one field, so
    // each row fails for its named reason and not for a missing value.
    const auto start = [](auto change) {
        ToolStart r;
        r.x = 10;
        r.y = 10;
        r.width = 5;
        change(r);
        return encodeToolStart(r);
    };
    const QByteArray goodJp2 =
        platform::ImageIO::jpeg2000Data(*platform::Image::fromQImage(picture(96, 64, 3)), 1.0);
    // An image of 8 × 8, valid in itself. It fits neither the 96 × 64 layers nor the 16 × 16
    // rectangle, so the rows that use it test the size comparison and not the image decoder.
    const QByteArray smallJp2 = platform::ImageIO::jpeg2000Data(*platform::Image::fromQImage(picture(8, 8, 3)), 1.0);
    // The crop would reach 150 in both directions on a drawing of 96 × 64.
    Edit outside;
    outside.crop = QRectF(50, 50, 100, 100);
    Edit huge;
    huge.resize = QSizeF(1e9, 1e9);
    // The rows cover several stages of checking: length, values, fit to the drawing and decoding
    // of the image. The last row cuts the payload one byte short of the first image, whose length
    // the 20-byte header still states in full.
    const struct {
        const char* name;
        std::uint32_t type;
        QByteArray bytes;
    } rows[] = {
        {"63-byte tool start", kToolStart, start([](ToolStart&) {}).left(63)},
        {"tool index outside the list", kToolStart, start([](ToolStart& r) { r.toolIndex = 13; })},
        {"non-finite point", kToolStart, start([nan](ToolStart& r) { r.x = nan; })},
        {"blend mode 28", kToolStart, start([](ToolStart& r) { r.blendMode = 28; })},
        {"huge width", kToolStart, start([](ToolStart& r) { r.width = 1e9f; })},
        {"rectangle outside", kForegroundRect, encodeRect(QRectF(90, 60, 20, 20), smallJp2)},
        {"rectangle image of another size", kForegroundRect, encodeRect(QRectF(0, 0, 16, 16), smallJp2)},
        {"short rectangle", kForegroundRect, QByteArray(15, '\0')},
        {"layer of another size", kForegroundImage, smallJp2},
        {"layer that is not an image", kBackgroundImage, QByteArray(500, 'x')},
        {"crop outside the drawing", kEdit, encodeEdit(outside)},
        {"resize beyond the largest size", kEdit, encodeEdit(huge)},
        {"short edit", kEdit, QByteArray(31, '\0')},
        {"empty background-on-top", kBackgroundOnTop, QByteArray()},
        {"new drawing claiming more than it holds", kNewDrawing,
         encodeNewDrawing({}, goodJp2, {}).left(20 + goodJp2.size() - 1)},
    };
    for (const auto& r : rows) {
        // Read afresh for each row, so that each message has to raise the count by itself.
        const int before = DrawPeerHelper::droppedFrameCount();
        // True means that the type belongs to drawing and was consumed, not that the message was
        // accepted. Whether it was refused shows in the dropped count alone.
        EXPECT_TRUE(bo.helper->handleMessage(from, r.type, std::uint32_t(r.bytes.size()), r.bytes.constData()))
            << r.name;
        spin(30);
        EXPECT_GT(DrawPeerHelper::droppedFrameCount(), before) << r.name;
        EXPECT_EQ(bo.foreground(), fg) << r.name;
        EXPECT_EQ(bo.background(), bg) << r.name;
        // A refused start must not leave a tool in replay mode.
        for (const auto& t : bo.canvas->allDrawTools())
            EXPECT_FALSE(t->isAutomated()) << r.name;
    }
    // A malformed new drawing is still answered, so that the sender's progress ends.
    EXPECT_EQ(bo.peer->count(kDrawingReceived), 1);

    // A frame from a guest that is not in control is refused by the host.
    const QByteArray hostFg = host.foreground();
    // Start, move and end each count as a dropped frame, hence the wait for 3 more. With the start
    // refused, the move and the end have no stroke to act on either.
    const int before = DrawPeerHelper::droppedFrameCount();
    const QByteArray s = start([](ToolStart&) {});
    EXPECT_TRUE(host.helper->handleMessage(ann.peer->me, kToolStart, 64, s.constData()));
    const QByteArray m = encodeMove(QPointF(60, 40));
    host.helper->handleMessage(ann.peer->me, kToolMove, 12, m.constData());
    host.helper->handleMessage(ann.peer->me, kToolEnd, 0, nullptr);
    ASSERT_TRUE(spinUntil([&] { return DrawPeerHelper::droppedFrameCount() >= before + 3; }, 3000));
    EXPECT_EQ(host.foreground(), hostFg);
    // A guest hears nobody but the host.
    EXPECT_TRUE(bo.helper->handleMessage(ann.peer->me, kUndo, 0, nullptr));
    // Read with no turn of the event loop in between, so the undo must be refused before
    // handleMessage returns.
    EXPECT_GE(DrawPeerHelper::droppedFrameCount(), before + 4);
}

TEST_F(DrawTogether, DispatchConsumesDrawingTypesOnlyAndSendsNothingWithoutPeers)
{
    const auto from = host.peer->me;
    // False tells the caller that the message isn't a drawing message, so chat and unknown types
    // remain for other handlers.
    EXPECT_FALSE(ann.helper->handleMessage(from, kMultiPeerChat, 2, "hi"));
    EXPECT_FALSE(ann.helper->handleMessage(from, 0x10011, 0, nullptr));
    EXPECT_FALSE(ann.helper->handleMessage(from, 0xFFFF, 0, nullptr));
    // An end without a stroke under way is consumed all the same, and so is an undo with surplus
    // bytes.
    EXPECT_TRUE(ann.helper->handleMessage(from, kToolEnd, 0, nullptr));
    EXPECT_TRUE(ann.helper->handleMessage(from, kUndo, 5, "extra"));

    // In control with no connected peer: nothing is sent.
    Device alone("Solo");
    // This device hosts itself and has no links. Being in control isn't enough for sending:
    // shouldSendCommands also needs a connected peer.
    alone.peer->setRole(true, alone.peer->me);
    alone.open(32, 32, 0);
    alone.peer->notifyPeerInControl(alone.peer->me);
    spin(20);
    ASSERT_TRUE(alone.peer->isInControl());
    EXPECT_FALSE(alone.helper->shouldSendCommands());
    stroke(alone, {{1, 1}, {20, 20}});
    alone.helper->didUndo();
    spin(50);
    EXPECT_TRUE(alone.peer->sent.empty());

    // Moves reported quickly go out together, fewer messages than moves, all in order.
    auto pen = host.canvas->penDrawTool();
    host.canvas->setCurrentDrawTool(pen);
    pen->beginAtPoint(QPointF(1, 1), false);
    // All the moves happen without a turn of the event loop, so the helper has the chance to
    // gather several points into one message.
    for (int i = 0; i < 40; ++i)
        pen->moved(QPointF(2 + i, 1 + i));
    pen->moveEnded();
    ASSERT_TRUE(spinUntil([&] { return host.peer->count(kToolEnd) == 1; }));
    // Unpacks the recorded move messages in the order they were sent. The total must be 40 points
    // however they were grouped, and the last is (2 + 39, 1 + 39) = (41, 40).
    std::vector<QPointF> all;
    for (const auto& sent : host.peer->sent)
        if (sent.type == kToolMove)
            for (const QPointF& p : decodeMoves(sent.bytes.constData(), std::uint32_t(sent.bytes.size())))
                all.push_back(p);
    EXPECT_LT(host.peer->count(kToolMove), 40);
    ASSERT_EQ(all.size(), 40u);
    EXPECT_EQ(all.back(), QPointF(41, 40));
}

TEST_F(DrawTogether, AStrokeOfAPeerThatLeavesEndsWhereItGotTo)
{
    for (Device* d : {&host, &ann, &bo})
        d->peer->notifyPeerInControl(ann.peer->me);
    spin(20);
    const QByteArray blank = host.foreground();
    auto pen = ann.canvas->penDrawTool();
    ann.canvas->setCurrentDrawTool(pen);
    pen->setColor(platform::Color::rgb(0.2, 0.4, 0.8, 1));
    pen->setOpacity(1.0);
    pen->setWidth(6);
    pen->beginAtPoint(QPointF(5, 5), false);
    // There is no moveEnded after this loop: the stroke is left open, as when a peer disappears in
    // the middle of drawing.
    for (QPointF p : {QPointF(10, 12), QPointF(20, 20), QPointF(30, 26), QPointF(40, 30), QPointF(60, 25)})
        pen->moved(p);
    // Both receivers must be in the middle of the replay before Ann is removed, otherwise there
    // would be no open stroke to end. The time after it lets the moves that are still on their way
    // arrive.
    ASSERT_TRUE(spinUntil([&] { return host.helper->currentDrawTool() && bo.helper->currentDrawTool(); }));
    spin(100);
    // Ann is gone: each survivor hears of it, and the host takes control back as
    // its transport does.
    host.peer->removePeer(ann.peer->me);
    // The transports aren't told by each other, so the removal has to be reported to each
    // remaining device.
    bo.peer->removePeer(ann.peer->me);
    host.peer->sendPeerWantsControl();
    bo.peer->notifyPeerInControl(host.peer->me); // what the host's type 3 does there
    spin(100);
    ASSERT_TRUE(host.peer->isInControl());
    // No end message ever came, so the removal itself must have closed the replayed stroke on both
    // devices.
    EXPECT_FALSE(host.helper->currentDrawTool());
    EXPECT_FALSE(bo.helper->currentDrawTool());
    // What had been drawn stays and is the same on both. This snapshot is also the state that the
    // undo below has to return to.
    const QByteArray ended = host.foreground();
    EXPECT_NE(ended, blank);
    EXPECT_EQ(bo.foreground(), ended);
    // The host's own stroke is a step of its own, mirrored to Bo.
    stroke(host, {{60, 50}, {66, 52}, {72, 54}, {80, 55}, {85, 57}, {90, 58}});
    // Waits for the host to change first; otherwise two canvases that are both still at the old
    // state would count as equal.
    ASSERT_TRUE(spinUntil([&] { return host.foreground() != ended && bo.foreground() == host.foreground(); }));
    spin(200); // the step is written
    // Undo must lead back to the interrupted stroke and not to the blank canvas. That holds only
    // if the stroke was closed as a step of its own before the host began to draw.
    host.canvas->undo();
    host.helper->didUndo();
    EXPECT_TRUE(spinUntil([&] { return host.foreground() == ended; }));
    EXPECT_TRUE(spinUntil([&] { return bo.foreground() == ended; }));
}
