#pragma once
// ImageFilter: the parameter model of one effect on one picture. Sliders, the colour
// strip and the preview's gestures write its values; subclasses turn them into a
// concrete filter's parameters and render. The model itself renders nothing.
//
// Every setter stores the value, then under the object's own recursive lock marks the
// model dirty, calls onChanged() and then the changedBlock. Setting a value equal to
// the stored one does nothing (floats by ==, points by both coordinates, colours by
// identity of the colour object). No value is clamped or checked.
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QPointF>
#include <QRecursiveMutex>
#include <QSizeF>

#include <functional>
#include <memory>

namespace inkora {

using ColorPtr = std::shared_ptr<const platform::Color>;

class ImageFilter {
public:
    ImageFilter();
    virtual ~ImageFilter();
    ImageFilter(const ImageFilter&) = delete;
    ImageFilter& operator=(const ImageFilter&) = delete;

    const std::function<void()>& changedBlock() const { return m_changedBlock; }
    void setChangedBlock(std::function<void()> block) { m_changedBlock = std::move(block); }

    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; } // never notifies

    QPointF center() const { return m_center; }
    void setCenter(const QPointF& center);
    QPointF centerPercent() const { return m_centerPercent; }
    void setCenterPercent(const QPointF& centerPercent);
    float scale() const { return m_scale; }
    void setScale(float scale);
    float angle() const { return m_angle; }
    void setAngle(float angle);
    const ColorPtr& color() const { return m_color; }
    void setColor(ColorPtr color);

    float filterValue1() const { return m_value[0]; }
    float filterValue2() const { return m_value[1]; }
    float filterValue3() const { return m_value[2]; }
    float filterValue4() const { return m_value[3]; }
    float filterValue5() const { return m_value[4]; }
    void setFilterValue1(float v) { setValue(0, v); }
    void setFilterValue2(float v) { setValue(1, v); }
    void setFilterValue3(float v) { setValue(2, v); }
    void setFilterValue4(float v) { setValue(3, v); }
    void setFilterValue5(float v) { setValue(4, v); }

    // Told after every change (under the lock); the base does nothing.
    virtual void onChanged() {}
    // The pixel size of the next rendering; the base does nothing.
    virtual void setOutputSize(const QSizeF& size) {}
    // The picture of the last processing; the base has none.
    virtual platform::ImagePtr getFinalImage() { return nullptr; }

protected:
    QRecursiveMutex& lock() { return m_lock; }

private:
    void setValue(int index, float v);
    void changed();

    std::function<void()> m_changedBlock;
    bool m_dirty = true;
    QPointF m_center;
    QPointF m_centerPercent;
    float m_scale = 0;
    float m_angle = 0;
    ColorPtr m_color;
    float m_value[5] = {0, 0, 0, 0, 0};
    QRecursiveMutex m_lock;
};

using ImageFilterPtr = std::shared_ptr<ImageFilter>;

} // namespace inkora
