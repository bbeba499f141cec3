// The outlined label's drawing beside Pango + Cairo on the same font file, in the
// same run, interleaved (bench/Fair.h):
//  - quick form (fill only) of a 300-pt 12-character label into 1024 × 512 pixels at
//    scale 2, against pango_cairo_show_layout;
//  - full form of that label (3-D 50, glow 50, outline 8, shine), against Pango's
//    glyph outlines (pango_cairo_layout_path) drawn with the same passes: 50 extrusion
//    fills with our shadow, the outline stroked, the fill, the shine;
//  - a 2,000-word paragraph at 24 pt wrapped in 1000 points, fill only, against
//    pango_cairo_show_layout.
#include "Fair.h"

#include "base/MutableUIImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "ui/OutlineLabel.h"

#include <QApplication>
#include <QFontDatabase>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace inkora;
using platform::Color;
using platform::GraphicsContext;

namespace {

// Qt and Fontconfig each load this file by its path, so both sides draw from the same outlines.
// The family name is needed as well, because Pango picks a font by description, not by file.
const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kFamily = "DejaVu Sans";
const QString kShort = QStringLiteral("Inkora draws");
constexpr double kScale = 2;
constexpr int kPixelsW = 1024, kPixelsH = 512;
// One number rules the whole extrusion: the label's 3-D size, the number of passes in pangoFull,
// and the room taken off the box's width and height for the displaced face.
constexpr int kExtrusion = 50;

QFont labelFont(double points)
{
    // The static makes the registration happen once, however many labels are built.
    // addApplicationFont returns -1 when it can't load the file, and the family name is then used
    // instead. A Qt application object must exist by now, so main creates it before the first
    // label.
    static const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontFile));
    QFont f(id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QString::fromLatin1(kFamily));
    return OutlineTextLayout::fontWithPointSize(f, points);
}

QString paragraph()
{
    static const char* words[] = {"drawing", "layer", "brush", "colour", "the", "of", "a", "stroke", "canvas",
                                  "picture", "and", "soft", "outline", "text", "shine", "over"};
    QString s;
    for (int i = 0; i < 2000; ++i) {
        if (i)
            s += QLatin1Char(' ');
        // The index steps through the 16 words without a random source, so each run wraps the same
        // text: i = 0, 1, 2, 3 gives words 0, 7, 14 and 6. The order repeats after 48 words, since
        // 48 * 7 + 16 is a multiple of 16.
        s += QString::fromLatin1(words[(i * 7 + i / 3) % 16]);
    }
    return s;
}

std::unique_ptr<OutlineLabel> makeLabel(const QString& text, double points, const QSizeF& size)
{
    auto l = std::make_unique<OutlineLabel>();
    l->setFont(labelFont(points));
    l->setText(text);
    l->setTextColor(Color::rgb(0.9, 0.3, 0.1));
    // A plain label has no shadow. makeFull adds one together with the extrusion, the outline and
    // the shine.
    l->setShadowColor(std::nullopt);
    l->setNumberOfLines(0);
    l->setLineBreakMode(0);
    l->setContentMode(5);
    l->setFrame(QRectF(QPointF(0, 0), size));
    return l;
}

// Turns on all the effects of the full form over a label from makeLabel. It sets the shadow colour
// too, so a caller that wants none must clear it afterwards.
void makeFull(OutlineLabel& l)
{
    l.setThreeDColor(Color::rgb(0.2, 0.4, 0.9));
    l.setThreeDSize(kExtrusion);
    l.setShadowColor(Color::rgb(1, 1, 0));
    l.setShadowAmount(50);
    l.setShadowOffset(QSizeF(0, 0));
    l.setOutlineColor(Color::blackColor());
    l.setOutlineSize(8);
    l.setShine(true);
}

std::unique_ptr<GraphicsContext> target(int w, int h, double scale)
{
    auto c = GraphicsContext::create(w, h);
    // A y-down space in points, as the label draws in.
    c->translateCTM(0, h);
    // The translation above comes before the scaling, so h counts in pixels. With h = 512 and
    // scale 2, a label's y lands at 512 - 2y: the top edge 0 goes to 512 and the bottom edge 256
    // goes to 0.
    c->scaleCTM(scale, -scale);
    return c;
}

// --- Pango ---

struct PangoText {
    // The struct owns these three objects and its destructor releases them. Pass it by reference,
    // as a copy would release them a second time. The 1 × 1 surface is there just because a Pango
    // layout needs a Cairo context; outlines are collected on it as a path, and no text is painted
    // on it.
    cairo_surface_t* scratch = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* layout = nullptr;
    PangoText(const QString& text, double points, double width)
    {
        // The file has to be in Fontconfig's current configuration before the layout looks up the
        // family, or another font could be chosen.
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(kFontFile));
        scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cr = cairo_create(scratch);
        layout = pango_cairo_create_layout(cr);
        cairo_font_options_t* o = cairo_font_options_create();
        // Without hinting, neither outlines nor advances are rounded to the pixel grid, so glyph
        // shapes and line widths stay in proportion at any scale.
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout), o);
        cairo_font_options_destroy(o);
        PangoFontDescription* d = pango_font_description_from_string(kFamily);
        // The absolute size counts in user-space units and is not converted by a screen
        // resolution: 300 becomes 300 * 1024 Pango units, which is 300 units of the box the label
        // is laid out in.
        pango_font_description_set_absolute_size(d, points * PANGO_SCALE);
        pango_layout_set_font_description(layout, d);
        pango_font_description_free(d);
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        const QByteArray utf8 = text.toUtf8();
        // The length is in bytes, not characters. Pango keeps its own copy of the text, so the
        // local UTF-8 buffer may go when the constructor ends.
        pango_layout_set_text(layout, utf8.constData(), int(utf8.size()));
    }
    ~PangoText()
    {
        g_object_unref(layout);
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
    }
    // The text is laid out again on every call, as ours is (its layout cache is
    // cleared before each call); glyph images stay cached on both sides (Cairo's
    // glyph cache, our glyph coverage).
    void relayout() { pango_layout_context_changed(layout); }
};

// Pango's glyph outlines as our path.
platform::Path pangoPath(PangoText& t)
{
    t.relayout();
    // The scratch context lives on between calls, so the path of the previous call must be dropped
    // first or the outlines would pile up. The current point set next is where the layout's top
    // left corner goes.
    cairo_new_path(t.cr);
    cairo_move_to(t.cr, 0, 0);
    pango_cairo_layout_path(t.cr, t.layout);
    cairo_path_t* p = cairo_copy_path(t.cr);
    platform::Path out;
    // A header's length counts itself and its points: 2 entries for a move or a line, 4 for a
    // curve, 1 for a close. Adding it leads to the next header, and the points of this element are
    // d[1] onwards.
    for (int i = 0; i < p->num_data; i += p->data[i].header.length) {
        const cairo_path_data_t* d = &p->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO: out.moveToPoint(d[1].point.x, d[1].point.y); break;
        case CAIRO_PATH_LINE_TO: out.addLineToPoint(d[1].point.x, d[1].point.y); break;
        case CAIRO_PATH_CURVE_TO:
            out.addCurveToPoint(d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x, d[3].point.y);
            break;
        case CAIRO_PATH_CLOSE_PATH: out.closeSubpath(); break;
        }
    }
    // cairo_copy_path hands over a copy that belongs to the caller, so it is freed here once its
    // elements are in our path.
    cairo_path_destroy(p);
    return out;
}

void pangoShow(PangoText& t, GraphicsContext& c)
{
    t.relayout();
    cairo_t* cr = c.cairo();
    cairo_save(cr);
    // The flip set up by target() is for the label's drawing. Pango lays its lines downwards in
    // Cairo's own space, so the matrix is reset and just the scale from points to pixels is put
    // back. The save and restore around it keep the context as it was for the next round.
    cairo_identity_matrix(cr);
    cairo_scale(cr, kScale, kScale);
    cairo_set_source_rgba(cr, 0.1, 0.3, 0.9, 1);
    pango_cairo_show_layout(cr, t.layout);
    cairo_restore(cr);
    // The text was painted straight through the Cairo handle, past the context's own drawing
    // methods, so the context has to be told.
    c.markDirty();
}

// Moves the path itself, not the context's matrix, and leaves the passed path as it was, so one
// set of glyphs serves every pass. A shadow the caller has set on the context applies to this
// fill.
void fillPath(GraphicsContext& c, const platform::Path& p, const QPointF& at, const Color& colour)
{
    c.setFillColorWithColor(colour);
    c.beginPath();
    c.addPath(p.transformed(QTransform::fromTranslate(at.x(), at.y())));
    c.fillPath();
}

// The full form's passes over Pango's outlines, as the label does them over its own.
void pangoFull(PangoText& t, GraphicsContext& c, const OutlineLabel& l, const QSizeF& box)
{
    const platform::Path glyphs = pangoPath(t);
    // The three-D, text and outline colours are optionals read without a check, so the label must
    // have gone through makeLabel and makeFull first.
    const std::vector<Color> colours = OutlineLabel::extrusionColors(*l.threeDColor(), kExtrusion);
    const Color text = *l.textColor();
    c.saveGState();
    c.clipToRect(QRectF(QPointF(0, 0), box));
    // Each pass lies one point further right and down than the one before. Passes 0 to 48 fill the
    // extrusion from back to front; pass 49 draws the outline, the face and the shine on top, at
    // offset (49, 49).
    for (int i = 0; i < kExtrusion; ++i) {
        const QPointF at(i, i);
        c.saveGState();
        if (i < kExtrusion - 1) {
            // The first, rearmost pass carries the label's glow, so later passes cover its middle.
            // The others get a small shadow in their own colour. The state saved for each pass
            // keeps its shadow from reaching the next one, and the face has none.
            if (i > 0)
                c.setShadowWithColor(QSizeF(-1, -1), 3, colours[std::size_t(i)]);
            else
                c.setShadowWithColor(l.shadowOffset(), l.shadowAmount(), l.shadowColor());
            fillPath(c, glyphs, at, colours[std::size_t(i)]);
        } else {
            c.saveGState();
            c.setLineJoin(platform::LineJoin::Miter);
            // With a limit of 2, corners sharper than 60 degrees are cut off instead of growing
            // into long spikes.
            c.setMiterLimit(2);
            c.setLineWidth(l.outlineSize());
            c.setStrokeColorWithColor(*l.outlineColor());
            c.beginPath();
            c.addPath(glyphs.transformed(QTransform::fromTranslate(at.x(), at.y())));
            c.strokePath();
            c.restoreGState();
            // The face is filled after the stroke and hides its inner half, so an outline of 8
            // shows 4 points outside the glyphs.
            fillPath(c, glyphs, at, text);
            // The shine: the text in an image of its own, the gradient's lightness on it.
            const double w = box.width() - kExtrusion, h = box.height() - kExtrusion;
            // For the 512 × 256 box, w and h are 462 and 206, so the image has 924 × 412 pixels.
            // Drawn back at (49, 49) it ends at (511, 255), inside the clip.
            MutableUIImagePtr image = MutableUIImage::create(int(w * kScale), int(h * kScale));
            GraphicsContext& ic = image->getContext();
            ic.saveGState();
            ic.translateCTM(0, h * kScale);
            ic.scaleCTM(kScale, -kScale);
            fillPath(ic, glyphs, QPointF(0, 0), text);
            ic.beginPath();
            ic.addPath(glyphs);
            ic.clip();
            // Luminosity takes the lightness of the gradient and keeps the hue and saturation
            // beneath it. The text must therefore already be filled in, and the clip keeps the
            // gradient on the glyphs.
            ic.setBlendMode(platform::BlendMode::Luminosity);
            // Four opaque grey stops: black at the top edge, 0.6 and 0.8 around the middle, black
            // again at the bottom. At a height of 206 they lie at 0, 82.4, 123.6 and 206.
            const double comps[16] = {0, 0, 0, 1, 0.6, 0.6, 0.6, 1, 0.8, 0.8, 0.8, 1, 0, 0, 0, 1};
            const double locs[4] = {0.0, 0.4, 0.6, 1.0};
            ic.drawLinearGradient(platform::Gradient::withComponents(comps, locs, 4), QPointF(0, 0), QPointF(0, h), 0);
            ic.restoreGState();
            ic.flush();
            c.drawImageInRect(*image, QRectF(at, QSizeF(w, h)));
        }
        c.restoreGState();
    }
    c.restoreGState();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform when the application object is built, so this has to come before it.
    // A value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool rowsOnly = bench::rowsOnly(argc, argv);
    (void)rowsOnly;
    QApplication app(argc, argv);

    const QSizeF box(kPixelsW / kScale, kPixelsH / kScale);
    const int threads = int(platform::Dispatch::workerCount(8));

    // Quick form: fill only while a change is pending.
    {
        auto label = makeLabel(kShort, 300, box);
        // Set before makeFull, so that the effects turned on there are still pending when the
        // timed calls render.
        label->setUpdateDelay(1000);
        makeFull(*label);
        label->setShadowColor(std::nullopt);
        PangoText ref(kShort, 300, box.width());
        auto ours = target(kPixelsW, kPixelsH, kScale);
        auto theirs = target(kPixelsW, kPixelsH, kScale);
        bench::compare({"outline label quick form (fill only)", "pango_cairo_show_layout", 1,
                        "300 pt, 12 characters, 1024x512 px at scale 2", "<= 8 ms and <= 1.5"},
                       [&] {
                           OutlineTextLayout::clearCache();
                           label->render(*ours, kScale);
                       }, [&] { pangoShow(ref, *theirs); });
    }
    // Full form: extrusion 50, glow 50, outline 8, shine.
    {
        auto label = makeLabel(kShort, 300, box);
        makeFull(*label);
        // The text gets the width that is left beside the extrusion, 512 - 50 = 462 points.
        PangoText ref(kShort, 300, box.width() - kExtrusion);
        auto ours = target(kPixelsW, kPixelsH, kScale);
        auto theirs = target(kPixelsW, kPixelsH, kScale);
        // The reference runs our own shadow code: the ratio says little, the time is
        // what counts.
        bench::compare({"outline label full form (3-D 50, glow 50, outline 8, shine; reference uses our shadow)",
                        "pango_cairo_layout_path + the same passes with our shadow", threads,
                        "300 pt, 12 characters, 1024x512 px at scale 2", "<= 100 ms"},
                       [&] {
                           OutlineTextLayout::clearCache();
                           label->render(*ours, kScale);
                       }, [&] { pangoFull(ref, *theirs, *label, box); });
    }
    // A long wrapped paragraph.
    {
        const QString text = paragraph();
        auto probe = makeLabel(text, 24, QSizeF(1000, 100));
        // The probe's own height plays no part in the result; it is there to measure how tall the
        // text gets at width 1000. Rounding up keeps the last line inside the whole-pixel targets
        // created below.
        const double height = std::ceil(probe->sizeThatFits(QSizeF(1000, 0)).height());
        auto label = makeLabel(text, 24, QSizeF(1000, height));
        PangoText ref(text, 24, 1000);
        auto ours = target(1000, int(height), 1);
        auto theirs = target(1000, int(height), 1);
        const std::string sizes = "2000 words, 24 pt, 1000 x " + std::to_string(int(height)) + " pt at scale 1";
        bench::compare({"outline label wrapped paragraph (fill)", "pango_cairo_show_layout", 1, sizes, "<= 1.5"},
                       [&] {
                           OutlineTextLayout::clearCache();
                           label->render(*ours, 1);
                       },
                       [&] {
                           // The steps of pangoShow without its scaling, as this target has one
                           // pixel to a point.
                           cairo_t* cr = theirs->cairo();
                           cairo_save(cr);
                           cairo_identity_matrix(cr);
                           ref.relayout();
                           cairo_set_source_rgba(cr, 0.1, 0.3, 0.9, 1);
                           pango_cairo_show_layout(cr, ref.layout);
                           cairo_restore(cr);
                           theirs->markDirty();
                       });
    }
    return 0;
}
