#pragma once
// The image-filter framework the effects run on. Its filters have the parameters of
// the usual GPU filter kinds, but render on the CPU (there is no GPU here): a picture
// source feeds a picture into its filters, each filter renders at its processing size
// and hands the result to its targets (a preview) and, when asked, keeps it for
// reading back.
#include "platform/graphics/Image.h"

#include <QPointF>
#include <QSizeF>

#include <memory>
#include <vector>

namespace inkora {

enum class GpuFilterKind {
    Passthrough,
    SolidColor,
    MonochromeTint,
    Sepia,
    Swirl,
    Toon,
    Vignette,
    GaussianBlurPosition,
    Sharpen,
    Posterize,
    Kuwahara,
    SobelEdgeDetection,
    Grayscale,
    Brightness,
    Contrast,
    Saturation,
    Gamma,
    Hue,
    Exposure,
    LuminanceThreshold,
    LookupBrisolde,
    LookupNovelune,
    LookupElegance,
    ColorInvert,
    RGB,
    Bulge,
    Pinch,
    SphereRefraction,
    Stretch,
    PixellatePosition,
    Emboss,
    PolkaDot,
    PerlinNoise,
    CannyEdgeDetection,
};

// Every parameter any kind reads; each kind reads its own. Centres and radii are in
// texture units (0 … 1 across the picture, y along the memory rows).
struct GpuFilterParameters {
    QPointF center{0.5, 0.5};
    double radius = 0.5;
    double angle = 1.0;           // swirl, radians
    double scale = 0.5;           // bulge, pinch
    double refractiveIndex = 0.71;
    double intensity = 1.0;       // sepia, tint, emboss
    double vignetteStart = 0.3;
    double vignetteEnd = 0.75;
    double vignetteColor[3] = {0, 0, 0};
    double threshold = 0.2;       // toon edge threshold, luminance threshold
    double quantizationLevels = 10;
    unsigned colorLevels = 10;    // posterize
    double edgeStrength = 1.0;    // sketch
    double fractionalWidthOfPixel = 0.05;
    double red = 1, green = 1, blue = 1;
    double brightness = 0;
    double blurSize = 1.0;        // texels between Gaussian taps
    double blurRadius = 1.0;      // circle of the positional blur
    double sharpness = 0;
    double contrast = 1;
    double saturation = 1;
    double exposure = 0;
    double hue = 90;              // degrees
    double color[4] = {0, 0, 0.5, 1};
    double dotScaling = 0.9;
    double gamma = 1;
    double perlinScale = 8;
    double cannyBlurRadius = 2, lowerThreshold = 0.1, upperThreshold = 0.4;

    // The framework's defaults of a kind.
    static GpuFilterParameters defaultsFor(GpuFilterKind kind);
};

// Something that shows a filter's output (the preview view).
class GpuImageTarget {
public:
    virtual ~GpuImageTarget() = default;
    virtual void newFrameReady(const platform::ImagePtr& frame) = 0;
};

class GpuImageFilter {
public:
    explicit GpuImageFilter(GpuFilterKind kind);
    virtual ~GpuImageFilter();
    static std::shared_ptr<GpuImageFilter> create(GpuFilterKind kind);

    GpuFilterKind kind() const { return m_kind; }
    GpuFilterParameters& parameters() { return m_parameters; }
    const GpuFilterParameters& parameters() const { return m_parameters; }
    // The positional blur and the two edge filters render in two passes.
    virtual bool isTwoPass() const;
    // A filter of the same kind and class with a snapshot of the parameters, no
    // targets, no forced size and nothing kept: a live preview renders such a copy on
    // a worker thread while the main thread goes on changing this filter.
    virtual std::shared_ptr<GpuImageFilter> clone() const;

    // The next processing runs at this size fitted to the input's aspect ratio
    // (whole pixels); an empty size means the input's own size.
    void forceProcessingAtSizeRespectingAspectRatio(const QSizeF& size);
    QSizeF forcedSize() const { return m_forcedSize; }
    // Keep the next output for imageFromCurrentFramebuffer().
    void useNextFrameForImageCapture() { m_capture = true; }

    // Renders the input's stored pixels (orientation ignored) and hands the result to
    // the targets. nullptr, and nothing handed on, for an empty input or a processing
    // size that is not finite, is below one pixel or above the size limit.
    platform::ImagePtr processImage(const platform::Image& input);
    // The kept output (orientation up), nullptr when none.
    platform::ImagePtr imageFromCurrentFramebuffer() const { return m_captured; }

    void addTarget(GpuImageTarget* target);
    void removeTarget(GpuImageTarget* target);
    void removeAllTargets() { m_targets.clear(); }
    const std::vector<GpuImageTarget*>& targets() const { return m_targets; }

    // The largest processing side accepted: the working size limit of the device, or
    // the input's own side when that is larger.
    static int processingSizeLimit(const platform::Image& input);
    // The processing size for an input size and a forced size (empty: the input's).
    static QSize processingSize(const QSize& input, const QSizeF& forced, bool* ok);

protected:
    GpuImageFilter(const GpuImageFilter&) = default;
    // Clears what a copy must not share: targets, forced size, capture.
    void resetCopy();
    // Renders `in` into `out` (same size); the base runs the kind's kernel.
    virtual void render(const platform::PixelStorage& in, platform::PixelStorage& out) const;
    // True for a filter whose output is its input unchanged: the output then shares
    // the input's pixels (at the input's size) instead of copying them.
    virtual bool sharesInputPixels() const { return false; }

private:
    GpuFilterKind m_kind;
    GpuFilterParameters m_parameters;
    QSizeF m_forcedSize;
    bool m_capture = false;
    platform::ImagePtr m_captured;
    std::vector<GpuImageTarget*> m_targets;
};

using GpuImageFilterPtr = std::shared_ptr<GpuImageFilter>;

// A pass-through filter with an opacity that is applied where its output is shown or
// read back, not by the filter.
class FakeOpacityFilter : public GpuImageFilter {
public:
    FakeOpacityFilter() : GpuImageFilter(GpuFilterKind::Passthrough) {}
    std::shared_ptr<GpuImageFilter> clone() const override;
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }

protected:
    // Its frame is only read, faded into a new bitmap where it is shown or read back.
    bool sharesInputPixels() const override { return true; }

private:
    double m_opacity = 1.0;
};

// Sobel's two-pass layout with an inverted Prewitt second pass: flat areas white,
// edges dark, opaque output.
class PrewittEdgeDetectionInvertedFilter : public GpuImageFilter {
public:
    PrewittEdgeDetectionInvertedFilter() : GpuImageFilter(GpuFilterKind::SobelEdgeDetection) {}
    std::shared_ptr<GpuImageFilter> clone() const override;
    double edgeStrength() const { return parameters().edgeStrength; }
    void setEdgeStrength(double strength) { parameters().edgeStrength = strength; }

protected:
    void render(const platform::PixelStorage& in, platform::PixelStorage& out) const override;
};

// The picture source: feeds one picture into its filters.
class GpuImagePicture {
public:
    // `smoothlyScaleOutput` is accepted for the framework's sake; scaling is always
    // smooth here.
    explicit GpuImagePicture(platform::ConstImagePtr image, bool smoothlyScaleOutput = false);
    void addTarget(const GpuImageFilterPtr& filter);
    void removeAllTargets() { m_filters.clear(); }
    const std::vector<GpuImageFilterPtr>& targets() const { return m_filters; }
    // Runs every filter on the picture.
    void processImage();
    const platform::ConstImagePtr& image() const { return m_image; }

private:
    platform::ConstImagePtr m_image;
    std::vector<GpuImageFilterPtr> m_filters;
};

} // namespace inkora
