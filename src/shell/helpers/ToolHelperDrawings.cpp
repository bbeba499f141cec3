// The new-drawing button: the new-drawing choices, start over, the sketchbook page
// and the previous drawing. Replacing the drawing never loses one: the files are
// exchanged by renames in an order that can be undone, and every failure puts the
// open drawing back and says so.
#include "shell/helpers/ToolHelper.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/NewDrawingOptionsViewController.h"
#include "canvas/SketchbookHelper.h"
#include "canvas/SketchbookViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Anchor.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "sources/BlankPage.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"

#include <QFile>
#include <QPointer>

#include <cstdio>

namespace inkora {

namespace {

// The step that is to fail, shared by all helpers in the process; empty means that no failure is
// forced.
std::optional<ToolHelper::FileStep> g_failingStep;

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// rename(2): replaces the target in one step.
bool moveFile(const QString& from, const QString& to)
{
    // Returns false on failure, for instance when the two paths are on different file systems. The
    // page and aside files therefore lie beside the working document, where a rename suffices.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void tell(const char* key)
{
    PopupManager::sharedInstance().showMessage(L(key));
}

} // namespace

void ToolHelper::setFailingFileStepForTesting(std::optional<FileStep> step)
{
    g_failingStep = step;
}

// Callers test this before the real operation and join the two with ||, so a forced failure skips
// the operation and leaves the files as they were before that step.
bool ToolHelper::fileStepFails(FileStep step) const
{
    return g_failingStep && *g_failingStep == step;
}

// Expects the old file to be back under path already. If a canvas is present it does nothing, and
// a failure to reopen is logged here while the caller tells the user.
void ToolHelper::reopenAfterFailure(const QString& path)
{
    DrawHelper* draw = vc()->drawHelper();
    if (draw && !draw->drawableImage() && !draw->setupDrawableImageWithFileName(path))
        INKORA_LOG(QStringLiteral("the open drawing could not be reopened: ") + path);
}

// --- the choices -------------------------------------------------------------------

void ToolHelper::newTapped()
{
    auto options = platform::ViewController::create<NewDrawingOptionsViewController>();
    options->setPreferredContentSize(QSizeF(320, 450));
    // The previous drawing is offered only if its file exists now; loadPrevious checks again, as
    // the file may go in the meantime.
    options->setAllowPrevious(QFile::exists(BlankPage::recentImagePath()));
    auto nav = platform::ViewController::create<platform::NavigationController>(options);
    nav->setPreferredContentSize(QSizeF(320, 450));
    const bool ios8 = DeviceHardware::isIOS8();
    const bool pad = DeviceHardware::isIPad();
    QPointer<ToolHelper> self(this);
    options->setDismissed([self, ios8, pad](BaseViewController& screen, bool cancelled) {
        auto* picker = dynamic_cast<NewDrawingOptionsViewController*>(&screen);
        // Read before the screen is dismissed, so the follow-up does not depend on the screen
        // still existing. A screen of another type gives -1, which newOptionPicked ignores.
        const int type = picker ? picker->pickedOption() : -1;
        auto next = [self, cancelled, type] {
            if (self && !cancelled)
                self->newOptionPicked(type);
        };
        // The test mirrors the three ways of presenting below. A popover is closed without
        // animation and the choice acted on at once; otherwise the choice waits for the end of the
        // dismissal, so that a following screen is not presented over one still closing.
        if (!ios8 && pad) {
            PopupManager::sharedInstance().dismissPopover(&screen, false);
            next();
        } else {
            PopupManager::sharedInstance().dismissViewController(&screen, true, next);
        }
    });
    auto& popups = PopupManager::sharedInstance();
    const platform::Anchor anchor(m_topRightImageButton);
    if (ios8)
        popups.presentViewController(nav, L("New"), platform::ModalPresentationStyle::Popover, anchor, true);
    else if (pad)
        popups.showPopoverWithViewController(nav, anchor, {}, true);
    else
        popups.presentViewController(nav, L("New"), true);
}

// Photo and blank choices are translated into the option numbers of the layer menu and share its
// handler: Blank becomes 7, which ends in startOver.
void ToolHelper::newOptionPicked(int type)
{
    const platform::Anchor anchor(m_topRightImageButton);
    switch (type) {
    case NewDrawingOptionInfo::EditAPhoto:
        handlePreCameraActionSheetWithOption(0, anchor);
        break;
    case NewDrawingOptionInfo::DrawOnAPhoto:
        handlePreCameraActionSheetWithOption(1, anchor);
        break;
    case NewDrawingOptionInfo::Blank:
        handlePreCameraActionSheetWithOption(7, anchor);
        break;
    case NewDrawingOptionInfo::Sketchbook:
        Analytics::logEvent(QStringLiteral("ToolTapped"), QVariantList{QStringLiteral("Name"), QStringLiteral("Sketchbook")});
        showSketchbook();
        break;
    case NewDrawingOptionInfo::Previous:
        Analytics::logEvent(QStringLiteral("ToolTapped"), QVariantList{QStringLiteral("Name"), QStringLiteral("Previous")});
        loadPrevious();
        break;
    default:
        break;
    }
}

// --- the sketchbook ------------------------------------------------------------------

void ToolHelper::showSketchbook()
{
    QPointer<ToolHelper> self(this);
    showSketchbookWithBlock([self](const SketchbookEntryPtr& entry) {
        if (self && entry)
            self->openSketchbookPage(SketchbookHelper::getImageFileNameForEntry(*entry));
    });
}

// Presents the book and calls the block with the picked entry once the book has closed. Leaving
// without an entry closes the book and does not call the block.
void ToolHelper::showSketchbookWithBlock(std::function<void(const SketchbookEntryPtr& entry)> block)
{
    auto book = platform::ViewController::create<SketchbookViewController>();
    m_sketchbookVC = book;
    QPointer<ToolHelper> self(this);
    book->setDismissBlock([self, block](const SketchbookEntryPtr& entry) {
        if (!self)
            return;
        PopupManager::sharedInstance().dismissViewController(self->m_sketchbookVC.get(), true, [entry, block] {
            if (!entry)
                return;
            QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
            // The block runs on the main thread and may block it for a while. The short delay lets
            // the event loop draw the progress display first.
            platform::Dispatch::mainAfter(0.1, [entry, block, hud] {
                if (block)
                    block(entry);
                if (hud)
                    hud->hide(true);
            });
        });
    });
    // Escape leaves the book as its close button does.
    std::weak_ptr<SketchbookViewController> weakBook = book;
    book->escapeAction = [weakBook] {
        if (auto b = weakBook.lock())
            b->closeTapped();
    };
    PopupManager::sharedInstance().presentViewController(book, QString(), platform::ModalPresentationStyle::FullScreen,
                                                         true);
}

// Replaces the working document's file with a copy of the page and opens it. Returns true only
// when the page is open; the failures after the first check show a message, while a missing
// document returns false silently.
bool ToolHelper::openSketchbookPage(const QString& documentPath)
{
    DrawHelper* draw = vc()->drawHelper();
    std::shared_ptr<DrawingInfo> doc = draw ? draw->info() : nullptr;
    if (!doc)
        return false;
    // Copied out now because the document object is released before the renames.
    const QString autosave = doc->backingFileName();
    const QString temp = autosave + QStringLiteral(".page.tmp");
    const QString aside = autosave + QStringLiteral(".replaced.tmp");
    // QFile::copy refuses to overwrite, so a leftover from an interrupted run would make the copy
    // fail.
    QFile::remove(temp);
    auto refuse = [&](const char* key) {
        QFile::remove(temp);
        tell(key);
        return false;
    };
    // The page is copied and checked beside the working document before anything changes.
    if (fileStepFails(FileStep::CopyPage) || !QFile::copy(documentPath, temp))
        return refuse("Text_SketchbookPageCouldNotBeOpened");
    {
        // Opening the copy proves that it can be read as a drawing. The braces end the probe's
        // life here, before its file is renamed.
        auto probe = fileStepFails(FileStep::CheckPage) ? nullptr : DrawingInfo::createWithBackingFile(temp, false, true);
        if (!probe)
            return refuse("Text_SketchbookPageCouldNotBeOpened");
    }
    // The page goes no further unless the open drawing has been stored as the recent one. Up to
    // this point the working document is untouched, so refusing needs no undoing.
    if (fileStepFails(FileStep::KeepPrevious) || !inkora::saveRecentImage(draw->drawableImage()))
        return refuse("Text_DrawingCouldNotBeKept");

    // The document is written out, then this function's share of it and the canvas are given up,
    // so neither is still using the file when it is renamed. From here on a failure has to reopen
    // the drawing.
    doc->flush();
    doc.reset();
    draw->removeDrawableImage();
    QFile::remove(aside);
    if (fileStepFails(FileStep::MovePageIn) || !moveFile(autosave, aside)) {
        reopenAfterFailure(autosave);
        return refuse("Text_SketchbookPageCouldNotBeOpened");
    }
    if (!moveFile(temp, autosave)) {
        moveFile(aside, autosave);
        reopenAfterFailure(autosave);
        return refuse("Text_SketchbookPageCouldNotBeOpened");
    }
    if (fileStepFails(FileStep::OpenPage) || !draw->setupDrawableImageWithFileName(autosave)) {
        // The order matters. Were the drawing moved back first, the second rename would carry it
        // off to temp, which refuse then deletes.
        moveFile(autosave, temp);
        moveFile(aside, autosave);
        reopenAfterFailure(autosave);
        return refuse("Text_SketchbookPageCouldNotBeOpened");
    }
    // The old working file is given up only once the page has been opened.
    QFile::remove(aside);
    return true;
}

// --- start over ------------------------------------------------------------------------

void ToolHelper::startOver()
{
    if (!settings().showConfirmationDialogs()) {
        confirmStartOverBlank();
        return;
    }
    QPointer<ToolHelper> self(this);
    PopupManager::sharedInstance().showAlert(L("Text_StartOver_Blank"), QString(), {L("Cancel"), L("OK")},
                                             [self](platform::AlertView& alert, int index) {
                                                 // The answer may come after the helper is gone,
                                                 // hence the guarded pointer.
                                                 if (self && index != alert.cancelButtonIndex())
                                                     self->confirmStartOverBlank();
                                             });
}

void ToolHelper::confirmStartOverBlank()
{
    ImagePickerHelper* images = vc()->imageHelper();
    if (!images)
        return;
    // Set before the page is handed over, so a mode left from an earlier picture choice does not
    // apply to the blank page. The white page then takes the same path as a picked picture.
    images->setImagePickerMode(0);
    images->imagePicked(BlankPage::whitePage(), QString(), 5);
}

// --- the previous drawing --------------------------------------------------------------

void ToolHelper::loadPrevious()
{
    // Without a recent file the request ends silently, before any question is asked.
    const QString path = BlankPage::recentImagePath();
    if (!QFile::exists(path))
        return;
    QPointer<ToolHelper> self(this);
    if (settings().showConfirmationDialogs()) {
        PopupManager::sharedInstance().showAlertWithConfirm(L("Text_LoadPreviousDrawingConfirm"), [self, path] {
            if (self)
                self->confirmLoadPreviousWithRecentPath(path);
        });
        return;
    }
    confirmLoadPreviousWithRecentPath(path);
}

void ToolHelper::confirmLoadPreviousWithRecentPath(const QString& path)
{
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<ToolHelper> self(this);
    // The delay lets the progress display appear before the swap occupies the main thread.
    platform::Dispatch::mainAfter(0.1, [self, hud, path] {
        if (self)
            self->swapWithPrevious(path);
        if (hud)
            hud->hide(true);
    });
}

// Exchanges the working document with the recent one. With A open and B recent, a copy of A goes
// to temp, A to aside, B to the working path and the copy to the recent path; aside is deleted
// last. Until then A exists twice, so any failed step can be undone.
bool ToolHelper::swapWithPrevious(const QString& path)
{
    DrawHelper* draw = vc()->drawHelper();
    std::shared_ptr<DrawingInfo> doc = draw ? draw->info() : nullptr;
    if (!doc || !QFile::exists(path))
        return false;
    const QString current = doc->backingFileName();
    const QString temp = platform::Paths::join(DocumentsDirectory(), QStringLiteral("recent2.img"));
    const QString aside = current + QStringLiteral(".swap.tmp");
    QFile::remove(temp);
    QFile::remove(aside);

    // 1. The open drawing is written out whole first; without that copy nothing moves.
    platform::OptionalError error;
    // Writes a complete copy, which later becomes the new previous drawing. The open document has
    // not been released yet, so a failure here removes the copy and needs no reopening.
    if (fileStepFails(FileStep::SaveCurrent) || !doc->saveToFile(temp, 0, doc->props(), &error)) {
        INKORA_LOG(QStringLiteral("previous drawing not swapped: ") + (error ? error->description : QString()));
        QFile::remove(temp);
        tell("Text_DrawingCouldNotBeKept");
        return false;
    }
    doc->flush();
    doc.reset();
    draw->removeDrawableImage();

    auto giveUp = [&] {
        QFile::remove(temp);
        // The caller must have moved the working file back before this runs, since the drawing is
        // reopened from that path.
        reopenAfterFailure(current);
        tell("Text_PreviousDrawingCouldNotBeOpened");
        return false;
    };
    // 2. Renames only, each undone in reverse order on a failure.
    if (fileStepFails(FileStep::MoveCurrentAside) || !moveFile(current, aside))
        return giveUp();
    // If this fails the previous drawing is still at its own path, so one rename back is enough.
    if (fileStepFails(FileStep::MovePreviousIn) || !moveFile(path, current)) {
        moveFile(aside, current);
        return giveUp();
    }
    if (fileStepFails(FileStep::MoveCurrentToPrevious) || !moveFile(temp, path)) {
        // The previous drawing must leave the working path before the set-aside one returns to it,
        // because a rename replaces its target and would destroy it.
        moveFile(current, path);
        moveFile(aside, current);
        return giveUp();
    }
    // 3. The previous drawing is opened where the working document lives.
    if (fileStepFails(FileStep::OpenPrevious) || !draw->setupDrawableImageWithFileName(current)) {
        // Undoes three renames, last one first. The copy goes back to temp to free the recent path
        // for the previous drawing, and giveUp then deletes it.
        moveFile(path, temp);
        moveFile(current, path);
        moveFile(aside, current);
        return giveUp();
    }
    // The set-aside original is no longer needed: its full copy is now the previous drawing.
    QFile::remove(aside);
    return true;
}

} // namespace inkora
