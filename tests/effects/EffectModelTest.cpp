// The effect table, the filter model's change protocol and the two wrappers.
#include "effects/CoreImageFilterWrapper.h"
#include "effects/GpuFilterWrapper.h"
#include "effects/ImageFilterInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace inkora;
using platform::Color;
using platform::Image;
using platform::ImagePtr;
using platform::PixelStorage;

namespace {

// Arguments are in stored byte order, blue first, and go in unchanged, so the caller passes
// colours already multiplied by alpha: (40, 80, 120, 200) is valid because no colour exceeds 200.
ImagePtr solidImage(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a)
{
    auto px = PixelStorage::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px->row(y) + x * 4;
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
    return Image::create(px);
}

// Every row a different colour: row y has red y.
ImagePtr rowCodedImage(int w, int h)
{
    auto px = PixelStorage::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px->row(y) + x * 4;
            // Blue runs from 0 to 255 across and red from 0 to 255 down, so a row can be
            // recognised by its red: with 16 rows it is y * 17. The divisor is at least 1, which
            // covers a picture of one row or column.
            p[0] = std::uint8_t(x * 255 / std::max(1, w - 1)), p[1] = 40, p[2] = std::uint8_t(y * 255 / std::max(1, h - 1)), p[3] = 255;
        }
    return Image::create(px);
}

// Runs a model through its GPU chain: the size is set first, the wrapper's filter is attached to a
// source, the source pushes the picture through, and only then is the result collected. A model
// that is not a GpuFilterWrapper gives null. A default QSizeF is empty and stands for the
// picture's own size.
ImagePtr renderGpu(const ImageFilterPtr& model, const ImagePtr& image, QSizeF size = {})
{
    auto wrapper = std::dynamic_pointer_cast<GpuFilterWrapper>(model);
    if (!wrapper)
        return nullptr;
    wrapper->setOutputSize(size.isEmpty() ? image->size() : size);
    GpuImagePicture source(image);
    source.addTarget(wrapper->filter());
    source.processImage();
    return wrapper->getFinalImage();
}

const ImageFilterInfo& record(int n)
{
    // The table is built once and kept, so the returned reference stays valid, while the tests
    // create a model of their own from the record. at() throws for a number outside the table.
    static const std::vector<ImageFilterInfo> all = ImageFilterInfo::allFilters();
    return all.at(std::size_t(n));
}

} // namespace

TEST(EffectTable, ThirtyFourRecordsInOrderWithCaptionsThumbnailsAndRanges)
{
    const auto all = ImageFilterInfo::allFilters();
    ASSERT_EQ(all.size(), 34u);
    const char* captions[34] = {"Original", "Color", "Filter_Tint", "Filter_Opacity", "Filter_AutoEnhance",
        "Filter_Sepia", "Filter_Swirl", "Filter_Toon", "Filter_Vignette", "Filter_Blur", "Filter_Sharpen",
        "Filter_Posterize", "Filter_Oil", "Filter_Edges", "Filter_Sketch", "Filter_Gray", "Filter_Brightness",
        "Filter_Contrast", "Filter_Saturation", "Filter_Gamma", "Filter_Hue", "Filter_Exposure",
        "Filter_BlackAndWhite", "Filter_Brisolde", "Filter_Novelune", "Filter_Elegance", "Filter_Invert",
        "Filter_RGB", "Filter_Bulge", "Filter_Sphere", "Filter_Stretch", "Filter_Pixelate", "Filter_Emboss",
        "Filter_PolkaDot"};
    // Original and Filter_AutoEnhance share number 118, so these numbers cannot serve as unique
    // keys.
    const qint64 images[34] = {118, 123, 147, 135, 118, 141, 146, 148, 149, 120, 142, 138, 134, 125, 143, 131, 121,
                               124, 140, 130, 132, 127, 119, 117, 129, 126, 133, 139, 122, 144, 145, 136, 128, 137};
    for (int i = 0; i < 34; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(all[i].caption, captions[i]);
        EXPECT_EQ(all[i].imageName, images[i]);
        // Every caption key has a text in the strings table ("Original" and "Color" are their own text).
        const QString key = QString::fromUtf8(all[i].caption);
        if (key.startsWith(QLatin1String("Filter_"))) {
            EXPECT_NE(platform::localized(key), key);
        }
        EXPECT_EQ(all[i].filterWrapperClass, i == 4 ? FilterWrapperClass::CoreImageFilterWrapper : FilterWrapperClass::GpuFilterWrapper);
        EXPECT_EQ(all[i].useColors, i == 1 || i == 2 || i == 8);
        EXPECT_TRUE(all[i].createFilter() != nullptr);
    }
    // Records without sliders.
    for (int i : {0, 1, 4, 12, 13, 15, 23, 24, 25, 26, 30})
        EXPECT_FALSE(all[i].hasSlider(1) || all[i].hasSlider(2) || all[i].hasSlider(3)) << i;
    // Ranges at the table's digits (32-bit floats widened).
    EXPECT_EQ(double(all[8].minValue1), double(0.33f));
    // Writing the literal as a float and then widening it matters for values such as 0.33 and 0.1,
    // whose float is not the nearest double; 0.75 and 0.25 are exact either way.
    EXPECT_EQ(double(all[8].maxValue1), double(0.75f));
    EXPECT_EQ(double(all[31].maxValue1), double(0.25f));
    EXPECT_EQ(double(all[33].minValue1), double(0.1f));
    EXPECT_EQ(all[20].maxValue1, 360.f);
    EXPECT_EQ(all[10].minValue1, -4.f);
    EXPECT_EQ(all[21].minValue1, -10.f);
    EXPECT_EQ(all[28].minValue2, -2.f);
    EXPECT_TRUE(all[27].hasSlider(3));
    EXPECT_FALSE(ImageFilterInfo{}.hasSlider(1));
    EXPECT_EQ(ImageFilterInfo{}.createFilter(), nullptr);
}

TEST(EffectTable, StripOffersThirtyThreeOrOnlyColorAndPositionsDifferFromRecordNumbers)
{
    const auto all = ImageFilterInfo::filtersForStrip(false);
    ASSERT_EQ(all.size(), 33u);
    EXPECT_STREQ(all[0].caption, "Original");
    EXPECT_STREQ(all[1].caption, "Filter_Tint");
    EXPECT_STREQ(all[32].caption, "Filter_PolkaDot");
    const auto colour = ImageFilterInfo::filtersForStrip(true);
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_STREQ(colour[0].caption, "Color");
    // Record 1 has no place in the normal strip and gives -1; records after it move down by one,
    // so record 2 is at 1 and record 33 at 32. A record number must therefore be converted before
    // it is used as a strip index.
    EXPECT_EQ(ImageFilterInfo::stripPosition(0), 0);
    EXPECT_EQ(ImageFilterInfo::stripPosition(1), -1);
    EXPECT_EQ(ImageFilterInfo::stripPosition(2), 1);
    EXPECT_EQ(ImageFilterInfo::stripPosition(33), 32);
}

TEST(EffectTable, StartValuesLieInsideTheirRangesAndMatchTheWrapperDefaults)
{
    const auto all = ImageFilterInfo::allFilters();
    for (int i = 0; i < 34; ++i) {
        const ImageFilterPtr m = all[i].createFilter();
        const float v[3] = {m->filterValue1(), m->filterValue2(), m->filterValue3()};
        const float lo[3] = {all[i].minValue1, all[i].minValue2, all[i].minValue3};
        const float hi[3] = {all[i].maxValue1, all[i].maxValue2, all[i].maxValue3};
        for (int s = 0; s < 3; ++s)
            if (all[i].hasSlider(s + 1)) {
                EXPECT_GE(v[s], lo[s]) << i << " slider " << s + 1;
                EXPECT_LE(v[s], hi[s]) << i << " slider " << s + 1;
            }
    }
    // Shifted starts: +0.4 in double, stored as float; hue +90.
    EXPECT_EQ(all[16].createFilter()->filterValue1(), 0.4f);
    // Contrast, saturation and gamma start 0.4 above 1, while brightness and exposure start 0.4
    // above 0, and black and white 0.4 above 0.5.
    EXPECT_EQ(all[17].createFilter()->filterValue1(), 1.4f);
    EXPECT_EQ(all[18].createFilter()->filterValue1(), 1.4f);
    EXPECT_EQ(all[19].createFilter()->filterValue1(), 1.4f);
    EXPECT_EQ(all[21].createFilter()->filterValue1(), 0.4f);
    EXPECT_EQ(all[22].createFilter()->filterValue1(), 0.9f);
    EXPECT_EQ(all[20].createFilter()->filterValue1(), 180.f);
    EXPECT_EQ(all[29].createFilter()->filterValue2(), 0.71f);
    EXPECT_EQ(all[7].createFilter()->filterValue2(), 10.f);
    EXPECT_EQ(all[8].createFilter()->filterValue1(), 0.75f);
    EXPECT_EQ(all[8].createFilter()->filterValue2(), 0.3f);
    EXPECT_EQ(all[31].createFilter()->filterValue1(), 0.05f);
    EXPECT_EQ(all[0].createFilter()->centerPercent(), QPointF(0, 0));
    EXPECT_EQ(all[6].createFilter()->centerPercent(), QPointF(0.5, 0.5));

    // Colours: dark blue for "Color", (0.6, 0.45, 0.3) for the tint, black for the vignette.
    double rgba[4];
    all[1].createFilter()->color()->rgba(rgba);
    EXPECT_DOUBLE_EQ(rgba[2], 0.5);
    EXPECT_DOUBLE_EQ(rgba[0], 0.0);
    all[2].createFilter()->color()->rgba(rgba);
    EXPECT_DOUBLE_EQ(rgba[0], 0.6);
    EXPECT_DOUBLE_EQ(rgba[1], 0.45);
    all[8].createFilter()->color()->rgba(rgba);
    EXPECT_DOUBLE_EQ(rgba[0] + rgba[1] + rgba[2], 0.0);
    EXPECT_DOUBLE_EQ(rgba[3], 1.0);
}

TEST(GpuFilterWrapper, ValuesReachTheFilterOnlyOnceInitedAndMapBothWays)
{
    // Swirl: model angle 0.33 from the constant, filter angle −angle.
    auto swirl = std::dynamic_pointer_cast<GpuFilterWrapper>(record(6).createFilter());
    ASSERT_TRUE(swirl);
    // inited() is already true here, yet nothing has been written to the filter: its angle is
    // still 1.0. Setting the output size is what pushes the model's values the first time, and the
    // setters called after it push at once.
    EXPECT_TRUE(swirl->inited());
    EXPECT_EQ(swirl->angle(), 0.33f);
    EXPECT_EQ(swirl->filter()->parameters().angle, 1.0); // defaults still in the filter
    swirl->setOutputSize(QSizeF(10, 10));
    // The expected value goes through float as well, since the model stores 0.33f and its widened
    // value differs from the double 0.33.
    EXPECT_EQ(swirl->filter()->parameters().angle, -double(0.33f));
    swirl->setAngle(0.5f); // rotating clockwise: model larger, filter smaller
    EXPECT_EQ(swirl->filter()->parameters().angle, -0.5);
    swirl->setCenterPercent(QPointF(0.2, 0.7));
    EXPECT_EQ(swirl->filter()->parameters().center, QPointF(0.2, 0.7));

    // Posterize 7.9 → 7 levels.
    auto post = std::dynamic_pointer_cast<GpuFilterWrapper>(record(11).createFilter());
    // No output size was set on this model, so the setter alone carries the value over. 7.9 is cut
    // to 7, not rounded to 8.
    post->setFilterValue1(7.9f);
    EXPECT_EQ(post->filter()->parameters().colorLevels, 7u);

    // Vignette start and end cross over: value 2 → start, value 1 → end.
    auto vig = std::dynamic_pointer_cast<GpuFilterWrapper>(record(8).createFilter());
    vig->setFilterValue1(0.6f);
    vig->setFilterValue2(0.1f);
    EXPECT_EQ(vig->filter()->parameters().vignetteEnd, double(0.6f));
    EXPECT_EQ(vig->filter()->parameters().vignetteStart, double(0.1f));
    // A grey colour gives its white for all three; no colour reads as black.
    vig->setColor(std::make_shared<const Color>(Color::white(0.25)));
    EXPECT_EQ(vig->filter()->parameters().vignetteColor[1], 0.25);
    vig->setColor(nullptr);
    EXPECT_EQ(vig->filter()->parameters().vignetteColor[0], 0.0);

    // Values outside the ranges are stored as given; non-finite ones render as the start.
    auto opacity = std::dynamic_pointer_cast<GpuFilterWrapper>(record(3).createFilter());
    opacity->setFilterValue1(-3.f);
    EXPECT_EQ(opacity->filterValue1(), -3.f);
    auto bright = std::dynamic_pointer_cast<GpuFilterWrapper>(record(16).createFilter());
    // NaN stays in the model but not in the filter, which falls back to the start value of 0.4.
    // The check uses isnan because NaN never equals itself.
    bright->setFilterValue1(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(bright->filterValue1()));
    EXPECT_EQ(bright->filter()->parameters().brightness, double(0.4f));
    bright->setFilterValue1(std::numeric_limits<float>::infinity());
    EXPECT_EQ(bright->filter()->parameters().brightness, double(0.4f));

    // A kind outside the table keeps its own defaults whatever the model says.
    auto gray = std::dynamic_pointer_cast<GpuFilterWrapper>(record(15).createFilter());
    gray->setFilterValue1(5.f);
    EXPECT_EQ(gray->filter()->parameters().brightness, 0.0);
}

TEST(GpuFilterWrapper, PushesFromAnotherThreadRunOnTheMainThreadAndWait)
{
    auto contrast = std::dynamic_pointer_cast<GpuFilterWrapper>(record(17).createFilter());
    ASSERT_TRUE(contrast);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        contrast->setFilterValue1(2.5f); // blocks until the main thread ran the push
        done = true;
    });
    // The push made by the worker waits for the main thread, so the main thread must keep running
    // its event loop. Joining straight away would leave each thread waiting for the other.
    while (!done) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    worker.join();
    EXPECT_EQ(contrast->filter()->parameters().contrast, 2.5);
}

namespace {

struct Counting : ImageFilter {
    int changes = 0;
    void onChanged() override { ++changes; }
};

} // namespace

TEST(ImageFilterModel, ChangeProtocol)
{
    Counting m;
    EXPECT_TRUE(m.dirty());
    int blocks = 0;
    // The starting values false and -1 cannot come from a run of the block after a change, so
    // reading true and 1 later proves that it ran and what it saw.
    bool dirtyInBlock = false;
    int changesInBlock = -1;
    m.setChangedBlock([&] {
        ++blocks;
        dirtyInBlock = m.dirty();
        changesInBlock = m.changes;
    });
    m.setDirty(false);
    EXPECT_EQ(m.changes, 0); // setDirty never notifies
    EXPECT_EQ(blocks, 0);

    m.setFilterValue1(0.f); // equal: nothing
    m.setCenter(QPointF(0, 0));
    m.setColor(nullptr);
    EXPECT_FALSE(m.dirty());
    EXPECT_EQ(m.changes, 0);

    m.setFilterValue2(0.5f);
    EXPECT_TRUE(dirtyInBlock); // flag, then onChanged, then the block
    // A count of 1 inside the block shows that onChanged had already run, so an override can
    // update derived state before a listener reads the model.
    EXPECT_EQ(changesInBlock, 1);
    EXPECT_EQ(blocks, 1);

    // Colours by identity: the same components in another object count as a change.
    auto c1 = std::make_shared<const Color>(Color::rgb(1, 0, 0));
    auto c2 = std::make_shared<const Color>(Color::rgb(1, 0, 0));
    m.setColor(c1);
    m.setColor(c1);
    EXPECT_EQ(m.changes, 2);
    m.setColor(c2);
    EXPECT_EQ(m.changes, 3);

    // Points: either coordinate.
    m.setCenterPercent(QPointF(0, 0.5));
    m.setCenterPercent(QPointF(0, 0.5));
    EXPECT_EQ(m.changes, 4);
    m.setScale(2.f);
    m.setAngle(-1.f);
    m.setFilterValue5(-7.f); // no bounds
    EXPECT_EQ(m.filterValue5(), -7.f);
    EXPECT_EQ(m.changes, 7);

    // Without a block the flag and onChanged still happen.
    m.setChangedBlock(nullptr);
    m.setDirty(false);
    m.setFilterValue3(1.f);
    EXPECT_TRUE(m.dirty());
    EXPECT_EQ(m.changes, 8);
    // The block count stays at 7 while onChanged reaches 8, so clearing the block stops just the
    // listener.
    EXPECT_EQ(blocks, 7);

    // The listener may write the model again under the (recursive) lock.
    m.setChangedBlock([&] { m.setFilterValue4(m.filterValue3()); });
    // The block writes value 4 as 2, which is a change and calls the block again; that inner write
    // finds 2 already stored and stops. A listener that wrote a new value each time would recurse
    // without end.
    m.setFilterValue3(2.f);
    EXPECT_EQ(m.filterValue4(), 2.f);
}

TEST(GpuFilterWrapper, OutputSizeFitsAndOpacityHalvesAlphaAndTargetsAreDetached)
{
    const ImagePtr picture = solidImage(40, 20, 40, 80, 120, 200);
    auto model = std::dynamic_pointer_cast<GpuFilterWrapper>(record(3).createFilter());
    model->setFilterValue1(0.5f);
    struct Sink : GpuImageTarget {
        int frames = 0;
        QSize last;
        void newFrameReady(const ImagePtr& f) override { ++frames, last = QSize(f->pixelWidth(), f->pixelHeight()); }
    } sink;
    // The filter gets the address of a local object, so it must let go of it before the test
    // returns; one frame and an empty target list afterwards show that it does.
    model->filter()->addTarget(&sink);
    // The next processing runs at the size fitted to the input's proportions.
    const ImagePtr small = renderGpu(model, picture, QSizeF(10, 10));
    ASSERT_TRUE(small);
    // The 40 × 20 picture is scaled by the smaller of 10 / 40 and 10 / 20, which is 0.25, giving
    // 10 × 5. The model still reports the size it was asked for.
    EXPECT_EQ(QSize(small->pixelWidth(), small->pixelHeight()), QSize(10, 5));
    EXPECT_EQ(sink.frames, 1);
    EXPECT_TRUE(model->filter()->targets().empty());
    EXPECT_EQ(model->size(), QSizeF(10, 10));

    const ImagePtr full = renderGpu(model, picture);
    ASSERT_TRUE(full);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            const std::uint8_t* p = full->pixels()->row(y) + x * 4;
            // Premultiplied colour fades along with alpha: 200 becomes 100 and red 120 becomes 60.
            // Scaling alpha alone would leave red above it.
            ASSERT_EQ(p[3], 100);
            ASSERT_EQ(p[2], 60);
        }
    // The faded bitmap is a new one; the picture keeps its own bytes.
    EXPECT_NE(full->pixels(), picture->pixels());
    EXPECT_EQ(picture->pixels()->row(19)[39 * 4 + 3], 200);
    EXPECT_EQ(picture->pixels()->row(0)[2], 120);
}

TEST(GpuFilterWrapper, EmptyPicturesAndUnusableSizesAnswerNoPicture)
{
    auto model = std::dynamic_pointer_cast<GpuFilterWrapper>(record(5).createFilter());
    EXPECT_EQ(renderGpu(model, std::make_shared<Image>()), nullptr);
    const ImagePtr picture = solidImage(8, 8, 1, 2, 3, 255);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The sizes are infinite, not a number, below one pixel, and a million pixels on a side, which
    // would need about 4 TB at four bytes each. A usable picture is passed, so the null answer
    // comes from the size.
    for (QSizeF size : {QSizeF(inf, 10), QSizeF(nan, nan), QSizeF(0.2, 0.2), QSizeF(1e6, 1e6)}) {
        model->setOutputSize(size);
        GpuImagePicture source(picture);
        source.addTarget(model->filter());
        source.processImage();
        EXPECT_EQ(model->getFinalImage(), nullptr) << size.width();
    }
}

TEST(CoreImageFilterWrapper, PreviewPictureFullPictureAndMirroring)
{
    const ImagePtr picture = rowCodedImage(32, 16);
    // Each call makes a separate wrapper and gives it the picture both as original and as working
    // image, then its size and orientation. No output size is set, so the first case can see the
    // state before a preview exists.
    auto make = [&](int orientation) {
        auto w = std::dynamic_pointer_cast<CoreImageFilterWrapper>(record(4).createFilter());
        w->setOriginalImage(picture);
        w->setImage(picture);
        w->setImageSize(picture->size());
        w->setOrientation(orientation);
        return w;
    };
    // Before any output size the full picture is rendered.
    auto up = make(0);
    EXPECT_EQ(up->smallerImage(), nullptr);
    ImagePtr first = up->processImage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelWidth(), 32);
    // Same size, not mirrored: no copy.
    up->setOutputSize(QSizeF(32, 16));
    EXPECT_EQ(up->smallerImage(), picture);
    up->setOutputSize(QSizeF(16, 8));
    ASSERT_TRUE(up->smallerImage());
    EXPECT_EQ(up->smallerImage()->pixelWidth(), 16);
    // Orientation 5: a mirrored copy even at the same size; the final keeps the order given.
    auto down = make(5);
    down->setOutputSize(QSizeF(32, 16));
    ASSERT_TRUE(down->smallerImage());
    EXPECT_NE(down->smallerImage(), picture);
    // Mirroring is top to bottom: the preview's first row has the red of the picture's last row,
    // 255. The tolerance of 1 leaves room for rounding in the copy.
    const std::uint8_t* topOfPreview = down->smallerImage()->pixels()->row(0);
    const std::uint8_t* lastOfPicture = picture->pixels()->row(15);
    EXPECT_NEAR(topOfPreview[2], lastOfPicture[2], 1);
    const ImagePtr final = down->getFinalImage();
    ASSERT_TRUE(final);
    EXPECT_EQ(QSize(final->pixelWidth(), final->pixelHeight()), QSize(32, 16));
    // Auto-enhance keeps the row order: red still grows down the rows.
    for (int y = 1; y < 16; ++y)
        EXPECT_GE(final->pixels()->row(y)[2], final->pixels()->row(y - 1)[2]);
    EXPECT_LT(final->pixels()->row(0)[2], final->pixels()->row(15)[2]);
    // Unusable preview sizes answer no picture.
    down->setOutputSize(QSizeF(std::numeric_limits<double>::infinity(), 3));
    EXPECT_EQ(down->processImage(), nullptr);
    down->setOutputSize(QSizeF(0, 0));
    EXPECT_EQ(down->processImage(), nullptr);
}

TEST(CoreImageAutoEnhance, StretchesLevelsOnceMeasuredPerPicture)
{
    // A dull picture: values 100 … 150 only.
    auto px = PixelStorage::allocate(50, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 50; ++x) {
            std::uint8_t* p = px->row(y) + x * 4;
            // Each row runs from 100 to 149 in grey. With the three channels equal, lifting the
            // saturation changes almost nothing, so the test sees just the stretch.
            p[0] = p[1] = p[2] = std::uint8_t(100 + x), p[3] = 255;
        }
    const ImagePtr picture = Image::create(px);
    CoreImageAutoEnhanceFilter f;
    const auto out1 = f.processImage(picture, 0);
    const auto out2 = f.processImage(picture, 0);
    // Two renders of one picture measure it once; the levels are kept for the second, and its
    // bytes must equal those of the first.
    EXPECT_EQ(f.measuredCount(), 1);
    ASSERT_TRUE(out1 && out2);
    // Green of the first pixel, 100, must land near 0 and that of the last, 149, near 255. The
    // margins of 3 allow for rounding and for how the levels are found.
    EXPECT_LE(out1->pixels()->row(0)[1], 3);
    EXPECT_GE(out1->pixels()->row(0)[49 * 4 + 1], 252);
    EXPECT_EQ(std::memcmp(out1->bytes(), out2->bytes(), out1->pixels()->byteCount()), 0);
    // A transparent picture stays transparent.
    const ImagePtr clear = solidImage(4, 4, 0, 0, 0, 0);
    const auto out3 = f.processImage(clear, 0);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(out3->bytes()[i], 0);
}
