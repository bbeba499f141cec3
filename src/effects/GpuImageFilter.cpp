/*
 * Runs a picture through filters on the CPU and delivers the results.
 * GpuImagePicture::processImage() calls processImage() on its filters, which settles the size,
 * scales the input if needed, renders through EffectKernels and passes the frame to the targets.
 * Parameters, forced size and capture flag are plain members read during that call without a lock,
 * so they must be set beforehand, and work on another thread needs a clone().
 */
#include "effects/GpuImageFilter.h"

#include "effects/EffectKernels.h"
#include "base/DeviceHardware.h"

#include <algorithm>
#include <cmath>

namespace inkora {

using platform::Image;
using platform::ImagePtr;
using platform::PixelStorage;

// Starts from the struct's initial values and overrides them for the kinds listed. A kind without
// a case takes them as they are, such as Hue with its 90 degrees.
GpuFilterParameters GpuFilterParameters::defaultsFor(GpuFilterKind kind)
{
    GpuFilterParameters p;
    switch (kind) {
    case GpuFilterKind::Swirl: p.radius = 0.5; p.angle = 1.0; break;
    case GpuFilterKind::Bulge: p.radius = 0.25; p.scale = 0.5; break;
    case GpuFilterKind::Pinch: p.radius = 1.0; p.scale = 0.5; break;
    case GpuFilterKind::SphereRefraction: p.radius = 0.25; p.refractiveIndex = 0.71; break;
    case GpuFilterKind::PixellatePosition: p.radius = 0.25; p.fractionalWidthOfPixel = 0.05; break;
    case GpuFilterKind::Toon: p.threshold = 0.2; p.quantizationLevels = 10; break;
    case GpuFilterKind::LuminanceThreshold: p.threshold = 0.5; break;
    case GpuFilterKind::MonochromeTint:
        p.intensity = 1.0;
        p.color[0] = 0.6, p.color[1] = 0.45, p.color[2] = 0.3, p.color[3] = 1.0;
        break;
    case GpuFilterKind::SolidColor: p.color[0] = 0, p.color[1] = 0, p.color[2] = 0.5, p.color[3] = 1.0; break;
    default: break;
    }
    return p;
}

GpuImageFilter::GpuImageFilter(GpuFilterKind kind) : m_kind(kind), m_parameters(GpuFilterParameters::defaultsFor(kind)) {}
GpuImageFilter::~GpuImageFilter() = default;

std::shared_ptr<GpuImageFilter> GpuImageFilter::create(GpuFilterKind kind)
{
    return std::make_shared<GpuImageFilter>(kind);
}

// The copied target list holds bare pointers, so without this a clone would also deliver its
// frames to the original's preview.
void GpuImageFilter::resetCopy()
{
    m_forcedSize = QSizeF(0, 0); // the input's own size
    m_capture = false;
    m_captured.reset();
    m_targets.clear();
}

std::shared_ptr<GpuImageFilter> GpuImageFilter::clone() const
{
    // The copy constructor is protected and out of reach of make_shared, hence the plain new.
    std::shared_ptr<GpuImageFilter> copy(new GpuImageFilter(*this));
    copy->resetCopy();
    return copy;
}

// The base version would build a plain GpuImageFilter and lose both the opacity and the pixel
// sharing.
std::shared_ptr<GpuImageFilter> FakeOpacityFilter::clone() const
{
    std::shared_ptr<FakeOpacityFilter> copy(new FakeOpacityFilter(*this));
    copy->resetCopy();
    return copy;
}

// A plain base copy would report the same kind but render with that kind's kernel instead of the
// inverted Prewitt one.
std::shared_ptr<GpuImageFilter> PrewittEdgeDetectionInvertedFilter::clone() const
{
    std::shared_ptr<PrewittEdgeDetectionInvertedFilter> copy(new PrewittEdgeDetectionInvertedFilter(*this));
    copy->resetCopy();
    return copy;
}

bool GpuImageFilter::isTwoPass() const
{
    return m_kind == GpuFilterKind::GaussianBlurPosition || m_kind == GpuFilterKind::SobelEdgeDetection ||
           m_kind == GpuFilterKind::CannyEdgeDetection;
}

void GpuImageFilter::forceProcessingAtSizeRespectingAspectRatio(const QSizeF& size)
{
    m_forcedSize = size;
}

// Null and repeated targets are ignored, so a target gets a frame once per run. The pointer is not
// owned, so a target must be removed before it is destroyed.
void GpuImageFilter::addTarget(GpuImageTarget* target)
{
    if (target && std::find(m_targets.begin(), m_targets.end(), target) == m_targets.end())
        m_targets.push_back(target);
}

void GpuImageFilter::removeTarget(GpuImageTarget* target)
{
    m_targets.erase(std::remove(m_targets.begin(), m_targets.end(), target), m_targets.end());
}

int GpuImageFilter::processingSizeLimit(const Image& input)
{
    return std::max({DeviceHardware::maxSuggestedImageSize(), input.pixelWidth(), input.pixelHeight()});
}

QSize GpuImageFilter::processingSize(const QSize& input, const QSizeF& forced, bool* ok)
{
    *ok = false;
    if (input.width() < 1 || input.height() < 1)
        return {};
    if (forced.isNull() || (forced.width() == 0 && forced.height() == 0)) {
        *ok = true;
        return input;
    }
    const double fw = forced.width(), fh = forced.height();
    if (!std::isfinite(fw) || !std::isfinite(fh) || !(fw >= 1) || !(fh >= 1))
        return {};
    // The largest rectangle of the input's proportions inside the forced size.
    const double k = std::min(fw / input.width(), fh / input.height());
    // An input of 4000 by 3000 forced into 1024 by 1024 gives k = 0.256 and a size of 1024 by 768.
    // A very long input can round to nothing: 3000 by 2 into 100 by 100 gives a height of 0 and is
    // refused.
    const double w = std::round(input.width() * k), h = std::round(input.height() * k);
    if (!(w >= 1) || !(h >= 1) || w > 2147483646.0 || h > 2147483646.0)
        return {};
    *ok = true;
    return QSize(int(w), int(h));
}

ImagePtr GpuImageFilter::processImage(const Image& input)
{
    const bool capture = m_capture;
    // A capture request covers one run and is used up even if that run fails below. The picture
    // kept earlier is dropped too, so a failure cannot be mistaken for an older result.
    m_capture = false;
    m_captured.reset();
    if (input.isNull() || input.pixelWidth() < 1 || input.pixelHeight() < 1)
        return nullptr;
    bool ok = false;
    const QSize size = processingSize(QSize(input.pixelWidth(), input.pixelHeight()), m_forcedSize, &ok);
    const int limit = processingSizeLimit(input);
    if (!ok || size.width() > limit || size.height() > limit)
        return nullptr;

    // The input at the processing size (its own pixels when the sizes agree).
    std::shared_ptr<PixelStorage> source = input.pixels();
    // Declared outside the if block because source is built on its buffer, which must last until
    // rendering ends.
    QImage scaled;
    if (size != QSize(input.pixelWidth(), input.pixelHeight())) {
        scaled = input.pixels()->constQImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        source = PixelStorage::wrap(scaled.bits(), scaled.width(), scaled.height(), int(scaled.bytesPerLine()));
    }
    // A scaled source is not shared as output, because its buffer belongs to the local image and
    // goes away with this call.
    const bool shared = sharesInputPixels() && source == input.pixels();
    std::shared_ptr<PixelStorage> out = shared ? source : EffectKernels::allocateOutput(size.width(), size.height());
    if (!source || !out)
        return nullptr;
    if (!shared)
        render(*source, *out);
    ImagePtr result = Image::create(out, 1.0);
    if (capture)
        m_captured = result;
    // Walks a copy of the list, so newFrameReady() can add or remove targets without invalidating
    // the loop.
    for (GpuImageTarget* t : std::vector<GpuImageTarget*>(m_targets))
        t->newFrameReady(result);
    return result;
}

void GpuImageFilter::render(const PixelStorage& in, PixelStorage& out) const
{
    EffectKernels::render(m_kind, m_parameters, in, out);
}

void PrewittEdgeDetectionInvertedFilter::render(const PixelStorage& in, PixelStorage& out) const
{
    EffectKernels::prewittInverted(in, out, parameters().edgeStrength);
}

GpuImagePicture::GpuImagePicture(platform::ConstImagePtr image, bool) : m_image(std::move(image)) {}

void GpuImagePicture::addTarget(const GpuImageFilterPtr& filter)
{
    if (filter && std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end())
        m_filters.push_back(filter);
}

void GpuImagePicture::processImage()
{
    if (!m_image)
        return;
    // The copied list shares ownership, so a filter removed from the source during the loop stays
    // alive until the loop ends. The returned pictures are dropped here; results are reached
    // through the targets or a capture request.
    for (const GpuImageFilterPtr& f : std::vector<GpuImageFilterPtr>(m_filters))
        f->processImage(*m_image);
}

} // namespace inkora
