#pragma once
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"
#include "shell/BaseHelper.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace inkora {

class EffectViewController;
class ImageFilterView;
namespace platform {
class Anchor;
}

// Effect mode: one effect of the effect table applied to a whole layer of the
// drawing. While it runs, drawing is off, the canvas's layer views are hidden, the
// effect panel shows the strip, colours and sliders, and the live preview shows the
// layer with the effect (over the canvas on a pad, in the panel on a phone). Done
// renders at full size and replaces the layer (the foreground as one undo step, the
// background without one); Cancel leaves the drawing as it was.
class EffectHelper : public BaseHelper {
    Q_OBJECT
public:
    explicit EffectHelper(MainViewController* vc);
    ~EffectHelper() override;

    std::shared_ptr<EffectViewController> effectVC() const { return m_effectVC; }
    bool isForeground() const { return m_isForeground; }
    bool showColorFilter() const { return m_showColorFilter; }
    // True from Done or Cancel until the mode has closed.
    bool isClosing() const { return m_closing; }

    // The toolbox's "Effect" command: asks "Filters" which layer to change
    // (Foreground, Background, Cancel) and starts the mode on it.
    void effectCommand(const platform::Anchor& anchor);
    // Enters the mode on a layer's picture. A null picture or one of size 0, or a
    // mode already running, starts nothing (answers false).
    bool startEffectWithImage(const platform::ConstImagePtr& image, bool isForeground, bool showColorFilter);
    // Done (the Done buttons, a double tap on a thumbnail). Once per mode.
    void pickEffect();
    // Cancel. Once per mode.
    void effectCancel();
    // Shows or hides the side panel on a pad.
    void toggle();

    // The items the mode pushed onto the main toolbar (pad) or put on the panel.
    platform::BarButtonItem::Ptr cancelItem() const { return m_cancelItem; }
    platform::BarButtonItem::Ptr doneItem() const { return m_doneItem; }
    platform::BarButtonItem::Ptr toggleItem() const { return m_toggleItem; }

private:
    void createButtons();
    void saveEffect();
    void dismissWithCompletion(std::function<void()> block);
    void finish();
    void cleanupEffectVC();
    bool pad() const;

    std::shared_ptr<EffectViewController> m_effectVC;
    bool m_isForeground = false;
    bool m_showColorFilter = false;
    bool m_closing = false;
    bool m_pushedItems = false;
    QPointer<ImageFilterView> m_preview;
    platform::BarButtonItem::Ptr m_cancelItem, m_doneItem, m_toggleItem;
};

} // namespace inkora
