/*
 * Turns the items of a share sheet into a picture and a caption, then carries them through editing
 * and export to another program. Control runs from performActivity through the replaceable
 * execution block to the image editor, the JPEG file and finally the document offer. The outcome
 * travels back as one bool through the completion to activityDidFinish. The items must be prepared
 * before the activity is performed, since the later steps read the stored picture and caption.
 * Asynchronous steps hold the activity only weakly, so its owner has to keep it alive until it
 * finishes.
 */
#include "shell/helpers/UIActivityInstagram.h"

#include "base/FreeFunctions.h"
#include "effects/ImageEditorViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "shell/helpers/ShareHelper.h"
#include "ui/PopupManager.h"

#include <QFile>
#include <QImage>

namespace inkora {

QString UIActivityInstagram::filePath()
{
    return platform::Paths::join(platform::Paths::documents(), fileName());
}

UIActivityInstagram::UIActivityInstagram()
{
    // The default: share the prepared picture. It runs only from performActivity,
    // which holds the activity meanwhile.
    executionBlock = [this](Completion completion) { shareInstagramWithImage(image, std::move(completion)); };
}

QString UIActivityInstagram::activityTitle() const
{
    return platform::localized(QStringLiteral("Instagram"));
}

platform::ImagePtr UIActivityInstagram::activityImage() const
{
    return KRIMG(QStringLiteral("activity_instagram.png"));
}

// One usable item is enough. Raw bytes are accepted without being decoded; if they turn out to be
// no picture, that shows only when sharing.
bool UIActivityInstagram::canPerformWithActivityItems(const QVariantList& items) const
{
    for (const QVariant& item : items) {
        if (item.canConvert<platform::ImagePtr>() && item.value<platform::ImagePtr>())
            return true;
        if (item.metaType() == QMetaType::fromType<QImage>() && !item.value<QImage>().isNull())
            return true;
        if (item.metaType() == QMetaType::fromType<QByteArray>())
            return true;
    }
    return false;
}

// Later items replace earlier ones of the same kind: with two pictures, the second is shared.
// Items of other types are skipped.
void UIActivityInstagram::prepareWithActivityItems(const QVariantList& items)
{
    for (const QVariant& item : items) {
        if (item.metaType() == QMetaType::fromType<QString>())
            caption = item.toString();
        else if (item.canConvert<platform::ImagePtr>() && item.value<platform::ImagePtr>())
            image = item.value<platform::ImagePtr>();
        else if (item.metaType() == QMetaType::fromType<QImage>() && !item.value<QImage>().isNull())
            image = platform::Image::fromQImage(item.value<QImage>());
        else if (item.metaType() == QMetaType::fromType<QByteArray>())
            image = platform::ImageIO::read(item.toByteArray());
    }
}

void UIActivityInstagram::performActivity()
{
    std::weak_ptr<UIActivityInstagram> weak = weak_from_this();
    platform::Dispatch::main([weak] {
        auto self = weak.lock();
        if (!self || !self->executionBlock)
            return;
        // The block is copied before it runs because its completion clears the member, possibly
        // before the call returns, as with a missing picture. Calling the member directly would
        // then destroy the function while it is executing.
        ExecutionBlock block = self->executionBlock;
        block([weak](bool completed) {
            // Clearing makes the activity one-shot: a second performActivity finds no block and
            // reports nothing.
            if (auto s = weak.lock())
                s->executionBlock = nullptr;
            platform::Dispatch::main([weak, completed] {
                if (auto s = weak.lock())
                    if (s->activityDidFinish)
                        s->activityDidFinish(completed);
            });
        });
    });
}

// With no picture the completion is called at once with false; otherwise it waits for the editor's
// callback.
void UIActivityInstagram::shareInstagramWithImage(const platform::ImagePtr& picture, Completion completion)
{
    if (!picture || picture->isNull()) {
        if (completion)
            completion(false);
        return;
    }
    std::weak_ptr<UIActivityInstagram> weak = weak_from_this();
    ImageEditorViewController::showImageEditorWithImage(
        ShareHelper::squareImage(*picture), 0, 1.0, std::nullopt,
        [weak, completion](ImageEditorViewController& editor) {
            // If the activity has gone while the editor was open, the completion still runs and
            // reports false.
            auto self = weak.lock();
            const bool shown = self && self->finishInstagramWithImage(editor.image());
            if (completion)
                completion(shown);
        });
}

// The file has to be written in full before it is offered, so a failed write ends here and no
// offer appears.
bool UIActivityInstagram::finishInstagramWithImage(const platform::ImagePtr& picture)
{
    if (!picture || picture->isNull())
        return false;
    const QString path = filePath();
    if (!platform::ImageIO::writeFile(path, platform::ImageIO::jpegData(*picture, 1.0)))
        return false;
    return setupControllerWithURL(QUrl(QStringLiteral("file://") + path));
}

bool UIActivityInstagram::setupControllerWithURL(const QUrl& url)
{
    m_offerShown = PopupManager::sharedInstance().showDocumentController(
        anchor, QStringLiteral("com.instagram.photo"), url,
        QVariantMap{{QStringLiteral("InstagramCaption"), caption}}, true);
    return m_offerShown;
}

} // namespace inkora
