#pragma once
// ImageFilterInfo: one record of the fixed table of 34 effects — thumbnail, caption
// key, model and filter classes, colour strip flag and the ranges of up to three
// sliders. Records are plain values, built in memory whenever a strip is made.
#include "effects/GpuImageFilter.h"
#include "effects/ImageFilter.h"

#include <QtGlobal>

#include <vector>

namespace inkora {

enum class FilterWrapperClass { None, GpuFilterWrapper, CoreImageFilterWrapper };

// The filter a record creates: one of the framework's stock kinds or one of the
// program's own filters.
struct FilterClass {
    enum Own { None, Stock, FakeOpacityFilter, PrewittEdgeDetectionInvertedFilter, CoreImageAutoEnhanceFilter };
    Own own = None;
    GpuFilterKind stock = GpuFilterKind::Passthrough;
    bool operator==(const FilterClass& o) const { return own == o.own && (own != Stock || stock == o.stock); }
};

struct ImageFilterInfo {
    qint64 imageName = 0;
    const char* caption = nullptr;
    FilterWrapperClass filterWrapperClass = FilterWrapperClass::None;
    FilterClass filterClass;
    bool useColors = false;
    float minValue1 = 0, maxValue1 = 0;
    float minValue2 = 0, maxValue2 = 0;
    float minValue3 = 0, maxValue3 = 0;

    // Slider n (1 … 3) exists when its minimum or maximum is not 0.
    bool hasSlider(int n) const;
    // The filter of filterClass handed to a new model of filterWrapperClass, which
    // assigns the effect's start values; nullptr for the empty record.
    ImageFilterPtr createFilter() const;

    // The 34 records in their fixed order.
    static std::vector<ImageFilterInfo> allFilters();
    // The records a strip offers: only "Color" in colour-filter mode, else every
    // record but "Color" (33), in table order.
    static std::vector<ImageFilterInfo> filtersForStrip(bool colorFilter);
    // A record's position in the full-mode strip (record 1 has none: −1).
    static int stripPosition(int recordNumber);
};

} // namespace inkora
