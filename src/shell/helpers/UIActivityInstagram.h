#pragma once
// The share-sheet activity that hands a square picture to the photo-sharing app:
// the picture made square on the colour of its top-left pixel, the image editor
// at a 1:1 ratio, then the JPEG in Documents/"instagram_share.igo" offered to the
// program that opens such pictures. It reports that it finished once that offer
// is shown (true), or when it cannot be (false).
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

namespace inkora {

class UIActivityInstagram : public std::enable_shared_from_this<UIActivityInstagram> {
public:
    using Completion = std::function<void(bool completed)>;
    using ExecutionBlock = std::function<void(Completion completion)>;

    static QString activityType() { return QStringLiteral("kUIActivityInstagram"); }
    // The share category.
    static int activityCategory() { return 1; }
    static QString fileName() { return QStringLiteral("instagram_share.igo"); }
    // Documents/"instagram_share.igo".
    static QString filePath();

    // Make it with std::make_shared: the default execution block shares `image`.
    UIActivityInstagram();

    QString activityTitle() const;
    platform::ImagePtr activityImage() const;
    // Offered when any item is a picture or picture data.
    bool canPerformWithActivityItems(const QVariantList& items) const;
    // A text item becomes the caption, a picture (or picture data, decoded) the picture.
    void prepareWithActivityItems(const QVariantList& items);
    // Runs the execution block on the main queue; its completion clears the block
    // and reports `activityDidFinish`, queued on the main queue again.
    void performActivity();

    // The square picture in the image editor; its result goes to finishInstagramWithImage.
    void shareInstagramWithImage(const platform::ImagePtr& image, Completion completion = {});
    // Writes the file and shows the offer from `anchor`; false when either fails.
    bool finishInstagramWithImage(const platform::ImagePtr& image);
    // The offer of the file to the photo-sharing app, with the caption.
    bool setupControllerWithURL(const QUrl& url);

    platform::BarButtonItem::Ptr anchor;
    ExecutionBlock executionBlock;
    platform::ImagePtr image;
    QString caption;
    std::function<void(bool completed)> activityDidFinish;
    // Whether the offer is shown (the interaction controller is held).
    bool isShowingOffer() const { return m_offerShown; }

private:
    bool m_offerShown = false;
};

} // namespace inkora
