#pragma once
// GpuFilterWrapper: the model of an effect rendered by one filter of the image-filter
// framework. At creation it copies the filter's defaults into the model (some shifted,
// so that the effect starts visibly applied); on every change it pushes the model's
// values into the filter; it fixes the rendering size and reads the result back.
// The filter renders on the CPU; the name stays that of the framework's role.
//
// The default assignment and every push run on the main thread: at once when the
// caller is on it, else as a queued call the caller waits for.
#include "effects/GpuImageFilter.h"
#include "effects/ImageFilter.h"

#include <functional>

namespace inkora {

class GpuFilterWrapper : public ImageFilter {
public:
    // initWithFilter:
    explicit GpuFilterWrapper(GpuImageFilterPtr filter);
    static std::shared_ptr<GpuFilterWrapper> create(GpuImageFilterPtr filter)
    {
        return std::make_shared<GpuFilterWrapper>(std::move(filter));
    }

    const GpuImageFilterPtr& filter() const { return m_filter; }

    void onChanged() override;
    void setOutputSize(const QSizeF& size) override;
    platform::ImagePtr getFinalImage() override;

    // The last size given to setOutputSize.
    QSizeF size() const { return m_size; }
    bool inited() const { return m_inited; }

    // Runs fn on the main thread and returns when it has run.
    static void runOnMainAndWait(const std::function<void()>& fn);

private:
    void assignDefaults();
    void onChangedInternal();
    // A model value, or the effect's start value when it is not finite.
    double value(int index) const;
    QPointF centre() const;

    GpuImageFilterPtr m_filter;
    bool m_inited = false;
    QSizeF m_size;
    float m_start[5] = {0, 0, 0, 0, 0};
    QPointF m_startCentre{0.5, 0.5};
    float m_startAngle = 0;
};

} // namespace inkora
