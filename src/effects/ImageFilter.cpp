/*
 * Stores an effect's parameters and announces real changes: each setter compares, stores, then
 * goes through one shared notification step that subclasses and the owner's block hook into.
 */
#include "effects/ImageFilter.h"

#include <QMutexLocker>

namespace inkora {

ImageFilter::ImageFilter() = default;
ImageFilter::~ImageFilter() = default;

void ImageFilter::changed()
{
    // The recursive lock lets the hook or block call another setter on this thread, which nests a
    // second notification instead of deadlocking.
    QMutexLocker locker(&m_lock);
    m_dirty = true;
    onChanged();
    if (m_changedBlock) {
        // A copy: the block may replace itself while it runs.
        const std::function<void()> block = m_changedBlock;
        block();
    }
}

void ImageFilter::setCenter(const QPointF& center)
{
    // QPointF's own == is fuzzy; comparing coordinates exactly lets even tiny moves count.
    if (center.x() == m_center.x() && center.y() == m_center.y())
        return;
    m_center = center;
    changed();
}

void ImageFilter::setCenterPercent(const QPointF& centerPercent)
{
    if (centerPercent.x() == m_centerPercent.x() && centerPercent.y() == m_centerPercent.y())
        return;
    m_centerPercent = centerPercent;
    changed();
}

void ImageFilter::setScale(float scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    changed();
}

void ImageFilter::setAngle(float angle)
{
    if (angle == m_angle)
        return;
    m_angle = angle;
    changed();
}

void ImageFilter::setColor(ColorPtr color)
{
    if (color == m_color)
        return;
    m_color = std::move(color);
    changed();
}

void ImageFilter::setValue(int index, float v)
{
    // The index must be 0 to 4.
    if (v == m_value[index])
        return;
    m_value[index] = v;
    changed();
}

} // namespace inkora
