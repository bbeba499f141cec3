/*
 * Runs the mode in which an effect is tried on one layer of the canvas and then written back or
 * dropped. effectCommand asks for the layer, startEffectWithImage opens the panel and locks
 * drawing, and both Done and Cancel lead to finish, which unlocks the canvas and lets go of the
 * panel. A set m_effectVC means that the mode is running, and m_closing lets a single way out
 * through. On a pad the panel stands at the side with a preview over the canvas; on a phone it is
 * presented through the PopupManager.
 */
#include "shell/helpers/EffectHelper.h"

#include "canvas/DrawableImageView.h"
#include "effects/EffectViewController.h"
#include "effects/ImageFilterView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/Anchor.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "settings/Theme.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/ImageScrollView.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/UIToolbarWrapper.h"

#include <QEvent>

namespace inkora {

namespace {

constexpr qint64 kThemeImageTogglePanel = 23;

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Keeps the preview over the whole canvas view while the canvas is resized (the
// preview's flexible width and height).
class FollowParent : public QObject {
public:
    // The child owns this filter, so it goes away together with the preview and needs no other
    // owner.
    FollowParent(QWidget* parent, QWidget* child) : QObject(child), m_parent(parent), m_child(child)
    {
        parent->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_parent && event->type() == QEvent::Resize && m_child && m_parent)
            m_child->setGeometry(m_parent->rect());
        // The event is watched, not consumed: the canvas still has to handle its own resize.
        return false;
    }

private:
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_child;
};

} // namespace

EffectHelper::EffectHelper(MainViewController* vc) : BaseHelper(vc)
{
    // Test hook for driving the real program: INKORA_TEST_START_EFFECT=foreground
    // (or background) starts the mode on that layer two seconds after start, as the
    // toolbox's "Effect" command does.
    const QByteArray layer = qgetenv("INKORA_TEST_START_EFFECT");
    if (layer == "foreground" || layer == "background") {
        QPointer<EffectHelper> self(this);
        const bool foreground = layer == "foreground";
        // The helper may be gone after two seconds and the canvas may have been replaced, so both
        // are looked up when the block runs. A missing layer is refused by startEffectWithImage.
        platform::Dispatch::mainAfter(2.0, [self, foreground] {
            DrawableImageView* canvas =
                self && self->vc() && self->vc()->drawHelper() ? self->vc()->drawHelper()->drawableImage() : nullptr;
            if (canvas)
                self->startEffectWithImage(foreground ? platform::ConstImagePtr(canvas->foreground())
                                                      : platform::ConstImagePtr(canvas->background()),
                                           foreground, false);
        });
    }
}

EffectHelper::~EffectHelper()
{
    // The preview is created as a child of the canvas, so without this it would stay on the canvas
    // after the helper is gone.
    delete m_preview.data();
}

bool EffectHelper::pad() const
{
    return !DeviceHardware::isPhone();
}

void EffectHelper::effectCommand(const platform::Anchor& anchor)
{
    DrawHelper* draw = vc() ? vc()->drawHelper() : nullptr;
    // While a mode is running the command does nothing, not even show the sheet.
    if (!draw || !draw->drawableImage() || m_effectVC)
        return;
    const QString foreground = L("Foreground");
    const QString background = L("Background");
    QPointer<EffectHelper> self(this);
    PopupManager::sharedInstance().showActionSheet(
        anchor, L("Filters"), {foreground, background, L("Cancel")},
        [self](platform::ActionSheet& sheet, int index) {
            // Index 0 is the foreground and 1 the background. A negative index, Cancel at 2 or
            // anything higher starts nothing.
            if (!self || index < 0 || index == sheet.cancelButtonIndex() || index > 1)
                return;
            // The canvas is fetched again because it may have changed while the sheet was open.
            DrawableImageView* canvas =
                self->vc() && self->vc()->drawHelper() ? self->vc()->drawHelper()->drawableImage() : nullptr;
            if (!canvas)
                return;
            const bool isForeground = index == 0;
            const platform::ConstImagePtr layer = isForeground ? platform::ConstImagePtr(canvas->foreground())
                                                               : platform::ConstImagePtr(canvas->background());
            self->startEffectWithImage(layer, isForeground, false);
        },
        true);
}

// Answers whether the mode was opened; after false nothing has been changed. The tests come before
// the first assignment for that reason, so keep new preconditions up there with them.
bool EffectHelper::startEffectWithImage(const platform::ConstImagePtr& image, bool isForeground, bool showColorFilter)
{
    DrawHelper* draw = vc() ? vc()->drawHelper() : nullptr;
    DrawableImageView* canvas = draw ? draw->drawableImage() : nullptr;
    // A picture of size 0 opens no mode; nor does a second start while one runs.
    if (m_effectVC || !canvas || !image || image->isNull() || image->pixelWidth() < 1 || image->pixelHeight() < 1)
        return false;

    m_isForeground = isForeground;
    m_closing = false;
    auto panel = platform::ViewController::create<EffectViewController>();
    m_effectVC = panel;
    panel->setTitle(L("Title_Effects"));
    // The panel works on a picture of its own over the layer's pixels: the layer is
    // not touched until Done.
    panel->setImage(platform::Image::create(image->pixels(), image->scale()));
    panel->setImageOrientation(isForeground ? 5 : 0);
    m_showColorFilter = showColorFilter;
    panel->setShowColorFilter(showColorFilter);
    QPointer<EffectHelper> self(this);
    // A panel that closes itself without being cancelled counts as Done. When one of the buttons
    // has already started the closing, pickEffect finds m_closing set or the panel gone and
    // returns.
    panel->setDismissed([self](BaseTableViewController&, bool cancelled) {
        if (self && !cancelled)
            self->pickEffect();
    });

    RootViewController* root = vc()->rootViewController();
    if (pad()) {
        m_toggleItem = Helpers::barItemWithImage(GetThemeImage(kThemeImageTogglePanel), [self](platform::BarButtonItem&) {
            if (self)
                self->toggle();
        });
        panel->navigationItem().setLeftBarButtonItem(m_toggleItem);
        if (root)
            root->showSideViewController(panel, true);
        auto* preview = new ImageFilterView(canvas);
        preview->setGeometry(canvas->rect());
        new FollowParent(canvas, preview);
        preview->show();
        preview->raise();
        m_preview = preview;
        panel->setFilterView(preview);
    } else {
        PopupManager::sharedInstance().presentViewController(panel, panel->title(), true);
    }
    createButtons();
    Analytics::logEventNoParameters(QStringLiteral("EffectTapped"));

    // Brings the canvas to its fit scale for the mode. finish leaves the zoom as it is.
    if (auto* scroll = vc()->scrollView() ? qobject_cast<ImageScrollView*>(vc()->scrollView()->widget()) : nullptr)
        scroll->setZoomScale(scroll->fitScale());
    // finish undoes these two calls. A new way out of the mode has to pass through it, or the
    // canvas stays locked with its drawing views hidden.
    draw->enableDrawing(false);
    canvas->hideDrawingViews();
    return true;
}

// The items' blocks hold the helper weakly, since a bar may keep an item longer than the helper
// lives. On a pad the buttons cover the main toolbar's own items until they are popped; on a phone
// they go into the panel's navigation bar.
void EffectHelper::createButtons()
{
    QPointer<EffectHelper> self(this);
    m_cancelItem = Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Cancel,
                                                  [self](platform::BarButtonItem&) {
                                                      if (self)
                                                          self->effectCancel();
                                                  });
    m_doneItem = Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Done,
                                                [self](platform::BarButtonItem&) {
                                                    if (self)
                                                        self->pickEffect();
                                                });
    if (pad()) {
        auto toggle = Helpers::barItemWithImage(GetThemeImage(kThemeImageTogglePanel), [self](platform::BarButtonItem&) {
            if (self)
                self->toggle();
        });
        UIToolbarWrapper* toolbar = vc()->toolHelper() ? vc()->toolHelper()->toolbar() : nullptr;
        // Remembers that there is a set of items to pop, so that dismissWithCompletion takes off
        // just what was pushed here.
        m_pushedItems = toolbar != nullptr;
        if (toolbar)
            toolbar->pushItems({m_cancelItem, Helpers::flexSpace(), m_doneItem, Helpers::flexSpace(), toggle}, true);
    } else if (m_effectVC) {
        m_effectVC->navigationItem().setLeftBarButtonItem(m_cancelItem);
        m_effectVC->navigationItem().setRightBarButtonItem(m_doneItem, true);
    }
}

void EffectHelper::toggle()
{
    if (!pad())
        return;
    if (RootViewController* root = vc()->rootViewController())
        root->toggleSideViewControllerAnimated(true);
}

void EffectHelper::pickEffect()
{
    // Done pressed twice, or Done after Cancel, renders and replaces once.
    if (!m_effectVC || m_closing)
        return;
    // Stays set until cleanupEffectVC, so a Cancel that comes while the picture is being rendered
    // is ignored.
    m_closing = true;
    if (!m_effectVC->effectName().isEmpty())
        Analytics::logEvent(QStringLiteral("EffectPicked"), QVariantMap{{QStringLiteral("Name"), m_effectVC->effectName()}});
    saveEffect();
}

// The work continues in the panel's block: first the layer is replaced, then the panel is
// dismissed, and finish runs as the completion of that. m_effectVC must stay set until then,
// because the dismissal and finish both use it.
void EffectHelper::saveEffect()
{
    QPointer<EffectHelper> self(this);
    // A result of another size counts as failed: for a layer of 800 x 600, a picture of 400 x 300
    // is not taken over. Without a panel picture the expected size is the invalid -1 x -1, which a
    // real picture does not match.
    const QSizeF expected = m_effectVC->image() ? m_effectVC->image()->size() : QSizeF();
    m_effectVC->getFinalImageWithBlock([self, expected](const platform::ImagePtr& image) {
        if (!self)
            return;
        DrawHelper* draw = self->vc()->drawHelper();
        DrawableImageView* canvas = draw ? draw->drawableImage() : nullptr;
        // A failed rendering leaves the layer as it was and says so.
        if (!image || image->isNull() || image->size() != expected || !canvas) {
            PopupManager::sharedInstance().showErrorMessage(L("Error_ImageLoadFailed"));
        } else if (self->m_isForeground) {
            canvas->setForegroundImage(image);
        } else {
            canvas->setBackgroundImage(image);
        }
        // Reached after a failure too, so the mode ends either way and the user can draw again.
        self->dismissWithCompletion([self] {
            if (self)
                self->finish();
        });
    });
}

void EffectHelper::effectCancel()
{
    if (!m_effectVC || m_closing)
        return;
    m_closing = true;
    // The dismissal comes before finish because it needs m_effectVC on a phone, and finish resets
    // it. There is no picture to wait for, so drawing is unlocked without waiting for the panel to
    // disappear.
    dismissWithCompletion({});
    finish();
    Analytics::logEventNoParameters(QStringLiteral("EffectCancel"));
}

// Takes the panel off the screen and passes the block to whoever does that. Where there is nothing
// to dismiss the block is run directly, so that saveEffect still gets to finish.
void EffectHelper::dismissWithCompletion(std::function<void()> block)
{
    if (pad()) {
        UIToolbarWrapper* toolbar = vc()->toolHelper() ? vc()->toolHelper()->toolbar() : nullptr;
        if (toolbar && m_pushedItems)
            toolbar->popItemsAnimated(true);
        // Cleared so that a second call does not pop items that belong to someone else.
        m_pushedItems = false;
        if (RootViewController* root = vc()->rootViewController())
            root->hideSideViewControllerAnimated(true, block);
        else if (block)
            block();
    } else if (m_effectVC) {
        PopupManager::sharedInstance().dismissViewController(m_effectVC.get(), true, block, true);
    } else if (block) {
        block();
    }
}

void EffectHelper::finish()
{
    // cleanupEffectVC resets the panel at the end, so a second call stops here.
    if (!m_effectVC)
        return;
    if (pad()) {
        delete m_preview.data();
        m_preview = nullptr;
        m_effectVC->setFilterView(nullptr);
        // Pops only if another controller lies below: with two on the stack one is removed, with
        // one the stack stays as it is.
        if (platform::NavigationController* nav = m_effectVC->navigationController())
            if (nav->viewControllers().size() > 1)
                nav->popViewController(false);
    }
    if (DrawHelper* draw = vc()->drawHelper()) {
        draw->enableDrawing(true);
        if (DrawableImageView* canvas = draw->drawableImage())
            canvas->showDrawingViews();
    }
    cleanupEffectVC();
}

void EffectHelper::cleanupEffectVC()
{
    // Resetting the pointer does not destroy a panel that something else still holds, for instance
    // during its dismissal. Its block and picture are therefore cleared first, so that it calls
    // nothing back and does not keep the pixels.
    if (m_effectVC) {
        m_effectVC->setEffectChangedBlock({});
        m_effectVC->setImage(nullptr);
    }
    m_effectVC.reset();
    m_cancelItem.reset();
    m_doneItem.reset();
    m_toggleItem.reset();
    m_closing = false;
}

} // namespace inkora
