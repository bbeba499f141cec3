// Done in collage mode on a 4096² frame with four elliptic holes of 1800², each
// filled with a 2700² picture (the largest a hole takes): every picture drawn
// through its hole mask into the foreground, the frame over the whole, the result
// copied out and turned top row first. The reference is libvips doing the same on
// the same bytes with one thread: each picture resized to its cell, the hole mask as
// its alpha, composite2 over the transparent page, the frame composite2 over all,
// the result written to memory. Interleaved rounds; medians and the ratio printed.
// libvips (through GLib) comes before Qt, whose "signals" keyword GLib uses as a name.
#if INKORA_HAVE_VIPS
#include "VipsImages.h"
#endif

#include "Fair.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "overlays/CollageHoles.h"
#include "effects/CollageView.h"
#include "platform/foundation/Paths.h"
#include "shell/helpers/CollageHelper.h"

#include <QApplication>
#include <QByteArray>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

using namespace inkora;

namespace {

constexpr int kSide = 4096;
constexpr int kHole = 1800;
constexpr int kPicture = 2700;

QRect cell(int i)
{
    return QRect(100 + (i % 2) * 2096, 100 + (i / 2) * 2096, kHole, kHole);
}

QImage framePicture()
{
    QImage img(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(240, 225, 190));
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(cell(i));
    return img;
}

QImage picture(int i)
{
    QImage img(kPicture, kPicture, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, kPicture, kPicture);
    g.setColorAt(0, QColor::fromHsv(i * 80, 200, 230));
    g.setColorAt(1, QColor::fromHsv(i * 80 + 40, 160, 120));
    p.fillRect(img.rect(), g);
    return img;
}

struct Scene {
    QImage frame = framePicture();
    std::vector<QImage> pictures;
    std::vector<CollageHoleMask> masks;
    Scene()
    {
        for (int i = 0; i < 4; ++i) {
            pictures.push_back(picture(i));
            masks.push_back(collageHoleMask(
                findCollageHoleRegion(frame.constBits(), kSide, kSide, int(frame.bytesPerLine()), cell(i).center())));
        }
    }
};

#if INKORA_HAVE_VIPS
// The same collage with libvips; the result's bytes are kept in `out`.
void vipsCollage(const Scene& s, std::vector<std::uint8_t>& out)
{
    VipsImage* base = nullptr;
    vips_black(&base, kSide, kSide, "bands", 4, nullptr);
    base = inkora::bench::vipsAsSrgb(base);
    for (int i = 0; i < 4; ++i) {
        const QRect r = cell(i);
        const CollageHoleMask& m = s.masks[std::size_t(i)];
        VipsImage* pic = inkora::bench::vipsWrap(s.pictures[std::size_t(i)].constBits(), kPicture, kPicture, 4);
        VipsImage *resized = nullptr, *colour = nullptr,
                  *mask = inkora::bench::vipsWrap(m.alpha.data(), m.width, m.height, 1);
        VipsImage *masked = nullptr, *next = nullptr;
        vips_resize(pic, &resized, double(m.width) / kPicture, nullptr);
        vips_extract_band(resized, &colour, 0, "n", 3, nullptr);
        vips_bandjoin2(colour, mask, &masked, nullptr);
        masked = inkora::bench::vipsAsSrgb(masked);
        vips_composite2(base, masked, &next, VIPS_BLEND_MODE_OVER, "x", r.x(), "y", r.y(), nullptr);
        for (VipsImage* im : {pic, resized, colour, mask, masked, base})
            g_object_unref(im);
        base = next;
    }
    VipsImage* frame = inkora::bench::vipsAsSrgb(inkora::bench::vipsWrap(s.frame.constBits(), kSide, kSide, 4));
    VipsImage* done = nullptr;
    vips_composite2(base, frame, &done, VIPS_BLEND_MODE_OVER, nullptr);
    std::size_t size = 0;
    void* bytes = done ? vips_image_write_to_memory(done, &size) : nullptr;
    if (bytes && size == out.size())
        std::memcpy(out.data(), bytes, size);
    g_free(bytes);
    for (VipsImage* im : {frame, done, base})
        if (im)
            g_object_unref(im);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const bool rowsOnly = bench::rowsOnly(argc, argv);
    (void)rowsOnly;
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("INKORA_HOME"))
        qputenv("INKORA_HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#if INKORA_HAVE_VIPS
    if (!inkora::bench::startVips(argv[0], 1))
        return 1;
#endif
    const Scene scene;
    platform::Paths::ensureDir(platform::Paths::documents());
    auto info = DrawingInfo::create(platform::Image::fromQImage(scene.frame), nullptr, QStringLiteral("bench.img"),
                                    platform::Paths::join(platform::Paths::documents(), QStringLiteral("bench.img")));
    DrawableImageView canvas(info);
    QList<CollageView*> views;
    for (int i = 0; i < 4; ++i) {
        auto* v = new CollageView(QRectF(cell(i)));
        v->setImage(platform::Image::fromQImage(scene.pictures[std::size_t(i)]));
        v->disableAutoCentering = true;
        v->anchorUI = true;
        v->setMinScale(1);
        v->setMaxScale(5);
        v->setHoleMask(scene.masks[std::size_t(i)]);
        canvas.addBurnableView(v);
        views.append(v);
    }
    const MutableUIImagePtr fg = info->foreground();
    const qint64 length = qint64(fg->length());
    MutableUIImagePtr result;
    auto ours = [&] {
        CollageHelper::burnPictures(canvas, views);
        QByteArray kept(reinterpret_cast<const char*>(fg->rawData()), qsizetype(length));
        result = MutableUIImage::create(kSide, kSide, kept);
        result->invertRows();
    };
    bench::Options opt;
    opt.batchMs = 0; // one Done a call
    opt.prepare = [&] {
        result.reset();
        std::memset(fg->rawData(), 0, std::size_t(length));
        fg->getContext().markDirty();
    };
    bench::Row row{"collage Done, 4 pictures of 2700² in 1800² holes", "libvips composite2 with a mask", 1, "4096²",
                   "<= 1.5"};
#if INKORA_HAVE_VIPS
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
    bench::compare(
        row, ours, [&] { vipsCollage(scene, out); }, opt);
#else
    row.reference = "none (libvips not found)";
    bench::absolute(row, ours, opt);
#endif
    return 0;
}
