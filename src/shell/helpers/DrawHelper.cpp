/*
 * Holds the canvas of the open drawing and links it to the autosave file, the tool settings, the
 * screen's input and a peer session. At start the autosave file is opened, or a blank page is
 * requested when there is none. Documents from the file, from new pictures, from the collage
 * snapshot and from peers all go through setupDrawableImageWithInfo, which swaps the canvas and
 * wires its hooks again. Changes on the canvas come back as delegate calls that set the undo and
 * redo flags and pass the change on to the peer helper. Work put off to the main queue holds a
 * QPointer, because the helper may be gone by the time it runs.
 */
#include "shell/helpers/DrawHelper.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "base/SelectedColor.h"
#include "effects/ImageEditorViewController.h"
#include "peer/MultiPeerHelper.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/GestureRecognizer.h"
#include "base/Analytics.h"
#include "settings/AppConstants.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/CollageHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/StateHelper.h"
#include "shell/helpers/InsertHelper.h"
#include "shell/helpers/ShareHelper.h"
#include "shell/helpers/ScissorsPopovers.h"
#include "shell/helpers/ToolAids.h"
#include "shell/helpers/ToolHelper.h"
#include "sources/BlankPage.h"
#include "ui/ImageScrollView.h"
#include "tools/BaseDrawTool.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/ScissorsDrawTool.h"
#include "tools/StylusHandler.h"
#include "tools/ToolTable.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>

namespace inkora {

namespace {
// Keys are plain Latin-1 literals; the result is the localized text, in which callers fill the
// placeholders themselves.
QString text(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}
} // namespace

// The disk check, the file move and the peer transport are stored as callables, so they can be
// exchanged without touching the methods that use them. Those methods test them for empty before
// the call.
DrawHelper::DrawHelper(MainViewController* vc) : BaseHelper(vc)
{
    warn = [](const QString& title, const QString& message) {
        PopupManager::sharedInstance().showAlert(title, message);
    };
    // This alert is static to the fill tool, not tied to one canvas, so the destructor has to take
    // it out again.
    FillDrawTool::setEmptyForegroundAlert([](const QString& title, const QString& message) {
        PopupManager::sharedInstance().showAlert(title, message);
    });
    freeDiskSpaceMB = [] { return DeviceHardware::readFreeDiskSpaceMB(); };
    // On POSIX systems std::rename puts the source in the place of an existing target in one step,
    // which loadTempImage relies on. QFile::rename would refuse because the working document
    // already exists.
    replaceFile = [](const QString& from, const QString& to) {
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    makePeerTransport = [] { return std::make_shared<MultiPeerHelper>(); };
}

DrawHelper::~DrawHelper()
{
    FillDrawTool::setEmptyForegroundAlert(nullptr);
    // The handler is global. It is cleared only while it is still the one installed by start, so a
    // handler set by someone else since then stays in place.
    if (m_tabletHandler && StylusHandler::currentHandler() == m_tabletHandler)
        StylusHandler::setCurrentHandler(nullptr);
    // The peer session ends before the canvas is deleted, because the peer helper was given a
    // pointer to that canvas.
    cleanup();
    delete m_view;
}

// Null while no canvas is open; callers test for it.
std::shared_ptr<DrawingInfo> DrawHelper::info() const
{
    return m_view ? m_view->info() : nullptr;
}

QVariantMap DrawHelper::getUndoState() const
{
    return m_view ? m_view->getUndoState() : QVariantMap();
}

DrawableImageView* DrawHelper::drawableImage() const
{
    return m_view;
}

// Null when there is no scroll view or when its widget is of another class, so callers check the
// result before using it.
ImageScrollView* DrawHelper::imageScrollView() const
{
    ZoomingScrollView* scroll = vc()->scrollView();
    return scroll ? dynamic_cast<ImageScrollView*>(scroll->widget()) : nullptr;
}

// --- life cycle ---

void DrawHelper::start()
{
    if (m_started)
        return;
    // Set before any work, so a second call returns at once even while the first page is still on
    // its way.
    m_started = true;
    // On a desktop the pen the system reports is the stylus from the start: its
    // pressure counts without a connect step (unless another handler is in place).
    const auto current = StylusHandler::currentHandler();
    // The exact type is compared, not the base class: a handler of a derived class counts as
    // chosen by someone and is kept.
    if (current && typeid(*current) == typeid(StylusHandler)) {
        m_tabletHandler = std::make_shared<TabletStylusHandler>();
        StylusHandler::setCurrentHandler(m_tabletHandler);
    }
    const QString path = settings().autosaveFile();
    bool opened = false;
    if (QFile::exists(path)) {
        // Success means that the canvas is already installed and displayed when this returns.
        opened = setupDrawableImageWithFileName(path);
        if (!opened && !m_view) {
            // Never overwrite a drawing we could not read: keep it beside the
            // working document under a new name, and say so once.
            const QString aside = path + QStringLiteral(".unreadable-")
                                  + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            if (QFile::rename(path, aside)) {
                // Remembers the new path, so that it can still be told where the unreadable
                // drawing went.
                m_movedAside = aside;
                INKORA_LOG(QStringLiteral("unreadable drawing moved to ") + aside);
                PopupManager::sharedInstance().showMessage(
                    text("Text_DrawingCouldNotBeOpened").arg(QFileInfo(aside).fileName()));
            } else {
                INKORA_LOG(QStringLiteral("unreadable drawing could not be moved aside: ") + path);
            }
        }
    }
    // There are three outcomes. An opened file goes straight on to the launch picture, no canvas
    // at all asks for a blank page, and a canvas that is already there without an opened file is
    // left alone.
    if (opened)
        handleLaunchImage();
    else if (!m_view)
        makeBlankDrawing();
    checkDiskSpace();
}

// True means only that the page was requested; the canvas arrives later through the image helper.
// False means that the file is in the way or that there is no image helper.
bool DrawHelper::makeBlankDrawing()
{
    const QString path = settings().autosaveFile();
    if (QFile::exists(path))
        return false; // an unreadable drawing that could not be moved aside stays untouched
    // The first page comes the way of every picked picture: a white canvas of the
    // blank size as a new drawing's background, behind the HUD. The launch
    // picture follows once it is there.
    ImagePickerHelper* images = vc()->imageHelper();
    if (!images)
        return false;
    // The mode is set before the picture is handed over, so that a mode left from an earlier pick
    // does not decide what happens to the blank page.
    images->setImagePickerMode(0);
    QPointer<DrawHelper> self(this);
    images->imagePicked(ImageEditorViewController::blankImage(), QString(), 5, [self] {
        if (self)
            self->handleLaunchImage();
    });
    return true;
}

// A picture handed over at launch comes before the getting started message: when there is one, the
// method returns early and the message keeps its turn for a later start.
void DrawHelper::handleLaunchImage()
{
    if (vc()->launchImageUrl().isValid()) {
        const QUrl url = vc()->launchImageUrl();
        // Cleared before the address is looked at, so a refused or unreadable picture is not tried
        // again on the next call.
        vc()->setLaunchImageUrl({});
        if (!url.isLocalFile()) {
            StateHelper::reportNotAFile(url);
            return;
        }
        const ImagePickerHelper::HandedPicture handed = ImagePickerHelper::readHandedPicture(url.toLocalFile());
        if (!handed.image) {
            ImagePickerHelper::reportHandedPicture(url.toLocalFile(), handed.problem);
            return;
        }
        vc()->imageHelper()->setImagePickerMode(1);
        vc()->imageHelper()->showImageEditorForImage(handed.image);
        return;
    }
    if (settings().showTutorial()) {
        // Switched off before the message is shown, so it appears once.
        settings().setShowTutorial(false);
        PopupManager::sharedInstance().showMessage(text("Text_GetStarted"));
    }
}

// The flag pairs this with resume: a repeated pause, or a resume without a pause before it, does
// not reach the canvas or the peers twice.
void DrawHelper::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    if (m_view)
        m_view->pause();
    if (m_drawPeerHelper && m_drawPeerHelper->peerInterface())
        m_drawPeerHelper->peerInterface()->applicationWillEnterBackground();
}

void DrawHelper::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    if (m_view)
        m_view->resume();
    if (m_drawPeerHelper && m_drawPeerHelper->peerInterface())
        m_drawPeerHelper->peerInterface()->applicationWillEnterForeground();
    // Free space may have changed while the app was away, so it is measured again.
    checkDiskSpace();
}

// Peers are told first, then the document's pending changes are flushed. The canvas stays open, as
// its deletion is left to the destructor.
void DrawHelper::stop()
{
    if (m_drawPeerHelper && m_drawPeerHelper->peerInterface())
        m_drawPeerHelper->peerInterface()->applicationWillTerminate();
    if (auto doc = info())
        doc->flush();
}

void DrawHelper::checkDiskSpace()
{
    // Only a figure that cannot be read is no reason to warn; a full disk (0 MB)
    // is the case the warning is for.
    const std::optional<quint64> free = freeDiskSpaceMB ? freeDiskSpaceMB() : std::nullopt;
    // The limit itself does not warn, only a figure below it. An unset reader counts as an
    // unreadable figure.
    if (!free || *free >= kLowDiskSpaceMB || !warn)
        return;
    const quint64 freeMB = *free;
    // The text carries two %@ marks. The first search fills in the app name, and the second then
    // finds the remaining mark and fills in the megabytes, so a translation has to keep this
    // order. A missing mark is skipped.
    QString message = text("Text_DiskSpaceLow");
    if (const auto at = message.indexOf(QStringLiteral("%@")); at >= 0)
        message.replace(at, 2, AppConstants::appName());
    if (const auto at = message.indexOf(QStringLiteral("%@")); at >= 0)
        message.replace(at, 2, QString::number(freeMB));
    warn(text("Warning"), message);
}

// --- documents ---

bool DrawHelper::setupDrawableImageWithFileName(const QString& path)
{
    // On failure nothing has been changed: the canvas shown before stays, and the reason goes to
    // the log.
    platform::OptionalError error;
    auto doc = DrawingInfo::createWithBackingFile(path, false, true, &error);
    if (!doc) {
        INKORA_LOG(QStringLiteral("drawing not opened: ") + (error ? error->description : QString()));
        return false;
    }
    setupDrawableImageWithInfo(doc);
    return true;
}

// Installs a document on a fresh canvas and deletes the previous one. A null document is ignored.
// fromPeer marks a drawing that came from the session, so that it is not sent back there.
void DrawHelper::setupDrawableImageWithInfo(const std::shared_ptr<DrawingInfo>& doc, bool fromPeer)
{
    if (!doc)
        return;
    auto* canvas = new DrawableImageView(doc);
    canvas->setViewController(vc());
    canvas->setDelegate(this);
    // A drawing received whole replaces this one only once it is kept as the previous one.
    canvas->setKeepPreviousDrawingHook([](DrawableImageView& c) { return saveRecentImage(&c); });
    // The new canvas is stored and displayed before the old one is deleted, so the screen does not
    // hold a deleted widget in between. The old canvas loses its delegate first and cannot report
    // to this helper while it is torn down.
    DrawableImageView* old = m_view;
    m_view = canvas;
    vc()->displayView(canvas);
    if (old) {
        old->setDelegate(nullptr);
        delete old;
    }
    // The buttons still show the state of the old canvas, so both are set from the history of the
    // new one.
    setUndoEnabled(canvas->canUndo());
    setRedoEnabled(canvas->canRedo());
    QPointer<DrawHelper> self(this);
    // The scroll view is looked up after displayView, since the block must sit on the view that
    // now shows the canvas.
    if (ImageScrollView* scroll = imageScrollView())
        scroll->setDidZoomBlock([self](int phase) {
            if (self)
                self->scrollViewZoomed(phase);
        });
    if (ToolHelper* tools = vc()->toolHelper())
        tools->refreshFromSettings();
    if (auto scissors = std::dynamic_pointer_cast<ScissorsDrawTool>(canvas->scissorsDrawTool())) {
        // Pasting puts the pasteboard's picture on the drawing at its own pixel
        // size as a movable overlay; sharing hands the cut-out to the share feature.
        scissors->setPasteBlock([self] {
            // The block lives in the scissors tool and may be called late, so both the helper and
            // the insert feature are checked at the time of the call.
            if (!self || !self->vc()->insertHelper())
                return;
            if (platform::ImagePtr image = ScissorsDrawTool::pasteboardImage())
                self->vc()->insertHelper()->startInsertWithImage(image, false);
        });
        scissors->setShareBlock([self](const platform::ImagePtr& cutOut) {
            if (self && cutOut && self->vc()->shareHelper())
                self->vc()->shareHelper()->startShareWithImage(cutOut);
        });
        installScissorsPopovers(canvas, scissors, vc()->view());
    }
    installFillAids(canvas, vc()->view(), canvas->fillDrawTool());
    if (auto clone = std::dynamic_pointer_cast<CloneStampDrawTool>(canvas->cloneStampDrawTool()))
        installCloneStampAids(canvas, vc()->view(), clone);
    updateStatusLabelWithDrawInfo();
    // Tool settings are copied in a later turn of the main loop, when this setup has finished. If
    // the canvas has been replaced by then, the current one gets them.
    platform::Dispatch::main([self] {
        if (self)
            self->updateDrawToolsFromSettings();
    });
    if (m_drawPeerHelper) {
        // The peer helper must follow every swap of the canvas, or it would keep a pointer to the
        // deleted one.
        m_drawPeerHelper->setDrawableImage(canvas);
        const auto& peer = m_drawPeerHelper->peerInterface();
        // Only the side in control with at least one peer connected sends the new document out.
        if (!fromPeer && peer && peer->isInControl() && peer->connectedPeerCount() != 0)
            m_drawPeerHelper->newInfoPicked(doc);
    }
}

// The pointer is cleared before the view is taken down, so code that asks for the canvas during
// the removal gets null and not an object about to be deleted.
void DrawHelper::removeDrawableImage()
{
    if (!m_view)
        return;
    m_view->resetUndoState();
    DrawableImageView* old = m_view;
    m_view = nullptr;
    old->setDelegate(nullptr);
    vc()->displayView(nullptr);
    delete old;
}

// Drops the undo history and greys both buttons; the picture itself stays.
void DrawHelper::resetDrawableImage()
{
    if (m_view)
        m_view->resetUndoState();
    setUndoEnabled(false);
    setRedoEnabled(false);
}

// The name is fixed, so there is one snapshot at a time and a new one takes the place of the last.
QString DrawHelper::tempImageFileName()
{
    return platform::Paths::join(DocumentsDirectory(), QStringLiteral("__tempimage__.info"));
}

// False without an open drawing or when writing fails. loadTempImage later brings this snapshot
// back.
bool DrawHelper::saveTempImage()
{
    auto doc = info();
    return doc && doc->saveToFile(tempImageFileName());
}

// Puts the snapshot back as the working document. It runs in three steps, each with its own way
// out: test that the snapshot opens, move it over the working file, then open it from there. False
// leaves a message for the user.
bool DrawHelper::loadTempImage()
{
    const QString temp = tempImageFileName();
    if (!QFile::exists(temp))
        return false;
    const QString path = settings().autosaveFile();
    // Returns false in each case, so a failing step can log, inform the user and leave in one
    // statement.
    auto keepWorkingDocument = [this](const QString& why) {
        INKORA_LOG(QStringLiteral("collage snapshot not restored: ") + why);
        PopupManager::sharedInstance().showMessage(text("Text_SnapshotCouldNotBeRestored"));
        return false;
    };
    // The snapshot must open as a drawing before it may take the working document's
    // place; opening it here changes nothing on disk.
    {
        platform::OptionalError error;
        if (!DrawingInfo::createWithBackingFile(temp, false, false, &error))
            return keepWorkingDocument(error ? error->description : QStringLiteral("unreadable"));
    }
    // One rename replaces the working document: it is there, old or new, at every moment.
    if (m_view && m_view->info())
        m_view->info()->flush();
    // The move uses up the snapshot file, so a second call without a new saveTempImage returns
    // false at the exists check.
    if (!replaceFile || !replaceFile(temp, path))
        return keepWorkingDocument(QStringLiteral("the snapshot could not be moved over the working document"));
    platform::OptionalError error;
    auto doc = DrawingInfo::createWithBackingFile(path, false, true, &error);
    if (!doc) {
        // The open drawing still holds the pixels of the one replaced: write it back
        // and work on the file again.
        if (auto open = info(); open && open->saveToFile(path)) {
            // The file was just written from the open drawing, so it is opened anew and gets a new
            // canvas. The method still reports failure, because the snapshot was not restored.
            if (auto again = DrawingInfo::createWithBackingFile(path, false, true)) {
                removeDrawableImage();
                setupDrawableImageWithInfo(again);
            }
        }
        return keepWorkingDocument(error ? error->description : QStringLiteral("unreadable after the move"));
    }
    removeDrawableImage();
    setupDrawableImageWithInfo(doc);
    return true;
}

// Either picture may be null. False means that nothing was replaced: the current drawing could not
// be kept, or the new document could not be written.
bool DrawHelper::newDrawing(const platform::ImagePtr& background, const platform::ImagePtr& foreground,
                            const QString& fileName)
{
    // The image sources keep the current drawing as the previous one first. The new
    // document is written beside the open one and moved over it, so the open one is
    // intact when writing fails.
    if (m_view && !saveRecentImage(m_view)) {
        // Never replace a drawing that could not be kept.
        PopupManager::sharedInstance().showMessage(text("Text_DrawingCouldNotBeKept"));
        return false;
    }
    // Pictures come upright; the foreground layer is stored bottom-up.
    const platform::ImagePtr upright = foreground ? Helpers::fixOrientation(foreground) : nullptr;
    auto doc = DrawingInfo::createWithPictures(background ? Helpers::fixOrientation(background) : nullptr, upright,
                                               fileName, settings().autosaveFile());
    if (!doc)
        return false;
    // The old history is dropped only once the new document exists, so a failed write leaves undo
    // usable.
    if (m_view)
        m_view->resetUndoState();
    setupDrawableImageWithInfo(doc);
    return true;
}

bool DrawHelper::newDrawingWithForeground(const platform::ImagePtr& image, const QString& fileName)
{
    if (!image)
        return false;
    // The white background takes the pixel size of the picture, not its point size, so that both
    // layers match: a picture of 600 by 400 pixels gets a page of 600 by 400.
    auto white = ImageFromColorAndSize(platform::Color::whiteColor(), QSizeF(image->pixelWidth(), image->pixelHeight()));
    return newDrawing(white, image, fileName);
}

bool DrawHelper::newDrawingWithBackground(const platform::ImagePtr& image, const QString& fileName)
{
    return image && newDrawing(image, nullptr, fileName);
}

// --- input and modes ---

namespace {
// A point of the screen's view in drawing pixels.
QPointF canvasPoint(DrawableImageView* canvas, QWidget* screen, const QPointF& location)
{
    // The location is rounded to whole view pixels before the scale is applied, so at scale 0.5
    // neighbouring results lie 2 drawing pixels apart.
    const QPointF inCanvas = canvas->mapFrom(screen, location.toPoint());
    // A scale of zero or less would make the division useless, so 1 is taken instead.
    const double scale = canvas->contentScale() > 0 ? canvas->contentScale() : 1.0;
    // With scale 0.5, a tap at (200, 100) on the canvas widget becomes (400, 200) in the drawing.
    return inCanvas / scale;
}
} // namespace

void DrawHelper::tapped(const TapInfo& tap)
{
    if (!m_view)
        return;
    // While a collage is edited its holes take the taps.
    if (vc()->imageHelper()->imagePickerMode() == 3) {
        // The collage helper gets the tap unconverted, in the coordinates of the screen's view, as
        // its own tapped expects.
        if (CollageHelper* collage = vc()->collageHelper())
            collage->tapped(tap);
        return;
    }
    // The canvas works in drawing pixels, so the point is converted here; stylus and pressure pass
    // through unchanged.
    m_view->tapped(canvasPoint(m_view, vc()->view(), tap.location), tap.stylus, tap.pressure);
}

void DrawHelper::longTap(const TapInfo& where, GestureState state)
{
    // During a collage a long tap is dropped and not handed on, unlike a short tap.
    if (!m_view || vc()->imageHelper()->imagePickerMode() == 3)
        return;
    m_view->longTap(canvasPoint(m_view, vc()->view(), where.location), int(state));
}

void DrawHelper::enableDrawing(bool enable)
{
    if (m_view) {
        m_view->setPaused(!enable);
        m_view->setEnableDrawing(enable);
    }
    // The buttons are applied again as they stand.
    ToolHelper* tools = vc()->toolHelper();
    // The tool helper's own flags count only when both buttons exist; before that the flags
    // remembered here are used.
    const bool built = tools && tools->undo() && tools->redo();
    setUndoEnabled(built ? tools->undoEnabled() : m_undoEnabled);
    setRedoEnabled(built ? tools->redoEnabled() : m_redoEnabled);
}

// Without an image scroll view there is nothing to switch. Both recognizers are switched along
// with the view itself, so pan and pinch stay in step with it.
void DrawHelper::enableScrolling(bool enable)
{
    ImageScrollView* scroll = imageScrollView();
    if (!scroll)
        return;
    if (auto* pan = scroll->panGestureRecognizer())
        pan->setEnabled(enable);
    if (auto* pinch = scroll->pinchGestureRecognizer())
        pinch->setEnabled(enable);
    scroll->setScrollEnabled(enable);
}

void DrawHelper::enableDrawingAndScrolling(bool drawing, bool scrolling)
{
    enableDrawing(drawing);
    enableScrolling(scrolling);
}

// The flag is remembered even when there is no tool helper yet; enableDrawing and flipHorizontal
// read it back later.
void DrawHelper::setUndoEnabled(bool on)
{
    m_undoEnabled = on;
    if (ToolHelper* tools = vc()->toolHelper())
        tools->setUndoEnabled(on);
}

void DrawHelper::setRedoEnabled(bool on)
{
    m_redoEnabled = on;
    if (ToolHelper* tools = vc()->toolHelper())
        tools->setRedoEnabled(on);
}

// --- status label ---

QString DrawHelper::statusText(int width, int height, double zoomScale, double screenScale)
{
    // A size below 2 in either direction gives an empty text and not a meaningless label.
    if (width < 2 || height < 2)
        return QString();
    // The zoom is multiplied by the screen scale, so the figure counts device pixels: 800 by 600
    // at zoom 0.5 on a screen of scale 2 gives 800x600 - 100%.
    const float percent = float(zoomScale) * 100.0f * float(screenScale);
    return QStringLiteral("%1x%2 - %3%").arg(width).arg(height).arg(long(std::lround(percent)));
}

void DrawHelper::updateStatusLabelWithDrawInfo()
{
    auto doc = info();
    const ImageScrollView* scroll = imageScrollView();
    // Without a scroll view the zoom is taken as 1. The text is stored even when there is no label
    // to show it.
    const double zoom = scroll ? scroll->zoomScale() : 1.0;
    m_statusText = doc ? statusText(int(doc->width()), int(doc->height()), zoom,
                                    platform::DeviceProfile::current().screenScale)
                       : QString();
    ToolHelper* tools = vc()->toolHelper();
    if (QLabel* label = tools ? tools->statusLabel() : nullptr) {
        label->setText(m_statusText);
        if (DeviceHardware::isIPad())
            label->adjustSize();
    }
}

void DrawHelper::scrollViewZoomed(int phase)
{
    updateStatusLabelWithDrawInfo();
    if (DeviceHardware::isPhone()) {
        QPointer<DrawHelper> self(this);
        platform::Dispatch::main([self, phase] {
            if (self)
                self->updateStatusLabelForPhone(phase);
        });
    }
    // Phase 2 closes a zoom; only then is the canvas told, while the label follows each phase.
    if (phase == 2)
        if (DrawableImageView* canvas = drawableImage())
            canvas->didZoom();
}

void DrawHelper::updateStatusLabelForPhone(int phase)
{
    if (!settings().showImageInfo())
        return;
    QPointer<DrawHelper> self(this);
    // Phase 0 makes the text visible and phase 2 hides it 1.5 seconds later; other phases leave
    // the alpha as it is.
    if (phase == 0) {
        m_statusAlpha = 1.0;
    } else if (phase == 2) {
        platform::Dispatch::mainAfter(1.5, [self] {
            if (self)
                self->m_statusAlpha = 0.0;
        });
    }
}

// --- layer commands ---

void DrawHelper::mergeToForegroundWithConfirm(bool confirm)
{
    if (!confirm) {
        mergeToForeground();
        return;
    }
    QPointer<DrawHelper> self(this);
    PopupManager::sharedInstance().showMessage(text("Text_ConfirmFlattenToForeground"), false, true,
                                               [self](platform::AlertView& alert, int index) {
                                                   // The block runs for whichever button was pressed,
                                                   // so the cancel index has to be ruled out before the
                                                   // merge.
                                                   if (self && index != alert.cancelButtonIndex())
                                                       self->mergeToForeground();
                                               });
}

void DrawHelper::mergeToBackgroundWithConfirm(bool confirm)
{
    if (!confirm) {
        mergeToBackground();
        return;
    }
    QPointer<DrawHelper> self(this);
    PopupManager::sharedInstance().showMessage(text("Text_ConfirmFlattenToBackground"), false, true,
                                               [self](platform::AlertView& alert, int index) {
                                                   if (self && index != alert.cancelButtonIndex())
                                                       self->mergeToBackground();
                                               });
}

void DrawHelper::mergeToForeground()
{
    // The merge runs in a block under the HUD on the main queue. The canvas may have been removed
    // by then, so it is checked inside the block and not before.
    QPointer<DrawHelper> self(this);
    ProgressHudExtension::showHUDAnimated(
        true,
        [self] {
            if (!self || !self->m_view)
                return;
            self->m_view->flattenToForeground();
            // Both buttons go off after the merge, so steps from before it are not offered.
            self->setRedoEnabled(false);
            self->setUndoEnabled(false);
        },
        ProgressHudExtension::mainQueue());
}

void DrawHelper::mergeToBackground()
{
    QPointer<DrawHelper> self(this);
    ProgressHudExtension::showHUDAnimated(
        true,
        [self] {
            if (!self || !self->m_view)
                return;
            self->m_view->flattenToBackground();
            self->setRedoEnabled(false);
            self->setUndoEnabled(false);
        },
        ProgressHudExtension::mainQueue());
}

void DrawHelper::maskToForeground()
{
    if (m_view)
        m_view->maskToForeground();
}

// Flips, turns, crops or resizes the drawing. The container is hidden and the HUD shown first; the
// work follows 0.1 seconds later, which gives the event loop time to paint them.
void DrawHelper::flipHorizontal(bool flipH, bool flipV, double degrees, const QRectF& crop, const QSizeF& resize)
{
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<QWidget> container = imageScrollView() ? imageScrollView()->containerView() : nullptr;
    if (container)
        container->hide();
    QPointer<DrawHelper> self(this);
    platform::Dispatch::mainAfter(0.1, [self, hud, container, flipH, flipV, degrees, crop, resize] {
        if (!self)
            return;
        const QSizeF min = ImageEditorViewController::minImageSize();
        const QSizeF max = ImageEditorViewController::maxImageSize();
        DrawableImageView* canvas = self->m_view;
        // The canvas is asked first whether these values would change anything it accepts. If not,
        // the history and the buttons stay untouched and only the view is shown again.
        if (canvas && canvas->willFlip(flipH, flipV, degrees, crop, min, max, resize)) {
            // The flags are copied before both buttons go off, since setUndoEnabled overwrites the
            // members and a failed flip has to restore the earlier state.
            const bool undo = self->m_undoEnabled, redo = self->m_redoEnabled;
            self->setRedoEnabled(false);
            self->setUndoEnabled(false);
            saveRecentImage(canvas);
            // A flip that could not be made leaves the drawing and its history as they were.
            if (!canvas->flip(flipH, flipV, degrees, crop, min, max, resize)) {
                self->setUndoEnabled(undo);
                self->setRedoEnabled(redo);
            }
        }
        // Displayed again even when nothing was flipped.
        if (canvas)
            self->vc()->displayView(canvas);
        self->updateStatusLabelWithDrawInfo();
        if (container)
            container->show();
        if (hud)
            hud->hide(true);
    });
}

// --- tools ---

void DrawHelper::updateCurrentDrawToolAndRefresh(bool refresh)
{
    if (!m_view)
        return;
    // A tool number without a canvas index, or an index without a tool, leaves the current tool
    // selected.
    if (const auto index = canvasIndexForToolNumber(int(settings().currentTool())))
        if (auto tool = m_view->toolAtIndex(*index))
            m_view->setCurrentDrawTool(tool);
    BaseDrawTool* current = m_view->currentDrawTool();
    // Long taps are recognized only while the current tool uses them, so this has to follow each
    // change of tool.
    vc()->setLongTapEnabled(current && current->usesLongTap());
    if (refresh && current)
        current->refresh();
}

void DrawHelper::updateDrawToolsFromSettings()
{
    if (!m_view)
        return;
    const UserSettings& s = settings();
    // The settings go to every tool in the table, not just the current one, so a later switch
    // finds its tool up to date. The current tool is refreshed afterwards, once the values are in.
    for (const ToolRow& row : toolTable())
        if (auto tool = m_view->toolAtIndex(row.canvasIndex))
            row.copySettings(*tool, s);
    updateCurrentDrawToolAndRefresh(true);
}

// --- change reports ---

void DrawHelper::drawableImageViewDidSelectColor(DrawableImageView&, const platform::Color& color)
{
    // One picked colour is stored for seven drawing tools, so changing between them keeps it. The
    // settings are written before the tools copy them.
    const SelectedColor picked(color, 0, QString());
    UserSettings& s = settings();
    s.setRecolorColor(picked);
    s.setChalkColor(picked);
    s.setSprayColor(picked);
    s.setSoftColor(picked);
    s.setFillColor(picked);
    s.setCalligraphyColor(picked);
    s.setBrushColor(picked);
    if (ToolHelper* tools = vc()->toolHelper())
        tools->updateCurrentDrawToolButton();
    updateDrawToolsFromSettings();
}

void DrawHelper::drawableImageViewDidSaveUndo(DrawableImageView&)
{
    // A new step ends the redo branch, so redo goes off as undo comes on.
    setUndoEnabled(true);
    setRedoEnabled(false);
}

void DrawHelper::drawableImageViewDidUndo(DrawableImageView&, bool moreUndoAvailable)
{
    // The canvas reports whether more steps remain. Redo is certain after an undo, as the step
    // just taken back can be repeated; drawableImageViewDidRedo mirrors this.
    setUndoEnabled(moreUndoAvailable);
    setRedoEnabled(true);
    peers([](DrawPeerHelper& p) { p.didUndo(); });
}

void DrawHelper::drawableImageViewDidRedo(DrawableImageView&, bool moreRedoAvailable)
{
    setRedoEnabled(moreRedoAvailable);
    setUndoEnabled(true);
    peers([](DrawPeerHelper& p) { p.didRedo(); });
}

void DrawHelper::drawableImageViewDidMergeToForeground(DrawableImageView&)
{
    peers([](DrawPeerHelper& p) { p.didMergeToForeground(); });
}

void DrawHelper::drawableImageViewDidMergeToBackground(DrawableImageView&)
{
    peers([](DrawPeerHelper& p) { p.didMergeToBackground(); });
}

void DrawHelper::drawableImageViewForegroundDidChange(DrawableImageView&, const platform::ImagePtr& image)
{
    peers([&](DrawPeerHelper& p) { p.didChangeForeground(image); });
}

void DrawHelper::drawableImageViewBackgroundDidChange(DrawableImageView&, const platform::ImagePtr& image)
{
    peers([&](DrawPeerHelper& p) { p.didChangeBackground(image); });
}

void DrawHelper::drawableImageViewDidChangeForegroundWithRect(DrawableImageView&, const QRectF& rect,
                                                              const platform::ImagePtr& image)
{
    peers([&](DrawPeerHelper& p) { p.didChangeForegroundRect(rect, image); });
}

void DrawHelper::drawableImageViewDidSwapForegroundAndBackground(DrawableImageView&)
{
    // A swap of the layers offers neither undo nor redo afterwards, as with the two merges.
    setRedoEnabled(false);
    setUndoEnabled(false);
    peers([](DrawPeerHelper& p) { p.didSwapForegroundAndBackground(); });
}

void DrawHelper::drawableImageViewDidMaskToForeground(DrawableImageView&)
{
    peers([](DrawPeerHelper& p) { p.didMaskToForeground(); });
}

void DrawHelper::drawableImageViewBackgroundOnTopDidChange(DrawableImageView& canvas)
{
    // The value is read from the canvas now and captured by copy for the peer call.
    const bool onTop = canvas.backgroundOnTop();
    peers([onTop](DrawPeerHelper& p) { p.didChangeBackgroundOnTopTo(onTop); });
}

void DrawHelper::drawableImageViewFlipped(DrawableImageView&, bool flippedHorizontal, bool flippedVertical,
                                          double rotatedDegrees, const QRectF& cropped, const QSizeF& resized)
{
    peers([&](DrawPeerHelper& p) { p.flipped(flippedHorizontal, flippedVertical, rotatedDegrees, cropped, resized); });
}

// --- peers ---

void DrawHelper::showMultiPeer()
{
    const auto* peer = m_drawPeerHelper ? m_drawPeerHelper->peerInterface().get() : nullptr;
    // Confirmation is asked only when peers are connected, since a new setup ends the running
    // session.
    if (!peer || peer->connectedPeerCount() == 0) {
        setupMultiPeer();
        return;
    }
    QPointer<DrawHelper> self(this);
    PopupManager::sharedInstance().showAlertWithConfirm(text("Text_ConfirmLeaveSession"), [self] {
        if (self)
            self->setupMultiPeer();
    });
}

void DrawHelper::setupMultiPeer()
{
    Analytics::trackPageViewWithName(QStringLiteral("ShowMultiPeerSetup-MCSession"));
    // The old session is stopped before a new transport is made, so two do not run side by side.
    // If no transport can be made, the helper is left without a session.
    cleanup();
    std::shared_ptr<MultiPeerInterface> transport = makePeerTransport ? makePeerTransport() : nullptr;
    if (!transport)
        return;
    if (auto* helper = dynamic_cast<MultiPeerHelper*>(transport.get()))
        helper->setCancelImage(GetThemeImage(48));
    m_drawPeerHelper = std::make_unique<DrawPeerHelper>(transport, vc());
    transport->setRootViewController(vc());
    transport->setServiceType(AppConstants::appMultiPeerServiceType());
    m_drawPeerHelper->setDelegate(this);
    m_drawPeerHelper->setDrawableImage(m_view);
    QPointer<DrawHelper> self(this);
    // The blocks are kept as members because cleanup removes them from the transport by the same
    // pointers.
    m_sessionStartedBlock = std::make_shared<MultiPeerInterface::SessionBlock>([self](MultiPeerInterface& peer) {
        // Only the host sends its drawing. It drops its undo history first, so the session begins
        // from a common picture without older steps.
        if (self && peer.isHost()) {
            self->resetDrawableImage();
            if (self->m_drawPeerHelper)
                self->m_drawPeerHelper->newInfoPicked(self->info());
            Analytics::trackPageViewWithName(QStringLiteral("MultiPeerStarted-MCSession"));
        }
        return false;
    });
    m_sessionEndedBlock = std::make_shared<MultiPeerInterface::SessionBlock>([self](MultiPeerInterface&) {
        if (self)
            self->cleanup();
        return false;
    });
    transport->addSessionStartedBlock(m_sessionStartedBlock);
    transport->addSessionEndedBlock(m_sessionEndedBlock);
    transport->start();
}

// Ends the session; without one it does nothing. Moving the helper into a local empties the member
// at once, so when stop sets off the ended block and that calls cleanup again, the inner call
// returns at the first check.
void DrawHelper::cleanup()
{
    if (!m_drawPeerHelper)
        return;
    // The peer helper goes last: a block that ends the session may be running.
    std::unique_ptr<DrawPeerHelper> helper = std::move(m_drawPeerHelper);
    if (const auto& transport = helper->peerInterface()) {
        transport->stop();
        transport->removeSessionStartedBlock(m_sessionStartedBlock);
        transport->removeSessionEndedBlock(m_sessionEndedBlock);
    }
    m_sessionStartedBlock.reset();
    m_sessionEndedBlock.reset();
}

void DrawHelper::drawPeerHelperNewInfoAvailable(DrawPeerHelper&, const std::shared_ptr<DrawingInfo>& doc)
{
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<DrawHelper> self(this);
    // Put off to the main queue so the HUD is up before the drawing is installed. The captured
    // shared pointer keeps the document alive until then.
    platform::Dispatch::main([self, hud, doc] {
        if (self)
            self->installReceivedInfo(doc);
        if (hud)
            hud->hide(true);
    });
}

void DrawHelper::installReceivedInfo(const std::shared_ptr<DrawingInfo>& doc)
{
    if (!doc)
        return;
    // The current drawing is kept as the previous one before anything replaces it;
    // when it cannot be kept the received drawing is dropped.
    if (m_view && !saveRecentImage(m_view)) {
        INKORA_LOG(QStringLiteral("received drawing dropped: the current one could not be kept"));
        return;
    }
    const QString path = settings().autosaveFile();
    std::shared_ptr<DrawingInfo> working = doc;
    // A document already on the autosave path is used as it is. Another one is rebuilt there from
    // its layers and name; if that fails, the method returns and the current canvas stays.
    if (doc->backingFileName() != path) {
        // The received drawing becomes the working document on its own path.
        working = DrawingInfo::create(doc->background(), doc->foreground(), doc->fileName(), path);
        if (!working)
            return;
        // The layer order is not among the values passed to create, so it is carried over
        // separately.
        working->setBackgroundOnTop(doc->backgroundOnTop());
    }
    // Passing true keeps the drawing from being sent back to the peers it came from.
    setupDrawableImageWithInfo(working, true);
}

} // namespace inkora
