/*
 * Carries an effect's editable values between the model and the parameters of one filter.
 * Construction reads the filter's parameters into the model and records the result as fallbacks;
 * afterwards onChanged() writes the model back. Both directions test the filter's class first and
 * its kind second, so the two switches must agree on which value slot means what. For a final
 * picture setOutputSize() comes first, then the filter has to be run on a picture, and
 * getFinalImage() comes last, since nothing here renders.
 */
#include "effects/GpuFilterWrapper.h"

#include "base/ColorValues.h"
#include "effects/EffectKernels.h"
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>

#include <cmath>
#include <future>

namespace inkora {

using platform::Color;
using platform::Dispatch;

namespace {

// Red, green and blue of the model's colour; a missing colour reads as black.
void components(const ColorPtr& color, double out[3])
{
    if (!color) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = ColorValues::red(*color);
    out[1] = ColorValues::green(*color);
    out[2] = ColorValues::blue(*color);
}

// Keeps NaN and infinities out of the filter. A finite value passes unchanged, however large it
// is.
double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

} // namespace

// Blocks the calling thread until fn has run, so a caller on another thread must not hold anything
// the main thread is waiting for, or neither goes on. An empty fn returns at once.
void GpuFilterWrapper::runOnMainAndWait(const std::function<void()>& fn)
{
    if (!fn)
        return;
    // Queuing from the main thread and then waiting would block the very thread that has to run
    // the call, so fn runs in place. Without an application object it also runs in place, on
    // whichever thread the caller is.
    if (!QCoreApplication::instance() || Dispatch::isMainThread()) {
        fn();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // The lambda can capture fn and done by reference because this function does not return before
    // set_value() has been called.
    Dispatch::main([&] {
        fn();
        done.set_value();
    });
    finished.wait();
}

GpuFilterWrapper::GpuFilterWrapper(GpuImageFilterPtr filter) : m_filter(std::move(filter))
{
    runOnMainAndWait([this] { assignDefaults(); });
    // Set only after the defaults are stored. While it is false onChanged() returns at once, so a
    // change notice during the assignment cannot write a half-filled model into the filter.
    m_inited = true;
}

void GpuFilterWrapper::assignDefaults()
{
    if (!m_filter)
        return;
    // A reference to the live parameters, not a copy. They keep their values while the model is
    // being filled because pushes are held back until m_inited is set.
    const GpuFilterParameters& d = m_filter->parameters();
    // The default's alpha is kept in the model, though a later push of a tint or solid colour
    // writes 1.0 as alpha.
    auto colour = [this](const double c[4]) {
        setColor(std::make_shared<const Color>(Color::rgb(c[0], c[1], c[2], c[3])));
    };
    // The class is tested before the kind because these two filters report the kinds Passthrough
    // and SobelEdgeDetection, which have no case in the switch. Without the casts their single
    // value would never reach the model.
    if (auto* opacity = dynamic_cast<FakeOpacityFilter*>(m_filter.get())) {
        setFilterValue1(float(opacity->opacity()));
    } else if (auto* prewitt = dynamic_cast<PrewittEdgeDetectionInvertedFilter*>(m_filter.get())) {
        setFilterValue1(float(prewitt->edgeStrength()));
    } else {
        switch (m_filter->kind()) {
        case GpuFilterKind::Swirl:
            setCenterPercent(d.center);
            setFilterValue1(float(d.radius));
            // A fixed start angle is used here instead of d.angle, which is 1.0 for a new swirl
            // filter.
            setAngle(0.33f);
            break;
        case GpuFilterKind::Bulge:
        case GpuFilterKind::Pinch:
            setCenterPercent(d.center);
            setFilterValue1(float(d.radius));
            setFilterValue2(float(d.scale));
            break;
        case GpuFilterKind::SphereRefraction:
            setCenterPercent(d.center);
            setFilterValue1(float(d.radius));
            setFilterValue2(float(d.refractiveIndex));
            break;
        case GpuFilterKind::Sepia: setFilterValue1(float(d.intensity)); break;
        case GpuFilterKind::Vignette: {
            setCenterPercent(d.center);
            // The end goes to the first slot and the start to the second, the same crossing as in
            // onChangedInternal(). With the struct's initial values that is 0.75 and 0.3.
            setFilterValue1(float(d.vignetteEnd));
            setFilterValue2(float(d.vignetteStart));
            const double c[4] = {d.vignetteColor[0], d.vignetteColor[1], d.vignetteColor[2], 1.0};
            colour(c);
            break;
        }
        case GpuFilterKind::Toon:
            setFilterValue1(float(d.threshold));
            setFilterValue2(float(d.quantizationLevels));
            break;
        case GpuFilterKind::Posterize: setFilterValue1(float(d.colorLevels)); break;
        case GpuFilterKind::PixellatePosition:
            setFilterValue1(float(d.fractionalWidthOfPixel));
            setFilterValue2(float(d.radius));
            setCenterPercent(d.center);
            break;
        case GpuFilterKind::RGB:
            setFilterValue1(float(d.red));
            setFilterValue2(float(d.green));
            setFilterValue3(float(d.blue));
            break;
        case GpuFilterKind::Emboss: setFilterValue1(float(d.intensity)); break;
        case GpuFilterKind::Stretch: setCenterPercent(d.center); break;
        // The 0.4 stays in, as the push copies the value back without subtracting it. A brightness
        // of 0 thus becomes 0.4 in the filter at the first push, and in the same way a contrast of
        // 1 becomes 1.4.
        case GpuFilterKind::Brightness: setFilterValue1(float(d.brightness + 0.4)); break;
        case GpuFilterKind::GaussianBlurPosition:
            setFilterValue1(float(d.blurSize));
            setFilterValue2(float(d.blurRadius));
            setCenterPercent(d.center);
            break;
        case GpuFilterKind::Sharpen: setFilterValue1(float(d.sharpness)); break;
        case GpuFilterKind::Contrast: setFilterValue1(float(d.contrast + 0.4)); break;
        case GpuFilterKind::Saturation: setFilterValue1(float(d.saturation + 0.4)); break;
        case GpuFilterKind::Exposure: setFilterValue1(float(d.exposure + 0.4)); break;
        // An initial hue of 90 degrees gives 180 in the model, and the push sends that 180 to the
        // filter.
        case GpuFilterKind::Hue: setFilterValue1(float(d.hue + 90)); break;
        case GpuFilterKind::LuminanceThreshold: setFilterValue1(float(d.threshold + 0.4)); break;
        case GpuFilterKind::SolidColor: colour(d.color); break;
        case GpuFilterKind::MonochromeTint:
            setFilterValue1(float(d.intensity));
            colour(d.color);
            break;
        case GpuFilterKind::PolkaDot: setFilterValue1(float(d.dotScaling)); break;
        case GpuFilterKind::Gamma: setFilterValue1(float(d.gamma + 0.4)); break;
        case GpuFilterKind::PerlinNoise: setFilterValue1(float(d.perlinScale)); break;
        case GpuFilterKind::CannyEdgeDetection:
            setFilterValue1(float(d.cannyBlurRadius));
            setFilterValue2(float(d.lowerThreshold));
            setFilterValue3(float(d.upperThreshold));
            break;
        default: break; // no start values
        }
    }
    // What a non-finite value later falls back to.
    m_start[0] = filterValue1(), m_start[1] = filterValue2(), m_start[2] = filterValue3();
    m_start[3] = filterValue4(), m_start[4] = filterValue5();
    // Centre and angle are read back from the model like the values above, so the fallback is what
    // the switch set: a swirl falls back to 0.33, not to the framework's 1.0.
    m_startCentre = centerPercent();
    m_startAngle = angle();
    onChanged(); // nothing yet: not inited
}

// The index runs from 0 to 4 for filterValue1 to filterValue5 and is not checked. If a contrast
// that started at 1.4 becomes NaN, index 0 gives about 1.4 again.
double GpuFilterWrapper::value(int index) const
{
    const float v[5] = {filterValue1(), filterValue2(), filterValue3(), filterValue4(), filterValue5()};
    return finiteOr(v[index], m_start[index]);
}

// Each coordinate falls back on its own, so a centre with a NaN x keeps its finite y.
QPointF GpuFilterWrapper::centre() const
{
    const QPointF c = centerPercent();
    return QPointF(finiteOr(c.x(), m_startCentre.x()), finiteOr(c.y(), m_startCentre.y()));
}

void GpuFilterWrapper::onChanged()
{
    if (!m_inited)
        return;
    runOnMainAndWait([this] { onChangedInternal(); });
}

// Overwrites only the parameters the current kind uses and starts no rendering; the new values
// take effect the next time the filter processes a picture.
void GpuFilterWrapper::onChangedInternal()
{
    if (!m_filter)
        return;
    GpuFilterParameters& p = m_filter->parameters();
    if (auto* opacity = dynamic_cast<FakeOpacityFilter*>(m_filter.get())) {
        opacity->setOpacity(value(0));
        return;
    }
    if (auto* prewitt = dynamic_cast<PrewittEdgeDetectionInvertedFilter*>(m_filter.get())) {
        prewitt->setEdgeStrength(value(0));
        return;
    }
    double rgb[3];
    switch (m_filter->kind()) {
    case GpuFilterKind::Swirl:
        p.center = centre();
        p.radius = value(0);
        // The sign is flipped only on the way to the filter: 0.33 in the model is stored as -0.33.
        p.angle = -finiteOr(angle(), m_startAngle);
        break;
    case GpuFilterKind::Bulge:
    case GpuFilterKind::Pinch:
        p.center = centre();
        p.radius = value(0);
        p.scale = value(1);
        break;
    case GpuFilterKind::SphereRefraction:
        p.center = centre();
        p.radius = value(0);
        p.refractiveIndex = value(1);
        break;
    case GpuFilterKind::Sepia: p.intensity = value(0); break;
    case GpuFilterKind::Vignette:
        p.center = centre();
        p.vignetteStart = value(1);
        p.vignetteEnd = value(0);
        components(color(), rgb);
        std::copy_n(rgb, 3, p.vignetteColor);
        break;
    case GpuFilterKind::Toon:
        p.threshold = value(0);
        p.quantizationLevels = value(1);
        break;
    case GpuFilterKind::Posterize: {
        // Truncated toward zero to an unsigned integer (7.9 → 7); below 0 gives 0.
        const double v = value(0);
        // The cap is needed because converting a double beyond the unsigned range is undefined in
        // C++; 1e12 becomes 4294967295.
        p.colorLevels = v >= 1 ? unsigned(std::min(v, 4294967295.0)) : 0u;
        break;
    }
    case GpuFilterKind::PixellatePosition:
        p.fractionalWidthOfPixel = value(0);
        p.radius = value(1);
        p.center = centre();
        break;
    case GpuFilterKind::RGB:
        p.red = value(0);
        p.green = value(1);
        p.blue = value(2);
        break;
    case GpuFilterKind::Emboss: p.intensity = value(0); break;
    case GpuFilterKind::Stretch: p.center = centre(); break;
    case GpuFilterKind::Brightness: p.brightness = value(0); break;
    case GpuFilterKind::GaussianBlurPosition:
        p.blurSize = value(0);
        p.blurRadius = value(1);
        p.center = centre();
        break;
    case GpuFilterKind::Sharpen: p.sharpness = value(0); break;
    case GpuFilterKind::Contrast: p.contrast = value(0); break;
    case GpuFilterKind::Saturation: p.saturation = value(0); break;
    case GpuFilterKind::Exposure: p.exposure = value(0); break;
    case GpuFilterKind::Hue: p.hue = value(0); break;
    case GpuFilterKind::LuminanceThreshold: p.threshold = value(0); break;
    case GpuFilterKind::SolidColor:
        components(color(), rgb);
        // Alpha is pinned to 1.0, so the alpha of the model's colour does not affect the fill.
        p.color[0] = rgb[0], p.color[1] = rgb[1], p.color[2] = rgb[2], p.color[3] = 1.0;
        break;
    case GpuFilterKind::MonochromeTint:
        p.intensity = value(0);
        components(color(), rgb);
        p.color[0] = rgb[0], p.color[1] = rgb[1], p.color[2] = rgb[2], p.color[3] = 1.0;
        break;
    case GpuFilterKind::PolkaDot: p.dotScaling = value(0); break;
    case GpuFilterKind::Gamma: p.gamma = value(0); break;
    case GpuFilterKind::PerlinNoise: p.perlinScale = value(0); break;
    case GpuFilterKind::CannyEdgeDetection:
        p.cannyBlurRadius = value(0);
        p.lowerThreshold = value(1);
        p.upperThreshold = value(2);
        break;
    default: break; // a kind without parameters renders with its own defaults
    }
}

// Prepares the filter for one rendering at the given size without running it. The capture request
// has to precede that run, which uses it up and keeps the picture getFinalImage() reads.
void GpuFilterWrapper::setOutputSize(const QSizeF& size)
{
    if (m_filter) {
        m_filter->useNextFrameForImageCapture();
        m_filter->forceProcessingAtSizeRespectingAspectRatio(size);
    }
    onChanged();
    m_size = size;
}

// Reads the picture kept by the filter's latest run, or gives nullptr when that run kept none.
// Reading does not clear it.
platform::ImagePtr GpuFilterWrapper::getFinalImage()
{
    if (!m_filter)
        return nullptr;
    platform::ImagePtr picture = m_filter->imageFromCurrentFramebuffer();
    if (picture) {
        if (auto* opacity = dynamic_cast<FakeOpacityFilter*>(m_filter.get())) {
            // Drawn with the copy blend mode at the filter's opacity into a new bitmap.
            platform::ImagePtr faded;
            if (picture->pixels()) {
                const platform::PixelStorage& from = *picture->pixels();
                // A new bitmap is needed because this filter's output can share the input's
                // pixels, and fading them in place would change the source picture. If there are
                // no pixels or the allocation fails, faded stays null and the caller gets nullptr,
                // not an unfaded picture.
                if (auto to = EffectKernels::allocateOutput(from.width(), from.height())) {
                    EffectKernels::multiplyAlpha(from, *to, opacity->opacity());
                    faded = platform::Image::create(to, picture->scale(), picture->orientation());
                }
            }
            picture = faded;
        }
    }
    // Previews are detached even when no picture was kept, so a filter that is to go on feeding a
    // preview needs its target added again.
    m_filter->removeAllTargets();
    return picture;
}

} // namespace inkora
