#pragma once
// CoreImageFilter: the base of the effects computed on whole pictures rather than by
// the image-filter framework; CoreImageAutoEnhanceFilter is the automatic photo
// enhancement.
#include "platform/graphics/Image.h"

#include <memory>
#include <mutex>
#include <vector>

namespace inkora {

class CoreImageFilter {
public:
    virtual ~CoreImageFilter() = default;
    // A hook for subclasses that build their filter; nothing calls it.
    virtual void setup() {}
    // The effect; the base answers its input.
    virtual platform::ConstImagePtr processImage(const platform::ConstImagePtr& image, int orientation)
    {
        return image;
    }
};

using CoreImageFilterPtr = std::shared_ptr<CoreImageFilter>;

// Automatic enhancement: a levels stretch from the picture's luminance histogram
// (the darkest and lightest 0.5 % of the covered pixels clipped), then a mild
// saturation lift. The picture's size and pixel order are kept, alpha untouched.
// The levels are measured once per picture and kept. (No face-guided red-eye
// correction.)
class CoreImageAutoEnhanceFilter : public CoreImageFilter {
public:
    platform::ConstImagePtr processImage(const platform::ConstImagePtr& image, int orientation) override;

    struct Levels {
        float low = 0, high = 1;
    };
    // The levels of a picture (from the cache when it was measured before).
    Levels levelsFor(const platform::Image& image);
    int measuredCount() const { return m_measured; }

    static constexpr float kSaturationLift = 1.15f;

private:
    struct Entry {
        std::weak_ptr<platform::PixelStorage> pixels;
        Levels levels;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_cache;
    int m_measured = 0;
};

} // namespace inkora
