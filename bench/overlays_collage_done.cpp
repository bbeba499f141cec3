// Done in collage mode on a 4096² frame with four elliptic holes of 1800², each
// filled with a 2700² picture (the largest a hole takes): every picture drawn
// through its hole mask into the foreground, the frame over the whole, the result
// copied out and turned top row first. The goal stands against Cairo, whose
// compositing (pixman's) works on the bytes in integers as ours does, at our thread
// count: in row bands, each band cleared, every picture scaled (Cairo's good filter,
// as ours) into its
// cell through its hole mask, the frame over all, the band copied out. libvips doing
// the same on one thread, in float (each picture resized to its cell, the hole mask
// as its alpha, composite2 over the transparent page, the frame composite2 over all,
// the result written to memory), is for information. Interleaved rounds; medians and
// the ratio printed.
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
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "shell/helpers/CollageHelper.h"

#include <QApplication>
#include <QByteArray>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <cairo.h>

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

// The same collage with Cairo in row bands over `workers` threads; the result's bytes
// (top row first) are kept in `out`. The surfaces are made once beforehand.
struct CairoCollage {
    const Scene& scene;
    std::vector<cairo_surface_t*> pictures, masks;
    cairo_surface_t* frame = nullptr;
    std::vector<std::uint8_t> target = std::vector<std::uint8_t>(std::size_t(kSide) * kSide * 4);

    explicit CairoCollage(const Scene& s)
        : scene(s)
    {
        auto wrap = [](const QImage& q) {
            return cairo_image_surface_create_for_data(const_cast<uchar*>(q.constBits()), CAIRO_FORMAT_ARGB32, q.width(),
                                                       q.height(), int(q.bytesPerLine()));
        };
        for (const QImage& q : s.pictures)
            pictures.push_back(wrap(q));
        frame = wrap(s.frame);
        for (const CollageHoleMask& m : s.masks) {
            cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, m.width, m.height);
            cairo_surface_flush(a8);
            const int stride = cairo_image_surface_get_stride(a8);
            for (int y = 0; y < m.height; ++y)
                std::memcpy(cairo_image_surface_get_data(a8) + std::size_t(y) * stride,
                            m.alpha.data() + std::size_t(y) * m.width, std::size_t(m.width));
            cairo_surface_mark_dirty(a8);
            masks.push_back(a8);
        }
    }
    ~CairoCollage()
    {
        for (auto* v : {&pictures, &masks})
            for (cairo_surface_t* surface : *v)
                cairo_surface_destroy(surface);
        cairo_surface_destroy(frame);
    }
    void run(std::vector<std::uint8_t>& out, int workers)
    {
        constexpr int kBand = 64;
        const int stride = kSide * 4;
        platform::Dispatch::apply(std::size_t(kSide / kBand), [&](std::size_t band) {
            const int y0 = int(band) * kBand;
            std::uint8_t* rows = target.data() + std::size_t(y0) * stride;
            cairo_surface_t* part = cairo_image_surface_create_for_data(rows, CAIRO_FORMAT_ARGB32, kSide, kBand, stride);
            cairo_t* c = cairo_create(part);
            // Surfaces of this band's own over the shared bytes: Cairo and pixman do not
            // share one surface between threads.
            auto own = [](cairo_surface_t* s) {
                return cairo_image_surface_create_for_data(cairo_image_surface_get_data(s), cairo_image_surface_get_format(s),
                                                           cairo_image_surface_get_width(s),
                                                           cairo_image_surface_get_height(s),
                                                           cairo_image_surface_get_stride(s));
            };
            std::vector<cairo_surface_t*> held;
            cairo_translate(c, 0, -y0);
            cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
            cairo_paint(c);
            cairo_set_operator(c, CAIRO_OPERATOR_OVER);
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                const QRect r = cell(int(i));
                const CollageHoleMask& m = scene.masks[i];
                // The picture scaled into the cell: pattern space is the picture's pixels.
                held.push_back(own(pictures[i]));
                cairo_pattern_t* pat = cairo_pattern_create_for_surface(held.back());
                cairo_matrix_t toPicture;
                cairo_matrix_init_scale(&toPicture, double(kPicture) / r.width(), double(kPicture) / r.height());
                cairo_matrix_translate(&toPicture, -r.x(), -r.y());
                cairo_pattern_set_matrix(pat, &toPicture);
                cairo_pattern_set_filter(pat, CAIRO_FILTER_GOOD); // the filter ours draws with
                cairo_set_source(c, pat);
                cairo_pattern_destroy(pat);
                cairo_save(c);
                cairo_translate(c, r.x(), r.y());
                cairo_scale(c, double(r.width()) / m.width, double(r.height()) / m.height);
                held.push_back(own(masks[i]));
                cairo_mask_surface(c, held.back(), 0, 0);
                cairo_restore(c);
            }
            held.push_back(own(frame));
            cairo_set_source_surface(c, held.back(), 0, 0); // unscaled: the default filter copies
            cairo_paint(c);
            cairo_destroy(c);
            for (cairo_surface_t* h : held)
                cairo_surface_destroy(h);
            cairo_surface_flush(part);
            cairo_surface_destroy(part);
            std::memcpy(out.data() + std::size_t(y0) * stride, rows, std::size_t(kBand) * stride);
        }, std::size_t(workers));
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
        result = CollageHelper::copyTopRowFirst(*fg);
    };
    bench::Options opt;
    opt.batchMs = 0; // one Done a call
    opt.prepare = [&] {
        result.reset();
        std::memset(fg->rawData(), 0, std::size_t(length));
        fg->getContext().markDirty();
    };
    const int workers = MutableUIImage::workerCount();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
    {
        CairoCollage cairoSide(scene);
        bench::compare({"collage Done, 4 pictures of 2700² in 1800² holes", "cairo (pixman) masks + paint, integer, in bands",
                        workers, "4096²", "<= 1.5"},
                       ours, [&] { cairoSide.run(out, workers); }, opt);
    }
    // libvips composites in float on one thread: for information.
    bench::Row row{"collage Done, 4 pictures of 2700² in 1800² holes (libvips composites in float)",
                   "libvips composite2 with a mask", workers, "4096²", ""};
    row.referenceThreads = 1;
#if INKORA_HAVE_VIPS
    bench::compare(
        row, ours, [&] { vipsCollage(scene, out); }, opt);
#else
    row.reference = "none (libvips not found)";
    bench::absolute(row, ours, opt);
#endif
    return 0;
}
