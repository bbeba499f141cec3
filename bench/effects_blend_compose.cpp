// The blend screen's Done on two 4096 × 4096 pictures with a 512 × 512 mask stretched
// over the whole: an opaque black base, picture 2 at 50 %, then picture 1 (stored
// bottom row first, so turned over) at 50 % through the stretched mask. The
// reference is libvips doing the same on the same bytes at the same thread count:
// picture 1 flipped, the mask's alpha resized (bilinear) to the picture and halved as
// picture 1's alpha, picture 2 with a constant alpha of 50 %, both laid with
// composite2 (mode over) on a black base, the result written to memory, for
// information (it composites in float); the goal stands against Cairo doing the same
// in integers (pixman).
// Interleaved rounds (bench/Fair.h); medians and the ratio printed.
// libvips (through GLib) before Qt, whose "signals" keyword GLib's headers use as a name.
#if INKORA_HAVE_VIPS
#include "VipsImages.h"
#endif

#include "Fair.h"
#include "SyntheticPhoto.h"

#include "effects/BlendCompose.h"
#include "platform/graphics/Image.h"

#include <QGuiApplication>
#include <cairo.h>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace inkora;

namespace {

constexpr int kSide = 4096;
constexpr int kMask = 512;

// A mask with hard and soft edges: a disc fading out, and an opaque square.
platform::ImagePtr mask()
{
    QImage m(kMask, kMask, QImage::Format_ARGB32_Premultiplied);
    m.fill(Qt::transparent);
    QPainter p(&m);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(300, 280), 200);
    g.setColorAt(0, Qt::white);
    g.setColorAt(0.7, QColor(255, 255, 255, 200));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(300, 280), 200, 200);
    p.fillRect(QRect(20, 300, 150, 180), Qt::white);
    p.end();
    return platform::Image::fromQImage(m);
}

#if INKORA_HAVE_VIPS
VipsImage* wrap(const platform::Image& image, int bands)
{
    const QImage q = image.qimage();
    return inkora::bench::vipsWrap(q.constBits(), q.width(), q.height(), bands);
}

// The same compose with libvips; the result's bytes are copied into `out`.
bool vipsCompose(const BlendComposeInput& in, std::vector<std::uint8_t>& out)
{
    std::vector<VipsImage*> held;
    auto keep = [&](VipsImage* im) {
        held.push_back(im);
        return im;
    };
    VipsImage *p1 = keep(wrap(*in.image1, 4)), *p2 = keep(wrap(*in.image2, 4)), *m = keep(wrap(*in.mask, 4));
    VipsImage *flipped = nullptr, *colour1 = nullptr, *colour2 = nullptr, *maskAlpha = nullptr, *stretched = nullptr;
    VipsImage *alpha1 = nullptr, *top = nullptr, *bottom = nullptr, *base = nullptr, *under = nullptr, *done = nullptr;
    vips_flip(p1, &flipped, VIPS_DIRECTION_VERTICAL, nullptr);
    keep(flipped);
    vips_extract_band(flipped, &colour1, 0, "n", 3, nullptr);
    keep(colour1);
    vips_extract_band(p2, &colour2, 0, "n", 3, nullptr);
    keep(colour2);
    vips_extract_band(m, &maskAlpha, 3, nullptr);
    keep(maskAlpha);
    vips_resize(maskAlpha, &stretched, double(kSide) / kMask, "kernel", VIPS_KERNEL_LINEAR, nullptr);
    keep(stretched);
    vips_linear1(stretched, &alpha1, in.alpha1, 0.0, "uchar", TRUE, nullptr);
    keep(alpha1);
    vips_bandjoin2(colour1, alpha1, &top, nullptr);
    top = inkora::bench::vipsAsSrgb(top);
    keep(top);
    vips_bandjoin_const1(colour2, &bottom, 255.0 * in.alpha2, nullptr);
    bottom = inkora::bench::vipsAsSrgb(bottom);
    keep(bottom);
    vips_black(&base, kSide, kSide, "bands", 3, nullptr);
    base = inkora::bench::vipsAsSrgb(base);
    keep(base);
    vips_composite2(base, bottom, &under, VIPS_BLEND_MODE_OVER, nullptr);
    keep(under);
    vips_composite2(under, top, &done, VIPS_BLEND_MODE_OVER, nullptr);
    keep(done);
    std::size_t size = 0;
    void* bytes = done ? vips_image_write_to_memory(done, &size) : nullptr;
    const bool ok = bytes && size == out.size();
    if (ok)
        std::memcpy(out.data(), bytes, size);
    g_free(bytes);
    for (VipsImage* im : held)
        if (im)
            g_object_unref(im);
    return ok;
}
#endif

// The same compose with Cairo, whose compositing (pixman's) works on the bytes in
// integers: the mask's alpha stretched (bilinear) into a 4096² alpha plane at picture
// 1's alpha, then into the target: black, picture 2 at its alpha, picture 1 turned
// over through the plane. The plane and the target are made once beforehand.
struct CairoCompose {
    cairo_surface_t* plane = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    QImage q1, q2, qm;
    cairo_surface_t *s1 = nullptr, *s2 = nullptr, *sm = nullptr;
    explicit CairoCompose(const BlendComposeInput& in)
        : q1(in.image1->qimage()), q2(in.image2->qimage()), qm(in.mask->qimage())
    {
        auto wrapImage = [](const QImage& q) {
            return cairo_image_surface_create_for_data(const_cast<uchar*>(q.constBits()), CAIRO_FORMAT_ARGB32, q.width(),
                                                       q.height(), int(q.bytesPerLine()));
        };
        s1 = wrapImage(q1), s2 = wrapImage(q2), sm = wrapImage(qm);
    }
    ~CairoCompose()
    {
        for (cairo_surface_t* s : {plane, target, s1, s2, sm})
            cairo_surface_destroy(s);
    }
    void run(const BlendComposeInput& in)
    {
        cairo_t* m = cairo_create(plane);
        cairo_set_operator(m, CAIRO_OPERATOR_SOURCE);
        cairo_scale(m, double(kSide) / kMask, double(kSide) / kMask);
        cairo_set_source_surface(m, sm, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(m), CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(cairo_get_source(m), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(m, in.alpha1);
        cairo_destroy(m);
        cairo_t* c = cairo_create(target);
        cairo_set_source_rgb(c, 0, 0, 0);
        cairo_paint(c);
        cairo_set_source_surface(c, s2, 0, 0);
        cairo_paint_with_alpha(c, in.alpha2);
        cairo_save(c);
        cairo_translate(c, 0, kSide);
        cairo_scale(c, 1, -1);
        cairo_set_source_surface(c, s1, 0, 0); // locked to the turned-over space
        cairo_restore(c);
        cairo_mask_surface(c, plane, 0, 0);
        cairo_destroy(c);
        cairo_surface_flush(target);
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::rowsOnly(argc, argv); // every run is the row
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    BlendComposeInput in;
    in.image1 = bench::syntheticPhoto(kSide, kSide);
    {
        // Picture 2: another opaque picture of the same size (the first one's colours turned).
        QImage q = bench::syntheticPhoto(kSide, kSide)->qimage().copy();
        q = q.rgbSwapped().mirrored(true, false);
        in.image2 = platform::Image::fromQImage(q.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    in.mask = mask();
    const int threads = 1; // ours draws on one thread; libvips gets the same
    // The goal stands against Cairo's integer compositing; libvips composites in
    // float and is for information.
    bench::Row row{"blend compose, mask stretched 512^2 -> 4096^2 (libvips composites in float)",
                   "libvips composite2 (over) with the mask", threads, "2 x 4096^2 BGRA", ""};
    platform::ImagePtr result;
    auto ours = [&] { result = composeBlend(in); };
    {
        CairoCompose cairoSide(in);
        bench::compare({"blend compose, mask stretched 512^2 -> 4096^2", "cairo (pixman) mask + paint, integer", threads,
                        "2 x 4096^2 BGRA", "<= 1.5"},
                       ours, [&] { cairoSide.run(in); });
    }
#if INKORA_HAVE_VIPS
    if (!inkora::bench::startVips(argv[0], threads))
        return 1;
    std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 4);
    // The two agree (both keep the bytes' channel order): the largest difference on a grid of samples.
    ours();
    if (!result || !vipsCompose(in, out)) {
        std::printf("blend compose: a side failed\n");
        return 1;
    }
    {
        const QImage q = result->qimage();
        int worst = 0;
        for (int y = 0; y < kSide; y += 37)
            for (int x = 0; x < kSide; x += 41) {
                const std::uint8_t* a = q.constScanLine(y) + x * 4;
                const std::uint8_t* b = out.data() + (std::size_t(y) * kSide + std::size_t(x)) * 4;
                worst = std::max({worst, std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
            }
        std::printf("blend compose: largest channel difference ours / libvips on a sample grid %d\n", worst);
    }
    bench::compare(row, ours, [&] { vipsCompose(in, out); });
#else
    row.reference = "none (libvips not found)";
    bench::absolute(row, ours);
#endif
    return 0;
}
