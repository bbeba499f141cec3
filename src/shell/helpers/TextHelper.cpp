/*
 * Runs the text mode, in which text boxes lie as overlays on the canvas until they are burned in
 * together or discarded. m_textVC doubles as the sign that the mode is on: startText() creates it
 * and finishText() releases it. One side panel serves all overlays, and makeCurrent() keeps it and
 * m_current pointed at the same one. New overlays are placed only after the side panel is shown,
 * because the panel changes the zoom their size depends on. Done and a confirmed cancel both end
 * in finishText(), which undoes what startText() set up.
 */
#include "shell/helpers/TextHelper.h"

#include "canvas/DrawableImageView.h"
#include "overlays/TextOverlay.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/ImageScrollView.h"
#include "text/FontHelper.h"
#include "overlays/TextViewController.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"
#include "ui/UIToolbarWrapper.h"

#include <algorithm>

namespace inkora {

using platform::localized;

namespace {

constexpr qint64 kThemeImageTogglePanel = 23;

} // namespace

TextHelper::~TextHelper() = default;

DrawableImageView* TextHelper::canvas() const
{
    // Null when the controller, the draw helper or the drawable image is absent, so callers test
    // the result each time.
    return vc() && vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
}

double TextHelper::maxScale()
{
    if (DeviceHardware::isIPad())
        return 4;
    // The last value is the float 2.4 widened to double, about 2.4000001, so comparing it with the
    // double literal 2.4 for equality fails.
    return DeviceHardware::isPhone4_7Inch() ? 3 : double(2.4f);
}

// Picks the text overlays out of the canvas's burnable views and keeps their order, on which
// findNextTextOverlay() relies. The result is a separate list, so overlays may be removed while a
// caller walks it.
std::vector<TextOverlay*> TextHelper::textOverlays() const
{
    std::vector<TextOverlay*> out;
    if (DrawableImageView* c = canvas())
        for (RotateScaleMoveView* v : c->burnableViews())
            if (auto* t = qobject_cast<TextOverlay*>(v))
                out.push_back(t);
    return out;
}

void TextHelper::startText(const QString&, const QString& fontsPath)
{
    // A second call while the mode is on does nothing, so the toolbar items are not pushed twice.
    if (!vc() || m_textVC)
        return;
    m_fontsPath = fontsPath;
    ImageScrollView* scroll = imageScrollView();
    // The scale is later used as a divisor, so a missing scroll view or a scale of zero or less
    // falls back to 1.
    m_fitScale = scroll && scroll->fitScale() > 0 ? scroll->fitScale() : 1;
    FontHelper::sharedInstance();
    PopupManager::sharedInstance().dismissPopupsAnimated(true);
    if (scroll)
        scroll->setZoomScale(m_fitScale, false);
    // Drawing stays off for the whole mode; finishText() turns it back on.
    if (DrawHelper* draw = vc()->drawHelper())
        draw->enableDrawingAndScrolling(false, true);

    m_textVC = platform::ViewController::create<TextViewController>();
    m_textVC->setTitle(localized(QStringLiteral("Title_TextPicker")));
    m_textVC->setHideSampleTextInitially(true);
    m_textVC->setFontsPath(fontsPath);
    // Needs the panel created above, because addTextOverlay() returns at once without one.
    addTextOverlay();

    QPointer<TextHelper> self(this);
    // Shared by the panel's left button, the last toolbar button and the phone's right button. It
    // shows or hides the panel and leaves the mode running.
    auto toggle = [self](platform::BarButtonItem&) {
        if (self)
            self->textVCDone();
    };
    m_textVC->navigationItem().setLeftBarButtonItem(
        Helpers::barItemWithImage(GetThemeImage(kThemeImageTogglePanel), toggle));
    // The current overlay is looked up at each change, so typing follows the selection without
    // setting the block again.
    m_textVC->setTextChangedBlock([self](TextViewController& panel) {
        if (self && self->m_current)
            self->m_current->viewControllerChanged(&panel);
    });
    if (ToolHelper* tools = vc()->toolHelper(); tools && tools->toolbar()) {
        using SI = platform::BarButtonItem::SystemItem;
        // This set of items is taken off again by the single pop in finishText(), so the two calls
        // must stay paired.
        tools->toolbar()->pushItems(
            {Helpers::barItemWithSystemItem(SI::Cancel,
                                            [self](platform::BarButtonItem&) {
                                                if (self)
                                                    self->textCancel();
                                            }),
             Helpers::flexSpace(),
             Helpers::barItemWithSystemItem(SI::Done,
                                            [self](platform::BarButtonItem&) {
                                                if (self)
                                                    self->textDone();
                                            }),
             Helpers::flexSpace(),
             Helpers::barItemWithSystemItem(SI::Add,
                                            [self](platform::BarButtonItem&) {
                                                if (self)
                                                    self->addTapped();
                                            }),
             Helpers::fixedSpaceWithWidth(10), Helpers::barItemWithImage(GetThemeImage(kThemeImageTogglePanel), toggle)},
            true);
    }
    // Despite its Done label, this button only toggles the side panel. The overlays are burned by
    // the toolbar's Done.
    if (DeviceHardware::isPhone())
        m_textVC->navigationItem().setRightBarButtonItem(
            Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Done, toggle));
    Analytics::logEventNoParameters(QStringLiteral("TextTapped"));
}

void TextHelper::makeCurrent(TextOverlay* overlay)
{
    // Null is allowed and means that no overlay is selected, as when findNextTextOverlay() finds
    // the canvas empty.
    m_current = overlay;
    if (m_textVC)
        m_textVC->setOverlay(overlay);
}

void TextHelper::addTextOverlay()
{
    if (!m_textVC)
        return;
    const double side = DeviceHardware::isIPad() ? kOverlaySizePad : kOverlaySizePhone;
    // The size given here is provisional: addTextOverlayInternal() sets the bounds again once the
    // zoom beside the panel is known. Until then the overlay has no parent and is reached through
    // m_current.
    auto* overlay = new TextOverlay(QRectF(0, 0, side, side));
    makeCurrent(overlay);
    QPointer<TextHelper> self(this);
    RootViewController* root = vc()->rootViewController();
    // Placement waits for the side panel to be shown; without a root controller it happens at
    // once. The helper may be gone by then, hence the check.
    auto placed = [self] {
        if (!self)
            return;
        self->addTextOverlayInternal();
        if (self->m_textVC)
            self->m_textVC->showKeyboard();
    };
    if (root)
        root->showSideViewController(m_textVC, true, placed);
    else
        placed();
}

void TextHelper::addTextOverlayInternal()
{
    TextOverlay* overlay = m_current;
    DrawableImageView* target = canvas();
    if (!overlay || !target || !m_textVC)
        return;
    if (overlay->parentWidget())
        return; // placed already
    // The overlay's frame and handles are given in screen points: on the canvas they
    // are divided by the zoom as it stands now that the side panel has narrowed it.
    m_fitScale = currentFitScale(m_fitScale);
    const ImageScrollView* scroll = imageScrollView();
    const double shown = scroll ? scroll->zoomScale() : 0;
    // Guards the divisions below: a zoom that is zero, negative or not finite is replaced by the
    // fit scale.
    const double zoom = shown > 0 && std::isfinite(shown) ? shown : m_fitScale;
    // The box, its outline and the handles in its corners stay on the part of the canvas
    // that shows, with a few points to spare on every side.
    double screenSide = DeviceHardware::isIPad() ? kOverlaySizePad : kOverlaySizePhone;
    if (scroll && scroll->isAncestorOf(target)) {
        // Maps the canvas into the scroll view and cuts it to the visible part. Qt's mapTo() needs
        // the target to be an ancestor, which the condition above ensures.
        const QRect shown = QRect(target->mapTo(scroll, QPoint(0, 0)), target->geometry().size()) & scroll->rect();
        // With a margin of 10, a size of 200 and a visible part of 180 by 300, the side becomes
        // min(200, 160, 280) = 160. A visible part no larger than the two margins would leave
        // nothing, so the full size is kept.
        if (shown.width() > 2 * kOverlayMargin && shown.height() > 2 * kOverlayMargin)
            screenSide = std::min({screenSide, shown.width() - 2 * kOverlayMargin, shown.height() - 2 * kOverlayMargin});
    }
    // Dividing by the zoom keeps the size on screen constant: 200 points at zoom 0.5 become 400
    // canvas units, and the handles are scaled by 2.
    const double side = screenSide / zoom;
    overlay->setBounds(QRectF(0, 0, side, side));
    overlay->setContentFrame(QRectF(0, 0, side, side));
    overlay->setUiScale(1.0 / zoom);
    // A text box is measured in screen points, the handles' distance included.
    overlay->handleOffset = RotateScaleMoveView::kHandleOffset / zoom;
    // Has to come before findNextTextOverlay() below, which searches the canvas's burnable views.
    target->addBurnableView(overlay);
    overlay->setMinScale(double(0.1f));
    overlay->setMaxScale(maxScale());
    overlay->viewControllerCreated(m_textVC.get());
    overlay->addDefaultLongTapBlockInView(navigationView());
    QPointer<TextHelper> self(this);
    overlay->tappedBlock = [self](RotateScaleMoveView& v, QPointF) {
        if (self)
            self->textOverlayTapped(qobject_cast<TextOverlay*>(&v));
    };
    // Bringing an overlay to the front also selects it, so the panel edits the one on top.
    overlay->broughtToFrontBlock = [self](RotateScaleMoveView& v) {
        if (self)
            self->makeCurrent(qobject_cast<TextOverlay*>(&v));
    };
    // After a deletion the panel moves on to another overlay instead of holding the deleted one.
    overlay->deletedBlock = [self](RotateScaleMoveView&) {
        if (self)
            self->findNextTextOverlay();
    };
    findNextTextOverlay();
}

void TextHelper::findNextTextOverlay()
{
    const std::vector<TextOverlay*> all = textOverlays();
    TextOverlay* last = all.empty() ? nullptr : all.back();
    // Selects the last overlay in canvas order, the third of three for example, or none when the
    // list is empty. The selected overlay is then updated from the panel.
    makeCurrent(last);
    if (last && m_textVC)
        last->viewControllerChanged(m_textVC.get());
}

void TextHelper::textOverlayTapped(TextOverlay* overlay)
{
    if (!overlay || !m_textVC)
        return;
    // Selected before the panel and keyboard appear, so typing goes to the tapped overlay.
    makeCurrent(overlay);
    QPointer<TextHelper> self(this);
    if (RootViewController* root = vc()->rootViewController())
        root->showSideViewControllerAnimated(true, [self] {
            if (self && self->m_textVC)
                self->m_textVC->showKeyboard();
        });
}

void TextHelper::removeTextOverlay(QWidget* view)
{
    // Overlays leave through their own removal method, while other widgets are deleted later by
    // the event loop. Null passes through both tests and does nothing.
    if (auto* overlay = qobject_cast<RotateScaleMoveView*>(view))
        overlay->removeFromSuperview();
    else if (view)
        view->deleteLater();
}

void TextHelper::textVCDone()
{
    if (RootViewController* root = vc() ? vc()->rootViewController() : nullptr)
        root->toggleSideViewControllerAnimated(true);
    Analytics::logEventNoParameters(QStringLiteral("TextToggleTapped"));
}

void TextHelper::addTapped()
{
    addTextOverlay();
}

void TextHelper::textDone()
{
    if (!m_textVC)
        return;
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    Analytics::logEventNoParameters(QStringLiteral("TextDone"));
    QPointer<TextHelper> self(this);
    // Burning runs on the main thread and would block painting, so the short delay lets the
    // progress display appear first. The display is hidden even if the helper has gone in the
    // meantime.
    platform::Dispatch::mainAfter(0.1, [self, hud] {
        if (self)
            self->burnTextOverlays();
        if (hud)
            hud->hide(true);
    });
}

void TextHelper::burnTextOverlays()
{
    // Text being typed goes onto its overlay first.
    if (m_textVC && m_current)
        m_textVC->updateOverlay();
    const std::vector<TextOverlay*> overlays = textOverlays();
    // A vector of derived pointers does not convert to a vector of base pointers, so the list is
    // copied. All the views go into one burn call.
    std::vector<RotateScaleMoveView*> views(overlays.begin(), overlays.end());
    if (DrawableImageView* target = canvas())
        target->burnBurnableViews(views);
    // Runs even without a canvas, so Done leaves the mode in any case.
    finishText();
}

void TextHelper::textCancel()
{
    if (!m_textVC)
        return;
    // Nothing is removed here: the overlays go only when the confirmation block runs.
    askBeforeDiscarding([this] { confirmTextCancel(); });
}

void TextHelper::confirmTextCancel()
{
    finishText();
    Analytics::logEventNoParameters(QStringLiteral("TextCancel"));
}

void TextHelper::finishText()
{
    for (TextOverlay* overlay : textOverlays())
        removeTextOverlay(overlay);
    // The selection is cleared in both the helper and the panel, so neither keeps an overlay
    // removed above.
    m_current = nullptr;
    if (m_textVC)
        m_textVC->setOverlay(nullptr);
    if (ToolHelper* tools = vc() ? vc()->toolHelper() : nullptr; tools && tools->toolbar())
        tools->toolbar()->popItemsAnimated(true);
    if (DrawHelper* draw = vc() ? vc()->drawHelper() : nullptr)
        draw->enableDrawingAndScrolling(true, true);
    // The local copy keeps the panel alive until the hiding below has finished, while resetting
    // the member ends the mode at once and lets startText() run again.
    std::shared_ptr<TextViewController> panel = m_textVC;
    m_textVC.reset();
    RootViewController* root = vc() ? vc()->rootViewController() : nullptr;
    if (!root)
        return;
    std::weak_ptr<platform::NavigationController> nav = root->sideNavigationController();
    // The side stack is emptied only if it still holds this panel. If another panel has taken its
    // place by the time the hiding ends, that one stays.
    root->hideSideViewControllerAnimated(true, [nav, panel] {
        if (auto n = nav.lock())
            if (n->topViewController() == panel.get() || n->viewControllers().contains(panel))
                n->setViewControllers({});
    });
}

} // namespace inkora
