/*
 * Holds the fixed table of effects and turns a chosen record into a live filter. Each record pairs
 * a caption and picture number with a wrapper kind, a filter class and up to three slider ranges.
 * The strip shows a subset of the table, and the position lookup repeats that subset's arithmetic,
 * so the table's order and length bind all three together.
 */
#include "effects/ImageFilterInfo.h"

#include "effects/CoreImageFilterWrapper.h"
#include "effects/GpuFilterWrapper.h"

namespace inkora {

namespace {

using K = GpuFilterKind;

// Ranges left out stay 0 to 0, which hasSlider reads as no slider.
ImageFilterInfo gpu(qint64 image, const char* caption, K kind, bool colors = false, float min1 = 0, float max1 = 0,
                    float min2 = 0, float max2 = 0, float min3 = 0, float max3 = 0)
{
    return {image, caption, FilterWrapperClass::GpuFilterWrapper, {FilterClass::Stock, kind}, colors, min1, max1,
            min2, max2, min3, max3};
}

// Passthrough only fills the stock slot here: createFilter looks at the own class first and reads
// the stock kind for Stock alone.
ImageFilterInfo own(qint64 image, const char* caption, FilterWrapperClass wrapper, FilterClass::Own cls,
                    float min1 = 0, float max1 = 0)
{
    return {image, caption, wrapper, {cls, K::Passthrough}, false, min1, max1, 0, 0, 0, 0};
}

} // namespace

bool ImageFilterInfo::hasSlider(int n) const
{
    // One non-zero end is enough, so a range starting at 0 still counts. Toon, with 0 to 1 and 1
    // to 20, has sliders 1 and 2 but not 3.
    switch (n) {
    case 1: return minValue1 != 0 || maxValue1 != 0;
    case 2: return minValue2 != 0 || maxValue2 != 0;
    case 3: return minValue3 != 0 || maxValue3 != 0;
    default: return false;
    }
}

std::vector<ImageFilterInfo> ImageFilterInfo::allFilters()
{
    constexpr auto G = FilterWrapperClass::GpuFilterWrapper;
    constexpr auto C = FilterWrapperClass::CoreImageFilterWrapper;
    // Order matters: the colour record must stay at index 1, and the last index, 33, is the upper
    // bound in stripPosition. Adding, removing or moving a record means checking both.
    return {
        gpu(118, "Original", K::Passthrough),
        gpu(123, "Color", K::SolidColor, true),
        gpu(147, "Filter_Tint", K::MonochromeTint, true, 0, 4),
        own(135, "Filter_Opacity", G, FilterClass::FakeOpacityFilter, 0, 1),
        own(118, "Filter_AutoEnhance", C, FilterClass::CoreImageAutoEnhanceFilter),
        gpu(141, "Filter_Sepia", K::Sepia, false, 0, 1),
        gpu(146, "Filter_Swirl", K::Swirl, false, 0, 2),
        gpu(148, "Filter_Toon", K::Toon, false, 0, 1, 1, 20),
        gpu(149, "Filter_Vignette", K::Vignette, true, 0.33f, 0.75f, 0, 1),
        gpu(120, "Filter_Blur", K::GaussianBlurPosition, false, 0, 10, 0, 1),
        gpu(142, "Filter_Sharpen", K::Sharpen, false, -4, 4),
        gpu(138, "Filter_Posterize", K::Posterize, false, 1, 20),
        gpu(134, "Filter_Oil", K::Kuwahara),
        gpu(125, "Filter_Edges", K::SobelEdgeDetection),
        own(143, "Filter_Sketch", G, FilterClass::PrewittEdgeDetectionInvertedFilter, 0.1f, 2),
        gpu(131, "Filter_Gray", K::Grayscale),
        gpu(121, "Filter_Brightness", K::Brightness, false, -1, 1),
        gpu(124, "Filter_Contrast", K::Contrast, false, 0, 4),
        gpu(140, "Filter_Saturation", K::Saturation, false, 0, 2),
        gpu(130, "Filter_Gamma", K::Gamma, false, 0, 3),
        gpu(132, "Filter_Hue", K::Hue, false, 0, 360),
        gpu(127, "Filter_Exposure", K::Exposure, false, -10, 10),
        gpu(119, "Filter_BlackAndWhite", K::LuminanceThreshold, false, 0, 1),
        gpu(117, "Filter_Brisolde", K::LookupBrisolde),
        gpu(129, "Filter_Novelune", K::LookupNovelune),
        gpu(126, "Filter_Elegance", K::LookupElegance),
        gpu(133, "Filter_Invert", K::ColorInvert),
        gpu(139, "Filter_RGB", K::RGB, false, 0, 5, 0, 5, 0, 5),
        gpu(122, "Filter_Bulge", K::Bulge, false, 0, 2, -2, 2),
        gpu(144, "Filter_Sphere", K::SphereRefraction, false, 0, 1, 0, 1),
        gpu(145, "Filter_Stretch", K::Stretch),
        gpu(136, "Filter_Pixelate", K::PixellatePosition, false, 0, 0.25f, 0, 1),
        gpu(128, "Filter_Emboss", K::Emboss, false, 0, 4),
        gpu(137, "Filter_PolkaDot", K::PolkaDot, false, 0.1f, 1.5f),
    };
}

std::vector<ImageFilterInfo> ImageFilterInfo::filtersForStrip(bool colorFilter)
{
    const std::vector<ImageFilterInfo> all = allFilters();
    // The colour strip is this single record; the other strip is all the rest in table order, 33
    // of 34.
    if (colorFilter)
        return {all[1]};
    std::vector<ImageFilterInfo> out;
    out.reserve(all.size() - 1);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (i != 1)
            out.push_back(all[i]);
    return out;
}

// Maps a table index to its place in the strip without the colour record. Records after the gap
// move down by one: 2 becomes 1 and 33 becomes 32. Record 1 and numbers outside the table give -1.
int ImageFilterInfo::stripPosition(int recordNumber)
{
    if (recordNumber == 0)
        return 0;
    if (recordNumber >= 2 && recordNumber <= 33)
        return recordNumber - 1;
    return -1;
}

ImageFilterPtr ImageFilterInfo::createFilter() const
{
    // The wrapper is chosen first, then the filter inside it, and a pair that doesn't match, such
    // as the auto-enhance class under the GPU wrapper, gives null. Callers must therefore be ready
    // for a null result.
    switch (filterWrapperClass) {
    case FilterWrapperClass::GpuFilterWrapper: {
        GpuImageFilterPtr filter;
        switch (filterClass.own) {
        case FilterClass::Stock: filter = GpuImageFilter::create(filterClass.stock); break;
        case FilterClass::FakeOpacityFilter: filter = std::make_shared<FakeOpacityFilter>(); break;
        case FilterClass::PrewittEdgeDetectionInvertedFilter:
            filter = std::make_shared<PrewittEdgeDetectionInvertedFilter>();
            break;
        default: return nullptr;
        }
        // Reached only by the three cases above that assign a filter.
        return GpuFilterWrapper::create(filter);
    }
    case FilterWrapperClass::CoreImageFilterWrapper:
        if (filterClass.own != FilterClass::CoreImageAutoEnhanceFilter)
            return nullptr;
        return CoreImageFilterWrapper::create(std::make_shared<CoreImageAutoEnhanceFilter>());
    case FilterWrapperClass::None: break;
    }
    return nullptr;
}

} // namespace inkora
