/*
 * Runs one photo edit from loading to a written JPEG. startContentEditing decodes the photo and
 * schedules displayFullImage, which builds the toolbar and has createDrawableImage turn the photo
 * into a canvas. The buttons then switch between pen, eraser and a text overlay, whose side panel
 * is made once and reused. finishContentEditing burns the text in, flattens the canvas and writes
 * the file; cancelContentEditing just discards. Both end in cleanup, so a new edit has to begin
 * with startContentEditing. Callbacks hold the controller through a QPointer because they may
 * outlive it.
 */
#include "extensions/InkoraExtensionViewController.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "color/ColorPickerScrollView.h"
#include "extensions/PhotoLoader.h"
#include "overlays/TextOverlay.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "settings/EditionSettings.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "ui/ImageScrollView.h"
#include "text/FontHelper.h"
#include "overlays/TextViewController.h"
#include "tools/BrushSettingsViewController.h"
#include "tools/EraserDrawTool.h"
#include "tools/PenDrawTool.h"
#include "tools/SoftSettingsViewController.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/OverlayController.h"
#include "ui/PickerScrollView.h"
#include "ui/ViewControllerExtensions.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPalette>

namespace inkora {

namespace {

// A toolbar button's opacity: kept in its "alpha" property and painted through
// the palette (a graphics effect would fight the toolbar's own painting).
void setAlpha(QWidget* view, double alpha)
{
    view->setProperty("alpha", alpha);
    view->setWindowOpacity(alpha);
    // The dimming is done by an opacity effect on the button's descendants. An effect already
    // there is reused with the new value, and full opacity removes it, which also deletes it.
    for (QWidget* child : view->findChildren<QWidget*>()) {
        // The selection bar, if the button carries one, keeps its full strength.
        if (child->objectName() == QLatin1String("highlightBar"))
            continue;
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(child->graphicsEffect());
        if (alpha >= 1.0) {
            if (effect)
                child->setGraphicsEffect(nullptr);
        } else {
            if (!effect) {
                effect = new QGraphicsOpacityEffect(child);
                child->setGraphicsEffect(effect);
            }
            effect->setOpacity(alpha);
        }
    }
}

} // namespace

InkoraExtensionViewController::InkoraExtensionViewController()
    : RootViewController(MainViewControllerBlock{}, true, true)
{
}

// An overlay has no parent between addTextOverlay and addTextOverlayInternal, so no widget tree
// would delete it if the controller went away in between.
InkoraExtensionViewController::~InkoraExtensionViewController()
{
    if (m_currentTextOverlay)
        delete m_currentTextOverlay.data();
}

// Returns false if the photo cannot be read; the reason stays in m_loadError, and bakeFinalImage
// reports it if the edit is finished all the same. True means only that the photo was decoded: the
// canvas is made later, in displayFullImage, and may still fail there.
bool InkoraExtensionViewController::startContentEditing(const ContentEditingInput& input,
                                                        const platform::ImagePtr& placeholderImage)
{
    m_input = input;
    m_loadError.clear();
    QWidget* root = view();
    if (placeholderImage) {
        auto* placeholder = new QLabel;
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setPixmap(QPixmap::fromImage(placeholderImage->uprightQImage())
                                   .scaled(root->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        placeholder->resize(root->size());
        m_placeHolder = placeholder;
        mainViewController()->displayView(placeholder);
    }
    // Decoded straight into the working size: the same pixels as reading in full
    // and fitting afterwards, at a fraction of the memory.
    m_image = PhotoLoader::read(input.fullSizeImageURL, DeviceHardware::maxSuggestedImageSize(), &m_loadError);
    if (!m_image) {
        // The placeholder is taken off the screen at once, since createDrawableImage, which
        // otherwise replaces it, will not run for this photo.
        if (m_placeHolder) {
            mainViewController()->displayView(nullptr);
            m_placeHolder = nullptr;
        }
        return false;
    }

    // Settings and theme have to be in place before displayFullImage, which takes its button
    // pictures from the theme and the brush colour from the settings. A stored theme of -1 is
    // replaced by the light one.
    UserSettings& settings = UserSettings::sharedInstance();
    settings.load();
    if (settings.currentTheme() == -1)
        settings.setCurrentTheme(kThemeLight);
    SetInkoraTheme(settings.currentTheme());
    PickerScrollView::setHighlightColor(InkoraTheme() == kThemeLight ? platform::Color::rgb(0.2, 0.6, 0.2, 1)
                                                                      : platform::Color::rgb(1, 1, 0, 1));
    QPointer<InkoraExtensionViewController> self(this);
    platform::Dispatch::main([self] {
        if (self)
            self->displayFullImage();
    });
    return true;
}

void InkoraExtensionViewController::displayFullImage()
{
    auto nav = mainNavigationController();
    nav->setNavigationBarHidden(true);
    nav->toolbar()->updateFromAppearanceProxy();
    if (auto side = sideNavigationController())
        side->navigationBar()->updateFromAppearanceProxy();

    QPointer<InkoraExtensionViewController> self(this);
    // Turns a member function into a button handler that does nothing once the controller is gone.
    auto action = [self](void (InkoraExtensionViewController::*fn)()) {
        return [self, fn](platform::BarButtonItem&) {
            if (self)
                (self.data()->*fn)();
        };
    };
    m_undo = Helpers::barItemWithImage(GetThemeImage(14), action(&InkoraExtensionViewController::undoTapped));
    m_redo = Helpers::barItemWithImage(GetThemeImage(15), action(&InkoraExtensionViewController::redoTapped));
    m_brush = Helpers::barItemWithImage(GetThemeImage(7), action(&InkoraExtensionViewController::brushTapped));
    m_eraser = Helpers::barItemWithImage(GetThemeImage(8), action(&InkoraExtensionViewController::eraserTapped));
    m_text = Helpers::barItemWithImage(GetThemeImage(19), action(&InkoraExtensionViewController::textTapped));
    m_undo->setObjectName(QStringLiteral("undo"));
    m_redo->setObjectName(QStringLiteral("redo"));
    m_brush->setObjectName(QStringLiteral("brush"));
    m_eraser->setObjectName(QStringLiteral("eraser"));
    m_text->setObjectName(QStringLiteral("text"));

    QPalette pal = view()->palette();
    pal.setColor(QPalette::Window, Qt::black);
    view()->setPalette(pal);
    view()->setAutoFillBackground(true);

    platform::BarButtonItems items;
    const platform::BarButtonItem::Ptr buttons[] = {m_undo, m_redo, m_brush, m_eraser, m_text};
    // On an iPad the five buttons sit together in the middle with gaps of 16, between two flexible
    // spaces; elsewhere a flexible space before, between and after them spreads them over the
    // whole width.
    if (DeviceHardware::isIPad()) {
        items.push_back(Helpers::flexSpace());
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                items.push_back(Helpers::fixedSpaceWithWidth(16));
            items.push_back(buttons[i]);
        }
        items.push_back(Helpers::flexSpace());
    } else {
        items.push_back(Helpers::flexSpace());
        for (const auto& b : buttons) {
            items.push_back(b);
            items.push_back(Helpers::flexSpace());
        }
    }
    mainViewController()->setToolbarItems(items);
    nav->setToolbarHidden(false);

    // There is no canvas yet, so this switches undo and redo off; createDrawableImage calls it
    // again once the canvas is there. If the canvas cannot be made, both stay off.
    updateUndoRedo();
    highlightBarButtonItem(m_brush);
    updateBrushButtonImage();
    createDrawableImage();
}

void InkoraExtensionViewController::updateBrushButtonImage()
{
    if (!m_brush)
        return;
    const UserSettings& settings = UserSettings::sharedInstance();
    ColorPickerScrollView::updateDrawToolImage(GetThemeImage(7), m_brush, &settings.brushColor(), true);
}

// Consumes m_image: the photo is moved out, so a second call without a new load removes the old
// canvas and leaves none. Each early return therefore ends without a canvas, which the other
// methods test for before they use it.
void InkoraExtensionViewController::createDrawableImage()
{
    if (m_drawableImage) {
        mainViewController()->displayView(nullptr);
        delete m_drawableImage.data();
    }
    platform::ImagePtr image = std::move(m_image);
    m_image.reset();
    if (m_placeHolder) {
        m_placeHolder->hide();
        m_placeHolder->deleteLater();
        m_placeHolder = nullptr;
    }
    if (!image)
        return;
    const int maxSide = DeviceHardware::maxSuggestedImageSize();
    // Catches a picture still larger than the working size on either side. If resizing fails, the
    // larger picture is used as it is.
    if (image->pixelWidth() > maxSide || image->pixelHeight() > maxSide) {
        if (auto resized = Helpers::resizeImage(image.get(), QSizeF(maxSide, maxSide)))
            image = resized;
    }
    // The orientation has to be dealt with first, because the next line keeps only the pixels and
    // labels them upright at scale 1; any turn still recorded beside them would be lost.
    image = Helpers::fixOrientation(image);
    image = platform::Image::create(image->pixels(), 1.0, platform::ImageOrientation::Up);

    auto info = DrawingInfo::createWithPictures(image, nullptr, QString(), QString());
    // The message waits in m_loadError until bakeFinalImage finds no canvas and hands it out as
    // the output's error.
    if (!info) {
        m_loadError = QStringLiteral("Not enough memory for a %1 × %2 drawing")
                          .arg(image->pixelWidth())
                          .arg(image->pixelHeight());
        return;
    }
    auto* canvas = new DrawableImageView(info);
    canvas->setObjectName(QStringLiteral("photoCanvas"));
    canvas->setDelegate(this);
    m_drawableImage = canvas;
    mainViewController()->displayView(canvas);
    const UserSettings& settings = UserSettings::sharedInstance();
    canvas->setCurrentDrawTool(canvas->penDrawTool());
    BrushSettingsViewController::updateStrokeDrawTool(*canvas->penDrawTool(), settings);
    if (auto* sv = mainViewController()->scrollView()) {
        if (auto* isv = qobject_cast<ImageScrollView*>(sv->widget()))
            isv->setPadEdges(!settings.allowZoomingOut());
    }
    QPointer<InkoraExtensionViewController> self(this);
    // Taps arrive in the coordinates of the main view and are mapped to the canvas, which must be
    // a descendant of that view for mapFrom to work. The canvas is tested on each tap because
    // cleanup deletes it without removing this block.
    mainViewController()->setTappedBlock([self](const TapInfo& tap) {
        if (!self || !self->m_drawableImage)
            return;
        const QPointF at = self->m_drawableImage->mapFrom(self->mainViewController()->view(), tap.location);
        self->m_drawableImage->tapped(at, tap.stylus, tap.pressure);
    });
    updateUndoRedo();
}

// Without a canvas both buttons are off. A disabled button is also dimmed to half opacity.
void InkoraExtensionViewController::updateUndoRedo()
{
    const auto apply = [](const platform::BarButtonItem::Ptr& item, bool on) {
        if (!item)
            return;
        item->setEnabled(on);
        if (QWidget* v = item->customView())
            setAlpha(v, on ? 1.0 : 0.5);
    };
    apply(m_undo, m_drawableImage && m_drawableImage->canUndo());
    apply(m_redo, m_drawableImage && m_drawableImage->canRedo());
}

// Moves the selection bar to the given button by deleting the old bar and making a new one. An
// item without a custom view is ignored, and the bar then stays where it was.
void InkoraExtensionViewController::highlightBarButtonItem(const platform::BarButtonItem::Ptr& item)
{
    if (!item || !item->customView())
        return;
    QWidget* custom = item->customView();
    QWidget* holder = nullptr;
    for (QObject* child : custom->children()) {
        // The first child widget that is not the bar is the one to underline. The bar has to be
        // skipped: the old one still exists at this point, and lower() has put it first among the
        // children, so highlighting the same button twice would otherwise measure the bar itself.
        if (auto* w = qobject_cast<QWidget*>(child); w && w->objectName() != QLatin1String("highlightBar")) {
            holder = w;
            break;
        }
    }
    if (!holder)
        holder = custom;
    if (m_line)
        delete m_line.data();
    const double toolbarHeight = mainNavigationController()->toolbar()->height();
    // In a toolbar at least 40 high the bar goes directly below the holder, in a lower one over
    // the holder's bottom edge.
    const double y = toolbarHeight >= 40 ? holder->height() : holder->height() - kHighlightHeight;
    // Drawn over the holder's bottom edge, so the holder must not clip it: the
    // bar lives in the custom view, placed where the holder's edge is.
    auto* bar = new QWidget(custom);
    bar->setObjectName(QStringLiteral("highlightBar"));
    bar->setProperty("tag", kHighlightTag);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->setStyleSheet(QStringLiteral("background: black; border: 1px solid yellow; border-radius: 4px;"));
    const QPoint origin = holder == custom ? QPoint(0, 0) : holder->pos();
    // Keeps the bar inside the custom view, which would clip it. Taking a bar 4 high as an
    // example, a holder at 2 with height 40 in a view of 44 asks for 42 and gets 40.
    const int top = std::min<int>(origin.y() + int(y), custom->height() - int(kHighlightHeight));
    bar->setGeometry(origin.x(), top, holder->width(), int(kHighlightHeight));
    bar->show();
    bar->lower();
    m_line = bar;
}

// The bar's geometry is fixed when it is made, so it is made again after each layout. The button
// is worked out from the canvas's current tool; anything but the pen or the eraser counts as text,
// because text mode clears the tool.
void InkoraExtensionViewController::viewDidLayoutSubviews()
{
    RootViewController::viewDidLayoutSubviews();
    if (!m_drawableImage || !m_brush)
        return;
    BaseDrawTool* current = m_drawableImage->currentDrawTool();
    if (current && current == static_cast<BaseDrawTool*>(m_drawableImage->penDrawTool().get()))
        highlightBarButtonItem(m_brush);
    else if (current && current == static_cast<BaseDrawTool*>(m_drawableImage->eraserDrawTool().get()))
        highlightBarButtonItem(m_eraser);
    else
        highlightBarButtonItem(m_text);
}

void InkoraExtensionViewController::undoTapped()
{
    if (m_drawableImage)
        m_drawableImage->undo();
    updateUndoRedo();
}

void InkoraExtensionViewController::redoTapped()
{
    if (m_drawableImage)
        m_drawableImage->redo();
    updateUndoRedo();
}

// The first tap selects the pen; a tap while the pen is already selected opens its settings. The
// side panel is hidden either way, but a text overlay stays on the canvas and remains current.
void InkoraExtensionViewController::brushTapped()
{
    hideSideViewControllerAnimated(true);
    highlightBarButtonItem(m_brush);
    if (!m_drawableImage)
        return;
    if (m_drawableImage->currentDrawTool() == static_cast<BaseDrawTool*>(m_drawableImage->penDrawTool().get()))
        showBrushSettings();
    else
        m_drawableImage->setCurrentDrawTool(m_drawableImage->penDrawTool());
}

// Works like brushTapped: select first, and open the settings on a tap when the eraser is already
// in use.
void InkoraExtensionViewController::eraserTapped()
{
    hideSideViewControllerAnimated(true);
    highlightBarButtonItem(m_eraser);
    if (!m_drawableImage)
        return;
    if (m_drawableImage->currentDrawTool() == static_cast<BaseDrawTool*>(m_drawableImage->eraserDrawTool().get()))
        showEraserSettings();
    else
        m_drawableImage->setCurrentDrawTool(m_drawableImage->eraserDrawTool());
}

namespace {

// The screen is wrapped in a navigation controller, and it is this wrapper that the overlay
// controller receives, so removeSettings has to name the wrapper as well.
template <class Screen>
void presentSettings(const std::shared_ptr<Screen>& screen)
{
    ViewControllerExtensions::addCancelButton(*screen);
    ViewControllerExtensions::addDoneButton(*screen);
    screen->setTitle(platform::localized(QStringLiteral("Settings")));
    auto nav = platform::ViewController::create<platform::NavigationController>(screen);
    nav->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
    OverlayController::sharedInstance().addOverlayViewController(nav, true, true);
}

void removeSettings(BaseTableViewController& screen)
{
    // Finds what was actually added as the overlay: the navigation controller around the screen,
    // or the screen itself if it has none.
    platform::ViewController* shown = screen.navigationController() ? static_cast<platform::ViewController*>(
                                                                          screen.navigationController())
                                                                    : &screen;
    OverlayController::sharedInstance().removeOverlayViewController(shown, true);
}

} // namespace

void InkoraExtensionViewController::showBrushSettings()
{
    auto screen = platform::ViewController::create<BrushSettingsViewController>();
    screen->setShowGlow(true);
    screen->setShowTint(true);
    screen->updateFromSettings(UserSettings::sharedInstance());
    QPointer<InkoraExtensionViewController> self(this);
    // Order matters on acceptance: the screen's values go into the settings first, because both
    // the pen and the button picture are then refreshed from the settings. The screen is removed
    // after a cancel too, and even if the controller has gone.
    screen->setDismissed([self](BaseTableViewController& s, bool cancelled) {
        if (!cancelled && self) {
            auto& vc = static_cast<BrushSettingsViewController&>(s);
            UserSettings& settings = UserSettings::sharedInstance();
            vc.updateSettings(settings);
            if (self->m_drawableImage)
                BrushSettingsViewController::updateStrokeDrawTool(*self->m_drawableImage->penDrawTool(), settings);
            self->updateBrushButtonImage();
        }
        removeSettings(s);
    });
    m_openSettings = screen;
    presentSettings(screen);
}

void InkoraExtensionViewController::showEraserSettings()
{
    auto screen = platform::ViewController::create<EraserSettingsViewController>();
    screen->updateFromSettings(UserSettings::sharedInstance());
    QPointer<InkoraExtensionViewController> self(this);
    // As for the brush, the settings are written before the tool is refreshed from them. The
    // eraser's button shows no setting, so its picture is left alone.
    screen->setDismissed([self](BaseTableViewController& s, bool cancelled) {
        if (!cancelled && self) {
            auto& vc = static_cast<EraserSettingsViewController&>(s);
            UserSettings& settings = UserSettings::sharedInstance();
            vc.updateSettings(settings);
            if (self->m_drawableImage)
                EraserSettingsViewController::updateEraserDrawTool(*self->m_drawableImage->eraserDrawTool(), settings);
        }
        removeSettings(s);
    });
    m_openSettings = screen;
    presentSettings(screen);
}

void InkoraExtensionViewController::textTapped()
{
    highlightBarButtonItem(m_text);
    // Leaves the canvas without a drawing tool; viewDidLayoutSubviews reads that state as text
    // mode.
    if (m_drawableImage)
        m_drawableImage->clearCurrentDrawTool();
    showTextSettings();
}

void InkoraExtensionViewController::showTextSettings()
{
    // The panel is made on first use and kept until cleanup, so later overlays share it.
    if (!m_textVC) {
        // The panel lists the registry's fonts: it is filled before the panel is made.
        (void)FontHelper::sharedInstance();
        auto panel = platform::ViewController::create<TextPanel>();
        panel->setTitle(platform::localized(QStringLiteral("Title_TextPicker")));
        panel->setHideSampleTextInitially(true);
        QPointer<InkoraExtensionViewController> self(this);
        auto toggle = [self](platform::BarButtonItem&) {
            if (self)
                self->textVCToggle();
        };
        panel->navigationItem().setLeftBarButtonItem(Helpers::barItemWithImage(GetThemeImage(23), toggle));
        // Other devices get a Done button in addition to the one on the left; both call the same
        // toggle.
        if (!DeviceHardware::isIPad())
            panel->navigationItem().setRightBarButtonItem(
                Helpers::barItemWithSystemItem(platform::BarButtonItem::SystemItem::Done, toggle));
        // Looks up the current overlay at the time of each change instead of capturing one, so
        // that the shared panel follows whichever overlay is current.
        panel->setTextChangedBlock([self](TextPanel& p) {
            if (self && self->m_currentTextOverlay)
                self->m_currentTextOverlay->viewControllerChanged(&p);
        });
        m_textVC = panel;
    }
    addTextOverlay();
}

void InkoraExtensionViewController::addTextOverlay()
{
    // While there is a current overlay, the text button only shows or hides the panel. A new
    // overlay is made once the last one has been deleted or burned in.
    if (m_currentTextOverlay) {
        toggleSideViewControllerAnimated(true);
        return;
    }
    auto* overlay = new TextOverlay;
    overlay->setObjectName(QStringLiteral("photoTextOverlay"));
    // Recorded before the panel is shown, so that another tap on the text button before the
    // completion runs takes the branch above and does not make a second overlay.
    m_currentTextOverlay = overlay;
    m_textVC->setOverlay(overlay);
    QPointer<InkoraExtensionViewController> self(this);
    showSideViewController(m_textVC, true, [self] {
        if (!self)
            return;
        self->addTextOverlayInternal();
        if (self->m_textVC)
            self->m_textVC->showKeyboard();
    });
}

// Second half of addTextOverlay, run from the side panel's completion. By then the overlay may
// have been deleted or cleanup may have dropped the panel, and in either case there is nothing to
// place.
void InkoraExtensionViewController::addTextOverlayInternal()
{
    TextOverlay* overlay = m_currentTextOverlay;
    if (!overlay || !m_textVC)
        return;
    const double side = DeviceHardware::isIPad() ? 300 : 200;
    QWidget* host = mainViewController()->view();
    // Overlays live on the canvas, which burns them in through their own transform.
    if (m_drawableImage)
        m_drawableImage->addBurnableView(overlay);
    else
        overlay->setParent(host);
    // The box starts at the parent's top left corner: a side of 300 with its centre at (150, 150)
    // covers 0 to 300 both ways.
    overlay->setBounds(QRectF(0, 0, side, side));
    overlay->setCenter(QPointF(side / 2, side / 2));
    overlay->setMinScale(0.1);
    overlay->setMaxScale(1.4);
    overlay->viewControllerCreated(m_textVC.get());
    m_textVC->updateOverlay();
    overlay->addDefaultLongTapBlockInView(host);
    overlay->show();
    overlay->raise();
    QPointer<InkoraExtensionViewController> self(this);
    overlay->tappedBlock = [self](RotateScaleMoveView& v, QPointF) {
        if (self)
            self->textOverlayTapped(static_cast<TextOverlay&>(v));
    };
    // The overlay that comes to the front becomes the one that the panel edits and that
    // bakeFinalImage burns in.
    overlay->broughtToFrontBlock = [self](RotateScaleMoveView& v) {
        if (!self)
            return;
        self->m_currentTextOverlay = static_cast<TextOverlay*>(&v);
        if (self->m_textVC)
            self->m_textVC->setOverlay(self->m_currentTextOverlay);
    };
    // Only forgets the overlay. With the pointer empty, the next tap on the text button creates a
    // new one.
    overlay->deletedBlock = [self](RotateScaleMoveView&) {
        if (self)
            self->m_currentTextOverlay = nullptr;
    };
}

// Enters text mode as textTapped does, but shows the panel rather than toggling it, so tapping an
// overlay never hides a panel that is open.
void InkoraExtensionViewController::textOverlayTapped(TextOverlay&)
{
    if (m_drawableImage)
        m_drawableImage->clearCurrentDrawTool();
    highlightBarButtonItem(m_text);
    QPointer<InkoraExtensionViewController> self(this);
    showSideViewControllerAnimated(true, [self] {
        if (self && self->m_textVC)
            self->m_textVC->showKeyboard();
    });
}

void InkoraExtensionViewController::textVCToggle() { toggleSideViewControllerAnimated(true); }

// Keyboard focus is given up before the question is answered. A text overlay counts as a change by
// itself, since it is not drawn into the picture until the edit is finished.
bool InkoraExtensionViewController::shouldShowCancelConfirmation()
{
    ViewControllerExtensions::findFirstResponderAndResign(view());
    return (m_drawableImage && m_drawableImage->canUndo()) || m_currentTextOverlay;
}

// A call made while another is pending is dropped, and its completion is never called; neither is
// it called if the controller is gone by the time the work runs. The flag is cleared before the
// completion so that the completion may call back in.
void InkoraExtensionViewController::finishContentEditing(FinishBlock completion)
{
    if (m_finishing)
        return;
    m_finishing = true;
    QPointer<InkoraExtensionViewController> self(this);
    platform::Dispatch::main([self, completion = std::move(completion)] {
        if (!self)
            return;
        auto output = self->bakeFinalImage();
        self->m_finishing = false;
        if (completion)
            completion(output);
    });
}

void InkoraExtensionViewController::cancelContentEditing() { cleanup(); }

// Always returns an output, with `error` set if no picture was written, and always ends in
// cleanup, so the canvas is gone after a failure as well and the same edit cannot be tried again.
std::shared_ptr<ContentEditingOutput> InkoraExtensionViewController::bakeFinalImage()
{
    auto output = std::make_shared<ContentEditingOutput>(m_input);
    output->adjustmentData.formatIdentifier = EditionSettings::current().product.bundleIdentifier;
    output->adjustmentData.formatVersion = QString::fromLatin1(kAdjustmentVersion);
    output->adjustmentData.data = QByteArray();

    if (!m_drawableImage) {
        output->error = m_loadError.isEmpty() ? QStringLiteral("There is no picture to save") : m_loadError;
        cleanup();
        return output;
    }
    // The text has to be drawn in before flattenToBackground, because the JPEG is made from the
    // background alone.
    if (m_currentTextOverlay) {
        // Drawn through the overlay's own transform, as the canvas shows it.
        if (m_currentTextOverlay->parentWidget() == m_drawableImage.data())
            m_drawableImage->burnBurnableViews({m_currentTextOverlay.data()});
        else if (QWidget* content = m_currentTextOverlay->contentView())
            m_drawableImage->drawView(content);
        delete m_currentTextOverlay.data();
        m_currentTextOverlay = nullptr;
    }
    m_drawableImage->flattenToBackground();
    const auto& background = m_drawableImage->info()->background();
    const QByteArray jpeg = background ? platform::ImageJPEGRepresentation(*background, 1.0) : QByteArray();
    // The write is checked: a picture that did not reach the disk is a failure,
    // and the settings of a failed edit are not kept.
    QString failure;
    // In this case the target file is never opened, so whatever is at that path stays untouched.
    if (jpeg.isEmpty()) {
        failure = QStringLiteral("The picture could not be encoded as JPEG");
    } else {
        QFile file(output->renderedContentURL);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            failure = QStringLiteral("Cannot write %1: %2").arg(output->renderedContentURL, file.errorString());
        else if (file.write(jpeg) != jpeg.size() || !file.flush())
            failure = QStringLiteral("Cannot write %1: %2").arg(output->renderedContentURL, file.errorString());
        // Closing can fail after a good write and flush, so the error is looked at once more. The
        // earlier message is built before this call, which may reset the file's error.
        file.close();
        if (failure.isEmpty() && file.error() != QFileDevice::NoError)
            failure = QStringLiteral("Cannot write %1: %2").arg(output->renderedContentURL, file.errorString());
        // A failed write must not leave a partial picture that could be taken for the result.
        if (!failure.isEmpty())
            QFile::remove(output->renderedContentURL);
    }
    if (failure.isEmpty())
        UserSettings::sharedInstance().save();
    else
        output->error = failure;
    cleanup();
    return output;
}

// Ends the edit for both finishing and cancelling. The canvas is taken off the display before it
// is deleted, so the main view is not left showing a dead widget. Members are tested and emptied,
// so a call with nothing open finds nothing to delete.
void InkoraExtensionViewController::cleanup()
{
    if (m_drawableImage) {
        m_drawableImage->resetUndoState();
        mainViewController()->displayView(nullptr);
        delete m_drawableImage.data();
        m_drawableImage = nullptr;
    }
    // Deals with an overlay that did not go with the canvas, such as one whose side panel had not
    // finished opening and which therefore has no parent.
    if (m_currentTextOverlay) {
        delete m_currentTextOverlay.data();
        m_currentTextOverlay = nullptr;
    }
    m_textVC.reset();
    // The side controller may still hold the text panel after m_textVC has let go of it, so its
    // list is emptied too.
    if (auto side = sideNavigationController())
        side->setViewControllers({});
}

} // namespace inkora
