#pragma once
// The grid of share targets. Each item is a caption key, an icon (a picture or a
// theme image number) and a target number; tapping an item stores its number in
// pickedService and reports Done. Cancel, or closing the grid any other way,
// reports cancelled.
#include "ui/GridViewController.h"

#include <QList>
#include <QString>
#include <QVariant>

#ifndef INKORA_EXTENSION

namespace inkora {

class ShareViewController : public GridViewController, public PagingGridViewDelegate {
    Q_OBJECT
public:
    // The share target numbers.
    enum Service : int {
        ReturnUrl = 1, OtherApps = 2, Twitter = 3, Facebook = 4, CameraRoll = 5, Snaptee = 6, Dropbox = 7,
        Instagram = 8, Sketchbook = 9, Copy = 10, Email = 11, AirDrop = 12, Flickr = 13, Print = 14, Tumblr = 15,
        SinaWeibo = 16, TencentWeibo = 17,
    };
    static constexpr int kFirstService = ReturnUrl;
    static constexpr int kLastService = TencentWeibo;

    int pickedService() const { return m_pickedService; }
    void setPickedService(int service) { m_pickedService = service; }
    QString returnUrlText() const { return m_returnUrlText; }
    void setReturnUrlText(const QString& text) { m_returnUrlText = text; }
    platform::ConstImagePtr returnUrlImage() const { return m_returnUrlImage; }
    void setReturnUrlImage(platform::ConstImagePtr image) { m_returnUrlImage = std::move(image); }

    // One entry per item: the caption key, the icon (a theme image number as
    // qint64; a negative number -n is the n-th picture given, the return icon)
    // and the target number.
    const QStringList& captions() const { return m_captions; }
    const QVariantList& images() const { return m_images; }
    const QList<int>& services() const { return m_services; }

    // Fills the three lists, in display order.
    void setupItems();
    // The icon of item i (the theme image for a number).
    platform::ConstImagePtr imageAt(int index) const;

    // Whether the platform has the compose sheets of the two Chinese micro-blogs
    // (it has not here).
    static bool hasComposeSheets() { return false; }
    // Whether pictures can be sent to nearby devices by AirDrop: never on a desktop.
    static bool canAirDrop() { return false; }
    // Whether the export menu of other apps exists (it does: files are saved or
    // opened in another program).
    static bool hasDocumentMenu() { return true; }

    bool cancelByDefault() const override { return true; }
    void firstWillAppear() override;

    int numberOfViewsForPagingGridView(PagingGridView& grid) override;
    PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) override;

private:
    void add(const QString& caption, const QVariant& image, int service);

    int m_pickedService = 0;
    QString m_returnUrlText;
    platform::ConstImagePtr m_returnUrlImage;
    QStringList m_captions;
    QVariantList m_images;
    QList<int> m_services;
    // Pictures of the return item (a QVariant holds the theme numbers only).
    QList<platform::ConstImagePtr> m_pictures;
};

} // namespace inkora

#endif
