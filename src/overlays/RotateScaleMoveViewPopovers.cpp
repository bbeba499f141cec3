// The overlay's five popovers: rotation, pixel perfect, resize, actions and shadow.
#include "overlays/IconImageView.h"
#include "overlays/NineArrowView.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "ui/BaseLabel.h"
#include "text/ShadowPropertiesView.h"
#include "ui/CustomSlider.h"
#include "base/DeviceHardware.h"

#include <cmath>

namespace inkora {

namespace {

// The range is fixed at 0 to 360, so a caller has to wrap an angle that may lie outside it. The
// label takes the theme's colour only if the theme supplies one.
CustomSlider* newRotationSlider(const QRectF& frame, const QString& text, double value)
{
    auto* s = new CustomSlider(frame, true);
    s->setText(text);
    s->setExtendTouchArea(false);
    s->setMinimumValue(0);
    s->setMaximumValue(360);
    s->setValue(float(value));
    if (auto c = GetThemeLabelColor(); c && s->textLabel()) {
        QPalette pal = s->textLabel()->palette();
        pal.setColor(QPalette::WindowText, c->toQColor());
        s->textLabel()->setPalette(pal);
    }
    return s;
}

} // namespace

// The point is in the window's coordinates, because the popovers are opened in the window. Without
// a handle it is the window's origin.
QPointF RotateScaleMoveView::anchorForHandle(IconImageView* handle) const
{
    QWidget* root = window();
    if (!handle || !root)
        return QPointF();
    return QPointF(handle->mapTo(root, handle->rect().center()));
}

void RotateScaleMoveView::showRotationPopover()
{
    const QPointF anchor = anchorForHandle(m_rotateIcon);
    // An open popover is turned towards the handle's new place instead of being built again, so
    // its sliders stay as they are.
    if (m_rotationPopover) {
        m_rotationPopover->animateRotationToNewPoint(anchor, 0.33);
        return;
    }
    // fmod keeps the sign, so -30 needs the added turn to become 330, while 750 gives 30 directly.
    // An infinite angle yields NaN here and ends as 0.
    double z = std::fmod(m_rotationZ, 360.0);
    if (z < 0)
        z += 360;
    if (!std::isfinite(z))
        z = 0;
    // Stored back so that model and slider start from the same number; whole turns do not change
    // what is shown.
    m_rotationZ = z;
    m_rotateXSlider = newRotationSlider(QRectF(0, 0, 200, 50), QStringLiteral("X"), m_rotationX);
    m_rotateYSlider = newRotationSlider(QRectF(0, 0, 200, 50), QStringLiteral("Y"), m_rotationY);
    m_rotateZSlider = newRotationSlider(QRectF(0, 0, 200, 50), QStringLiteral("Z"), m_rotationZ);
    // Connected after the starting values are set, so opening the popover rotates nothing.
    // balloonetWillDismiss() clears the slider pointers, and a change that arrives after that is
    // ignored.
    connect(m_rotateXSlider, &CustomSlider::valueChanged, this, [this](float) {
        if (m_rotateXSlider)
            rotateX(m_rotateXSlider->value());
    });
    connect(m_rotateYSlider, &CustomSlider::valueChanged, this, [this](float) {
        if (m_rotateYSlider)
            rotateY(m_rotateYSlider->value());
    });
    connect(m_rotateZSlider, &CustomSlider::valueChanged, this, [this](float) {
        if (m_rotateZSlider)
            rotateZ(m_rotateZSlider->value());
    });
    m_rotationPopover = Balloonet::showPopoverAtPoint(anchor, window(), QString(),
                                                      QList<QWidget*>{m_rotateXSlider, m_rotateYSlider, m_rotateZSlider},
                                                      QList<int>{4, 2}, this);
}

void RotateScaleMoveView::showPixelPerfectPopover()
{
    const QPointF anchor = anchorForHandle(m_moreIcon);
    if (m_pixelPerfectPopover) {
        m_pixelPerfectPopover->animateRotationToNewPoint(anchor, 0.33);
        return;
    }
    auto* pad = new NineArrowView(QRectF(0, 0, 180, 180));
    QPointer<RotateScaleMoveView> self(this);
    pad->block = [self](NineArrowView&, double dx, double dy) {
        // Each step goes through setCenter(), so its refusal of unusable centres holds here too.
        // The guarded pointer covers a pad that outlives the overlay.
        if (self)
            self->setCenter(self->center() + QPointF(dx, dy));
    };
    m_pixelPerfectPopover =
        Balloonet::showPopoverAtPoint(anchor, window(), QString(), QList<QWidget*>{pad}, QList<int>{3, 2}, this);
}

// The factors are totals since the popover opened, not single steps: three steps of 1 along X
// bring m_fx from 1 to about 1.06.
void RotateScaleMoveView::resizeStep(double dx, double dy)
{
    const float step = 0.02f;
    m_fx += dx * step;
    m_fy += dy * step;
    // A refused step is taken out of the total again. Otherwise the factor would run on past the
    // limit, and steps back would show no effect until they had made up the excess.
    if (!applyDeltaScaleX(m_fx))
        m_fx -= dx * step;
    if (!applyDeltaScaleY(m_fy))
        m_fy -= dy * step;
    updateTransform();
}

void RotateScaleMoveView::showResizePopover()
{
    const QPointF anchor = anchorForHandle(m_resizeIcon);
    if (m_resizePopover) {
        m_resizePopover->animateRotationToNewPoint(anchor, 0.33);
        return;
    }
    // The content stays disabled until balloonetWillDismiss() enables it. The starting scales and
    // the factors of 1 belong together as the base for resizeStep().
    contentEnabled(false);
    scaleStartX = m_scaleX;
    scaleStartY = m_scaleY;
    m_fx = m_fy = 1;
    auto* pad = new NineArrowView(QRectF(0, 0, 180, 180));
    QPointer<RotateScaleMoveView> self(this);
    pad->block = [self](NineArrowView&, double dx, double dy) {
        if (self)
            self->resizeStep(dx, dy);
    };
    m_resizePopover =
        Balloonet::showPopoverAtPoint(anchor, window(), QString(), QList<QWidget*>{pad}, QList<int>{3, 1}, this);
}

void RotateScaleMoveView::showActionsPopover()
{
    const QPointF anchor = anchorForHandle(m_moreIcon);
    if (m_actionsPopover) {
        m_actionsPopover->animateRotationToNewPoint(anchor, 0.33);
        return;
    }
    // balloonetDidSelectItem() recognises entries by these same localized texts, so a key changed
    // here must change there too. A custom option with the text of a built-in entry runs the
    // built-in action.
    QStringList items{platform::localized(QStringLiteral("Label_PixelPerfect")),
                      platform::localized(QStringLiteral("Text_MoveUnder"))};
    items += customOptions;
    items << platform::localized(QStringLiteral("Delete"));
    m_actionsPopover = Balloonet::showPopoverAtPoint(anchor, window(), items, QList<int>{3, 2}, this);
}

void RotateScaleMoveView::showShadowPopover()
{
    const QPointF anchor = anchorForHandle(m_moreIcon);
    if (m_shadowPopover) {
        m_shadowPopover->animateRotationToNewPoint(anchor, 0.33);
        return;
    }
    QSizeF size(320, 420);
    if (!DeviceHardware::isIPad() && window()) {
        const double w = window()->width(), h = window()->height();
        // A landscape window of 640 by 360 gives 320 by 360, a portrait one of 320 by 480 gives
        // 300 by 390. A square window counts as portrait.
        size = w > h ? QSizeF(std::min(w - 100, 320.0), h) : QSizeF(std::min(w - 20, 320.0), std::min(h - 88, 390.0));
    }
    auto* view = new ShadowPropertiesView(QRectF(QPointF(0, 0), size));
    QPointer<ShadowPropertiesView> weakView(view);
    view->shadowPropertiesChanged = [this, weakView] {
        if (!weakView || !m_contentView)
            return;
        weakView->setupShadowPropertiesToView(m_contentView);
        m_cacheScale = 0;
        // The overlay's area includes the shadow, so a changed shadow needs the widget placed
        // anew.
        relayout();
    };
    view->setupShadowPropertiesFromView(m_contentView);
    m_shadowPopover = Balloonet::showPopoverAtPoint(anchor, window(), view, this);
    if (m_shadowPopover) {
        if (auto c = GetThemePopupBackgroundColor())
            m_shadowPopover->setContentViewColor(c->withAlphaComponent(0.5));
    }
}

void RotateScaleMoveView::balloonetDidSelectItem(Balloonet& popover, const QString& item)
{
    if (&popover != m_actionsPopover.data())
        return;
    QPointer<Balloonet> actions(&popover);
    if (item == platform::localized(QStringLiteral("Label_PixelPerfect"))) {
        showPixelPerfectPopover();
    } else if (item == platform::localized(QStringLiteral("Text_MoveUnder"))) {
        sendToBack();
    } else if (item == platform::localized(QStringLiteral("Delete"))) {
        // The overlay has already left its superview when deletedBlock runs. After the block only
        // the local popover pointer is used, no member, as the block may dispose of the overlay.
        removeFromSuperview();
        if (deletedBlock)
            deletedBlock(*this);
    } else if (customOptionBlock) {
        customOptionBlock(*this, item);
    }
    if (actions)
        actions->dismiss(true);
}

void RotateScaleMoveView::balloonetWillDismiss(Balloonet& popover)
{
    // This has to be tested before the pointers are cleared, or the content would stay disabled
    // after resizing.
    if (&popover == m_resizePopover.data())
        contentEnabled(true);
    const bool shadow = &popover == m_shadowPopover.data();
    m_rotationPopover = nullptr;
    m_pixelPerfectPopover = nullptr;
    m_resizePopover = nullptr;
    m_actionsPopover = nullptr;
    // Cleared only when the shadow popover itself closes, so one that is still open can be found
    // and moved after another popover goes.
    if (shadow)
        m_shadowPopover = nullptr;
    m_rotateXSlider = nullptr;
    m_rotateYSlider = nullptr;
    m_rotateZSlider = nullptr;
}

} // namespace inkora
