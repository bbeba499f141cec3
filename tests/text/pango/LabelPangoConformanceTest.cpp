// The label's fill pass drawn beside Pango + Cairo's unhinted rendering of the same
// text in the same font file: the glyph coverage must agree within a small tolerance
// (antialiasing and sub-pixel placement differ slightly between the two rasterisers).
#include "TestSupport.h"

#include "ui/OutlineLabel.h"

#include <QFontDatabase>
#include <QImage>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace inkora;
using platform::Color;

namespace {

struct FontFile {
    const char* family;
    const char* path;
};

const FontFile kDejaVu{"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
const FontFile kLiberation{"Liberation Serif", "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"};

QFont qtFont(const FontFile& file, double points)
{
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file.path));
    QFont f(id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QString::fromLatin1(file.family));
    return OutlineTextLayout::fontWithPointSize(f, points);
}

// Coverage (alpha 0..255) of the label's fill pass: black text, no shadow, laid out
// from the top-left of a width × height label.
QImage oursCoverage(const FontFile& file, double points, const QString& text, int width, int height, int alignment)
{
    OutlineLabel label;
    label.setFont(qtFont(file, points));
    label.setText(text);
    label.setTextColor(Color::blackColor());
    label.setShadowColor(std::nullopt);
    label.setNumberOfLines(0);
    label.setLineBreakMode(0);
    label.setTextAlignment(alignment);
    label.setContentMode(5);
    label.setFrame(QRectF(0, 0, width, height));
    platform::ImagePtr image = label.renderedImage(1);
    if (!image)
        return QImage();
    QImage im = image->qimage().convertToFormat(QImage::Format_ARGB32);
    QImage alpha(width, height, QImage::Format_Grayscale8);
    alpha.fill(0);
    for (int y = 0; y < std::min(height, im.height()); ++y)
        for (int x = 0; x < std::min(width, im.width()); ++x)
            alpha.scanLine(y)[x] = uchar(qAlpha(im.pixel(x, y)));
    return alpha;
}

// The same through Pango + Cairo: hinting off, metrics unhinted, greyscale antialiasing.
QImage pangoCoverage(const FontFile& file, double points, const QString& text, int width, int height, int alignment)
{
    FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.path));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    pango_context_set_round_glyph_positions(pango_layout_get_context(layout), FALSE);
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = pango_font_description_from_string(file.family);
    pango_font_description_set_absolute_size(desc, points * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout, alignment == 1   ? PANGO_ALIGN_CENTER
                                       : alignment == 2 ? PANGO_ALIGN_RIGHT
                                                        : PANGO_ALIGN_LEFT);
    const QByteArray utf8 = text.toUtf8();
    pango_layout_set_text(layout, utf8.constData(), int(utf8.size()));
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // Cairo 1.16 places the glyph images of pango_cairo_show_layout at whole pixels;
    // the layout's outlines, filled, are its unhinted rendering at the exact positions.
    cairo_move_to(cr, 0, 0);
    pango_cairo_layout_path(cr, layout);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    QImage alpha(width, height, QImage::Format_Grayscale8);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        std::copy(data + y * stride, data + y * stride + width, alpha.scanLine(y));
    pango_font_description_free(desc);
    cairo_font_options_destroy(options);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return alpha;
}

struct Difference {
    double relative = 1; // Σ|a − b| / Σ max(a, b)
    double inkOurs = 0, inkPango = 0;
    QPointF centreOurs, centrePango; // coverage-weighted centres
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    double diff = 0, total = 0, ax = 0, ay = 0, bx = 0, by = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int p = a.constScanLine(y)[x], q = b.constScanLine(y)[x];
            diff += std::abs(p - q);
            total += std::max(p, q);
            d.inkOurs += p;
            d.inkPango += q;
            ax += double(p) * x, ay += double(p) * y;
            bx += double(q) * x, by += double(q) * y;
        }
    d.relative = total > 0 ? diff / total : 0;
    if (d.inkOurs > 0 && d.inkPango > 0) {
        d.centreOurs = QPointF(ax / d.inkOurs, ay / d.inkOurs);
        d.centrePango = QPointF(bx / d.inkPango, by / d.inkPango);
    }
    return d;
}

struct Case {
    const FontFile* font;
    double points;
    const char* text;
    int width;
    int height;
};

} // namespace

TEST(LabelPangoConformance, FillPassCoverageMatchesPangoCairoForOneLineAndWrappedText)
{
    const Case cases[] = {
        {&kDejaVu, 12, "Hello, quick brown fox", 300, 30},
        {&kDejaVu, 24, "The quick brown fox jumps over the lazy dog near the river bank", 300, 200},
        {&kDejaVu, 72, "Inkora", 400, 120},
        {&kDejaVu, 200, "Ag", 500, 260},
        {&kLiberation, 12, "Sphinx of black quartz, judge my vow", 320, 30},
        {&kLiberation, 36, "Pack my box with five dozen liquor jugs today", 360, 300},
        {&kLiberation, 120, "Wave", 520, 180},
    };
    for (const Case& c : cases) {
        for (int alignment : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.font->family << " " << c.points << " pt, alignment " << alignment
                                            << ": " << c.text);
            const QString text = QString::fromUtf8(c.text);
            const QImage ours = oursCoverage(*c.font, c.points, text, c.width, c.height, alignment);
            const QImage reference = pangoCoverage(*c.font, c.points, text, c.width, c.height, alignment);
            ASSERT_FALSE(ours.isNull());
            const Difference d = compare(ours, reference);
            ASSERT_GT(d.inkPango, 0);
            // The same glyphs (ink), in the same lines and places (centre), drawn alike
            // edge for edge (thin stems at small sizes feel sub-pixel differences most;
            // glyphs are drawn at eighth-pixel phases, touching serifs add their coverage).
            EXPECT_NEAR(d.inkOurs / d.inkPango, 1.0, 0.01);
            EXPECT_NEAR(d.centreOurs.x(), d.centrePango.x(), 0.25);
            EXPECT_NEAR(d.centreOurs.y(), d.centrePango.y(), 0.25);
            EXPECT_LT(d.relative, c.points < 30 ? 0.15 : 0.08);
        }
    }
}
