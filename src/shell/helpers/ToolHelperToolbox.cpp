// The toolbox button: the toolbox menu and the commands it runs.

#include "effects/ImageEditorViewController.h"
#include "effects/ResizeInputViewController.h"
#include "platform/uikit/NavigationController.h"
#include "base/DeviceHardware.h"
#include "shell/helpers/ToolHelper.h"

#include "canvas/DrawableImageView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/media/ExternalOpener.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/Anchor.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "services/HttpRequest.h"
#include "settings/AppConstants.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "ui/RootViewController.h"
#include "shell/helpers/BlenderHelper.h"
#include "shell/helpers/CollageHelper.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/EffectHelper.h"
#include "shell/helpers/InsertHelper.h"
#include "shell/helpers/ShapeHelper.h"
#include "shell/helpers/StampHelper.h"
#include "shell/helpers/TextHelper.h"
#include "tools/BaseDrawTool.h"
#include "tools/LegendViewController.h"
#include "tools/StylusHandler.h"
#include "shell/ToolboxViewController.h"
#include "base/DeviceHardware.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"
#include "ui/WebViewViewController.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// A size side as a whole number: truncated, 0 when not finite or not positive.
int side(double v)
{
    // The finite test has to come before the conversion, because turning a NaN or an out-of-range
    // double into an int is undefined in C++.
    if (!std::isfinite(v) || v <= 0)
        return 0;
    // Large values stop at 2147483646, one below the top of int: 3e9 gives 2147483646, while
    // 1023.9 gives 1023.
    return v >= 2147483646.0 ? 2147483646 : int(v);
}

} // namespace

// Fills the function members through which the toolbox acts: the command list, the draw tool reset
// and the three screen openers. The methods below call these members instead of building screens
// themselves, and they test them first, so before this runs crop, resize, legend and the reset do
// nothing.
void ToolHelper::initCommands()
{
    QPointer<ToolHelper> self(this);
    // Wraps a member function in a closure that holds a QPointer, which turns null when the helper
    // is destroyed. A command that fires after that is a no-op instead of a call through a
    // dangling pointer.
    auto run = [self](auto member) {
        return [self, member] {
            if (self)
                (self.data()->*member)();
        };
    };
    // The position in this list is the tool number that toolSelected receives, and commandName
    // must list its names in the same order. Entry 8 is showCrop and name 8 is "Crop"; moving one
    // without the other would log the wrong name.
    toolboxCommands = {
        run(&ToolHelper::showTutorials),
        [self] {
            if (self && self->vc()->collageHelper())
                self->vc()->collageHelper()->startCollage(QString());
        },
        run(&ToolHelper::startText),
        [self] {
            if (self && self->vc()->stampHelper())
                self->vc()->stampHelper()->startStamp(QString());
        },
        [self] {
            if (self)
                self->startEffectAndShowColorFilter(false);
        },
        [self] {
            if (self && self->vc()->shapeHelper())
                self->vc()->shapeHelper()->startShapes();
        },
        run(&ToolHelper::showBlender),
        run(&ToolHelper::showScribbletWithFriends),
        run(&ToolHelper::showCrop),
        run(&ToolHelper::showResize),
        [self] {
            // Table is number 10 and legend number 11. Both open the same editor, and only this
            // flag tells them apart.
            if (self)
                self->startLegendAsTable(true);
        },
        [self] {
            if (self)
                self->startLegendAsTable(false);
        },
        run(&ToolHelper::startStylus),
    };
    // The canvas and its tool are looked up on every call, so a canvas or tool that was replaced
    // meanwhile is the one reset. A missing link anywhere in the chain makes the call do nothing.
    drawToolReset = [self] {
        DrawHelper* draw = self ? self->vc()->drawHelper() : nullptr;
        DrawableImageView* canvas = draw ? draw->drawableImage() : nullptr;
        if (canvas && canvas->currentDrawTool())
            canvas->currentDrawTool()->reset();
    };
    // Crop: the image editor over the canvas itself.
    showImageEditorWithCustomView = [](QWidget* view, const QSizeF& size, CustomEditBlock edit,
                                       std::function<void(bool)> dismissed) {
        auto editor = ImageEditorViewController::showImageEditorWithCustomView(
            view, size, 0,
            [edit](ImageEditorViewController& e) {
                // The four results are handed over in the order CustomEditBlock takes them: both
                // flips, the angle in degrees, the crop rectangle. Without an edit block the
                // editor is told false.
                return edit ? edit(e.flipHorizontal(), e.flipVertical(), e.rotateDegrees(), e.cropRect()) : false;
            },
            {});
        if (!editor)
            return false;
        // Reached only when an editor exists. Returning true tells showCrop that the dismissed
        // callback will turn drawing on again; after false no callback comes and showCrop has to
        // do it itself.
        editor->setDismissed([dismissed](BaseViewController&, bool cancelled) {
            if (dismissed)
                dismissed(cancelled);
        });
        return true;
    };
    // Resize: the width and height screen, 400 x 300.
    showResizeInput = [](const ResizeLimits& limits, const platform::Anchor& anchor,
                         std::function<void(bool, int, int)> done) {
        auto screen = platform::ViewController::create<ResizeInputViewController>();
        screen->setMinWidth(limits.minWidth);
        screen->setMaxWidth(limits.maxWidth);
        screen->setMinHeight(limits.minHeight);
        screen->setMaxHeight(limits.maxHeight);
        screen->setWidth(limits.width);
        screen->setHeight(limits.height);
        auto nav = platform::ViewController::create<platform::NavigationController>(screen);
        nav->setPreferredContentSize(QSizeF(400, 300));
        // Read once and captured below, so that the screen is closed by the same route it was
        // opened: popover on a pad, presented controller otherwise.
        const bool pad = DeviceHardware::isIPad();
        // The navigation controller is built around the screen, and the screen keeps the closure
        // below. A shared pointer captured there could tie the two into a cycle that is never
        // freed.
        std::weak_ptr<platform::NavigationController> weakNav = nav;
        screen->setDismissed([pad, weakNav, done](BaseViewController& s, bool cancelled) {
            auto& r = static_cast<ResizeInputViewController&>(s);
            // The numbers are read from the screen before it is dismissed. They are passed on a
            // cancel too, so the receiver must look at the flag first, as showResize does.
            if (done)
                done(cancelled, int(r.width()), int(r.height()));
            if (pad)
                PopupManager::sharedInstance().dismissPopover(weakNav.lock().get(), true);
            else
                PopupManager::sharedInstance().dismissViewController(&s, true);
        });
        auto& popups = PopupManager::sharedInstance();
        if (pad)
            popups.showPopoverWithViewController(nav, anchor, {}, true);
        else
            popups.presentViewController(nav, platform::localized(QStringLiteral("Resize")),
                                         platform::ModalPresentationStyle::Popover, anchor, true);
    };
    showLegendEditor = [](bool table, const QString& json, std::function<void(const QString&)> save,
                          std::function<void(QWidget*)> done) {
        auto editor = platform::ViewController::create<LegendViewController>();
        editor->setTableMode(table);
        editor->setTitle(L(table ? "Table" : "Legend"));
        // The JSON is taken from the editor at the moment the block runs, so each save carries the
        // current state and not the text the editor was opened with.
        editor->setSaveJSONBlock([save](LegendViewController& e) {
            if (save)
                save(e.getJSON());
        });
        editor->initializeFromJSON(json);
        auto nav = platform::ViewController::create<platform::NavigationController>(editor);
        nav->setPreferredContentSize(QSizeF(540, 620));
        editor->setDismissed([done](BaseTableViewController& s, bool cancelled) {
            // Casting the address gives null for another kind of screen, where casting the
            // reference would throw.
            auto* e = dynamic_cast<LegendViewController*>(&s);
            // A cancel is reported as a null view, and startLegendAsTable inserts nothing for it.
            // The view is fetched before the dismissal below, while the editor is certainly still
            // there.
            if (done)
                done(!cancelled && e ? e->finalView() : nullptr);
            PopupManager::sharedInstance().dismissViewController(&s, true);
        });
        PopupManager::sharedInstance().presentViewController(nav, L(table ? "Table" : "Legend"),
                                                             platform::ModalPresentationStyle::FormSheet, true);
    };
}

// Works as a toggle: with a popup open, the tap closes it and shows no menu, so a second tap on
// the button puts the toolbox away.
void ToolHelper::toolsTapped()
{
    auto& popups = PopupManager::sharedInstance();
    if (popups.isPopupVisible()) {
        popups.dismissPopupsAnimated(true);
        return;
    }
    auto menu = platform::ViewController::create<ToolboxViewController>();
    auto nav = platform::ViewController::create<platform::NavigationController>(menu);
    const bool phone = DeviceHardware::isPhone();
    nav->setPreferredContentSize(phone ? QSizeF(650, 600) : QSizeF(320, 580));
    QPointer<ToolHelper> self(this);
    // The menu reports its choice only through this handler. The choice is passed to toolSelected
    // unless the menu was cancelled or the helper has gone.
    menu->setDismissed([self, phone](BaseViewController& screen, bool cancelled) {
        auto* toolbox = dynamic_cast<ToolboxViewController*>(&screen);
        // Copied out now, because the phone branch uses it in a completion that may run when the
        // menu no longer exists.
        const int picked = toolbox ? toolbox->selectedToolType() : 0;
        if (phone) {
            // The command waits for the dismissal to complete, since many commands present a
            // screen of their own and would otherwise do so while the menu is still closing.
            PopupManager::sharedInstance().dismissViewController(&screen, true, [self, cancelled, picked] {
                if (self && !cancelled)
                    self->toolSelected(picked);
            });
            return;
        }
        PopupManager::sharedInstance().dismissPopover(&screen, true);
        if (self && !cancelled)
            self->toolSelected(picked);
    });
    if (phone)
        popups.presentViewController(nav, QString(), platform::ModalPresentationStyle::Popover,
                                     platform::Anchor(m_tools), true);
    else
        popups.showPopoverWithViewController(nav, platform::Anchor(m_tools), {}, true);
}

// Gives the fixed English name used for analytics, not a localized title. A number outside 0 to 12
// gives a null string.
QString ToolHelper::commandName(int number)
{
    static const char* const names[13] = {"Tutorials", "Collage", "Text",  "Stamp", "Effect", "Shape", "Blender",
                                          "ScribbletWithFriends", "Crop", "Resize", "Table", "Legend", "Stylus"};
    return number >= 0 && number < 13 ? QString::fromLatin1(names[number]) : QString();
}

// Runs one toolbox entry by its number. The current draw tool is reset first, even for a number
// that is then rejected: 13 or -1 resets the tool but logs and runs nothing.
void ToolHelper::toolSelected(int number)
{
    resetDrawTool();
    // Guards the index into toolboxCommands below, whose 13 entries are numbered 0 to 12. The
    // bound must follow any change to that list.
    if (number < 0 || number > 12)
        return;
    Analytics::logEvent(QStringLiteral("ToolTapped"), QVariantList{QStringLiteral("Name"), commandName(number)});
    // An entry may be an empty function; it is then logged but not called.
    if (const auto& command = toolboxCommands[size_t(number)])
        command();
}

void ToolHelper::resetDrawTool()
{
    if (drawToolReset)
        drawToolReset();
}

// The page is told the width it gets: a pad asks for "tutorials3?app=1&width=500", other devices
// send width=0.
QUrl ToolHelper::tutorialsUrl()
{
    return QUrl(QStringLiteral("%1/tutorials3?app=1&width=%2")
                    .arg(AppConstants::appWebLink())
                    .arg(DeviceHardware::isIPad() ? 500 : 0));
}

void ToolHelper::showTutorials()
{
    // Without a connection the command ends silently, and no empty page is opened.
    if (!HttpRequest::internetAvailable())
        return;
    const QString title = L("Tutorials");
    auto page = platform::ViewController::create<WebViewViewController>(tutorialsUrl(), title);
    page->setShowDoneButton(true);
    page->setShowBackForwardButtons(true);
    page->setDisabledPathPrefixes({QStringLiteral("/watch")});
    page->setDisabledPaths({QString(), QStringLiteral("/")});
    page->setDismissed([](BaseViewController& screen, bool) {
        PopupManager::sharedInstance().dismissViewController(&screen, true);
    });
    PopupManager::sharedInstance().presentViewController(page, title, platform::ModalPresentationStyle::FullScreen,
                                                         true);
}

// Shows the progress display first and starts the text tool a moment later, on the main queue.
void ToolHelper::startText()
{
    QPointer<ToolHelper> self(this);
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    // The 0.1 second delay lets the event loop run, so the progress display can be painted before
    // startText occupies the main thread. Calling it directly could finish the work before
    // anything was drawn.
    platform::Dispatch::mainAfter(0.1, [self, hud] {
        if (self && self->vc()->textHelper())
            self->vc()->textHelper()->startText(QString(), AppConstants::appFontsPath());
        // Hidden whether or not the text tool could start, so the display can't stay up when the
        // helper is gone.
        if (hud)
            hud->hide(true);
    });
}

// The flag is ignored, so true and false do the same.
void ToolHelper::startEffectAndShowColorFilter(bool)
{
    // The toolbox's effects always offer every effect; the effect helper asks which layer.
    if (EffectHelper* effects = vc()->effectHelper())
        effects->effectCommand(platform::Anchor(m_tools));
}

// Blends the canvas's foreground and background through the blender helper and puts the result
// back as the foreground. Both the canvas and the helper are needed; without either nothing opens.
void ToolHelper::showBlender()
{
    DrawableImageView* canvas = vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
    BlenderHelper* blender = vc()->blenderHelper();
    if (!canvas || !blender)
        return;
    QPointer<ToolHelper> self(this);
    blender->startWithForeground(canvas->foreground(), canvas->background(), [self](const platform::ImagePtr& image) {
        // The canvas is looked up again instead of captured, because the result arrives later and
        // the canvas may have been replaced or destroyed by then. A null image leaves the
        // foreground as it was.
        DrawableImageView* c = self && self->vc()->drawHelper() ? self->vc()->drawHelper()->drawableImage() : nullptr;
        if (c && image)
            c->setForegroundImage(image);
    });
}

void ToolHelper::showScribbletWithFriends()
{
    // Popups are closed without animation so that none is still fading out when the multi-peer
    // screen is asked for.
    PopupManager::sharedInstance().dismissPopupsAnimated(false);
    if (DrawHelper* draw = vc() ? vc()->drawHelper() : nullptr)
        draw->showMultiPeer();
}

// Lends the live canvas widget to the image editor. Drawing and scrolling are off from just before
// the editor opens until it is dismissed, and every way out of this method after that point must
// turn them on again.
void ToolHelper::showCrop()
{
    DrawHelper* draw = vc()->drawHelper();
    DrawableImageView* canvas = draw ? draw->drawableImage() : nullptr;
    if (!canvas || !showImageEditorWithCustomView)
        return;
    const QSizeF size = canvas->size();
    // Remembered because the editor works on the canvas widget itself; a cancel puts this geometry
    // back.
    const QRect frame = canvas->geometry();
    draw->enableDrawingAndScrolling(false, false);
    QPointer<ToolHelper> self(this);
    QPointer<DrawableImageView> view(canvas);
    // Applies the flips, rotation and crop in one call to the draw helper. It answers true even
    // when the helper has gone and nothing was applied.
    CustomEditBlock edit = [self](bool flipH, bool flipV, double degrees, const QRectF& crop) {
        if (self && self->vc()->drawHelper())
            self->vc()->drawHelper()->flipHorizontal(flipH, flipV, degrees, crop, QSizeF(0, 0)); // no resize
        return true;
    };
    auto dismissed = [self, view, frame](bool cancelled) {
        if (!self)
            return;
        // Only a cancel restores the old frame and displays the canvas again. After an accepted
        // edit the old frame may no longer fit the cropped picture.
        if (cancelled && view) {
            view->setGeometry(frame);
            self->vc()->displayView(view);
        }
        // Done for both outcomes, as it undoes the switch-off made before the editor opened.
        if (DrawHelper* d = self->vc()->drawHelper())
            d->enableDrawingAndScrolling(true, true);
    };
    if (!showImageEditorWithCustomView(canvas, size, edit, dismissed))
        draw->enableDrawingAndScrolling(true, true); // no editor: as it was
}

// Collects the canvas size and the bounds for the resize screen, in whole pixels. Without a canvas
// the default limits are returned.
ToolHelper::ResizeLimits ToolHelper::resizeLimits() const
{
    ResizeLimits limits;
    DrawableImageView* canvas = vc()->drawHelper() ? vc()->drawHelper()->drawableImage() : nullptr;
    if (!canvas)
        return limits;
    const QSizeF size = canvas->size();
    const QSizeF min = ImageEditorViewController::minImageSize();
    const QSizeF max = ImageEditorViewController::maxImageSize();
    limits.width = side(size.width());
    limits.height = side(size.height());
    // The lower bound never exceeds the present size, so a small canvas starts inside its own
    // range: if the minimum were 100 and the canvas 60 wide, minWidth would be 60.
    limits.minWidth = std::min(limits.width, side(min.width()));
    limits.maxWidth = side(max.width());
    limits.minHeight = std::min(limits.height, side(min.height()));
    limits.maxHeight = side(max.height());
    return limits;
}

void ToolHelper::showResize()
{
    if (!showResizeInput)
        return;
    const ResizeLimits limits = resizeLimits();
    // side() turns an unusable size into 0, and 0.5 also truncates to 0, so such a canvas stops
    // here and opens no screen.
    if (limits.width < 1 || limits.height < 1)
        return;
    QPointer<ToolHelper> self(this);
    showResizeInput(limits, platform::Anchor(m_tools), [self](bool cancelled, int width, int height) {
        if (self && !cancelled)
            self->resizeImageToWidth(width, height);
    });
}

// Resizes through the same draw helper call that crop uses: no flips, angle 0 and a null crop
// rectangle leave the size as the only change. Crop does the reverse and passes a 0 x 0 size to
// mean no resize.
void ToolHelper::resizeImageToWidth(int width, int height)
{
    if (width < 1 || height < 1)
        return;
    if (DrawHelper* draw = vc()->drawHelper())
        draw->flipHorizontal(false, false, 0, QRectF(), QSizeF(width, height));
}

// Opens the legend editor on the JSON saved last time. Table and legend have separate entries in
// the settings, so editing one leaves the other alone.
void ToolHelper::startLegendAsTable(bool table)
{
    if (!showLegendEditor)
        return;
    UserSettings& s = settings();
    const QString json = table ? s.tableJSON() : s.legendJSON();
    QPointer<ToolHelper> self(this);
    // Captures the flag as well, so that the text goes back to the entry it was read from. The
    // settings are fetched anew through the guarded helper instead of keeping the reference above
    // alive in a closure.
    auto save = [self, table](const QString& text) {
        if (!self)
            return;
        UserSettings& store = self->settings();
        if (table)
            store.setTableJSON(text);
        else
            store.setLegendJSON(text);
        store.save();
    };
    // A null view means the editor was cancelled. Otherwise the finished view goes to the insert
    // helper, which places it.
    auto done = [self](QWidget* finalView) {
        if (self && finalView && self->vc()->insertHelper())
            self->vc()->insertHelper()->startInsertWithView(finalView);
    };
    showLegendEditor(table, json, save, done);
}

void ToolHelper::startStylus()
{
    const QString connect = L("Connect");
    const QString buy = L("Buy");
    // The handler captures the two titles and not the helper, so it needs no guard: it touches
    // only shared services.
    PopupManager::sharedInstance().showActionSheet(
        platform::Anchor(m_drawTool), L("Title_PogoConnect"), {connect, buy, L("Cancel")},
        [connect, buy](platform::ActionSheet& sheet, int index) {
            // The choice is matched by title and not by index, so the order of the buttons can
            // change freely. Cancel matches neither title and does nothing.
            const QString title = sheet.buttonTitleAtIndex(index);
            if (title == connect) {
                // A desktop tablet pen needs no pairing: the tablet handler reads it.
                StylusHandler::setCurrentHandler(std::make_shared<TabletStylusHandler>());
                PopupManager::sharedInstance().showToast(L("Text_StylusConnected"));
            } else if (title == buy) {
                platform::ExternalOpener::openUrl(QUrl(AppConstants::appStylusStoreLink()),
                                                  platform::UrlSchemeFilter());
            }
        },
        true);
}

} // namespace inkora
