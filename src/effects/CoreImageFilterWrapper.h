#pragma once
// CoreImageFilterWrapper: the model of an effect computed on whole pictures. It keeps
// the picture at full size and at the preview's size, renders the small one for the
// live preview and the full one for the final picture.
#include "effects/CoreImageFilter.h"
#include "effects/ImageFilter.h"

namespace inkora {

class CoreImageFilterWrapper : public ImageFilter {
public:
    // initWithFilter: (no start values: the effect has no parameters)
    explicit CoreImageFilterWrapper(CoreImageFilterPtr filter);
    static std::shared_ptr<CoreImageFilterWrapper> create(CoreImageFilterPtr filter)
    {
        return std::make_shared<CoreImageFilterWrapper>(std::move(filter));
    }

    const platform::ConstImagePtr& originalImage() const { return m_originalImage; }
    void setOriginalImage(platform::ConstImagePtr image) { m_originalImage = std::move(image); }
    const platform::ConstImagePtr& image() const { return m_image; }
    void setImage(platform::ConstImagePtr image) { m_image = std::move(image); }
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF& size) { m_imageSize = size; }
    int orientation() const { return m_orientation; }
    void setOrientation(int orientation) { m_orientation = orientation; }
    const CoreImageFilterPtr& filter() const { return m_filter; }
    void setFilter(CoreImageFilterPtr filter) { m_filter = std::move(filter); }
    const platform::ConstImagePtr& smallerImage() const { return m_smallerImage; }
    void setSmallerImage(platform::ConstImagePtr image) { m_smallerImage = std::move(image); }

    void onChanged() override {}
    // The picture the preview renders: the full picture itself when the size is its
    // own and it is not mirrored down (orientation 5), else a resized copy, mirrored
    // top to bottom for orientation 5. A size that is not finite, below one pixel or
    // above the size limit leaves no preview picture.
    void setOutputSize(const QSizeF& size) override;
    // The effect on the preview picture (the full one before any setOutputSize).
    platform::ImagePtr processImage();
    // The effect on the full picture, in the pixel order given.
    platform::ImagePtr getFinalImage() override;

private:
    platform::ImagePtr render(const platform::ConstImagePtr& picture);

    platform::ConstImagePtr m_originalImage;
    platform::ConstImagePtr m_image;
    QSizeF m_imageSize;
    int m_orientation = 0;
    CoreImageFilterPtr m_filter;
    platform::ConstImagePtr m_smallerImage;
    bool m_sizeRefused = false;
};

} // namespace inkora
