/*
 * Renders one whole-picture effect at two sizes, a preview and the final picture, through the same
 * render(). setOutputSize reads the image, its size, the orientation and the original when it is
 * called, so these are set first. processImage then uses what it left behind.
 */
#include "effects/CoreImageFilterWrapper.h"

#include "effects/GpuImageFilter.h"
#include "ui/Helpers.h"

#include <cmath>

namespace inkora {

CoreImageFilterWrapper::CoreImageFilterWrapper(CoreImageFilterPtr filter) : m_filter(std::move(filter)) {}

void CoreImageFilterWrapper::setOutputSize(const QSizeF& size)
{
    m_sizeRefused = false;
    if (size == m_imageSize && m_orientation != 5) {
        m_smallerImage = m_image;
        return;
    }
    // Without an original the limit is 0, so each size that reaches this test is refused.
    const double limit = m_originalImage ? GpuImageFilter::processingSizeLimit(*m_originalImage) : 0;
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || !(size.width() >= 1) ||
        !(size.height() >= 1) || size.width() > limit || size.height() > limit) {
        m_smallerImage.reset();
        // An empty m_smallerImage alone would make processImage fall back to the full picture; the
        // flag makes it answer null instead.
        m_sizeRefused = true;
        return;
    }
    m_smallerImage = Helpers::resizeImage(m_originalImage, size, 0, std::nullopt, m_orientation == 5);
}

platform::ImagePtr CoreImageFilterWrapper::render(const platform::ConstImagePtr& picture)
{
    if (!picture || picture->isNull() || picture->pixelWidth() < 1 || picture->pixelHeight() < 1)
        return nullptr;
    const platform::ConstImagePtr result = m_filter ? m_filter->processImage(picture, 0) : picture;
    if (!result || result->isNull())
        return nullptr;
    // Rendered into a bitmap of its own: scale 1, orientation up, pixel order kept.
    if (result != picture)
        return platform::Image::create(result->pixels(), 1.0);
    // The input itself came back, as it does without a filter, so its pixels are copied first.
    const platform::ImagePtr copy = result->copy();
    if (!copy)
        return nullptr;
    return platform::Image::create(copy->pixels(), 1.0);
}

platform::ImagePtr CoreImageFilterWrapper::processImage()
{
    if (m_sizeRefused)
        return nullptr;
    return render(m_smallerImage ? m_smallerImage : m_image);
}

platform::ImagePtr CoreImageFilterWrapper::getFinalImage()
{
    return render(m_image);
}

} // namespace inkora
