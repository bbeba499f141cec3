#pragma once
// A small browser on an image search: a double tap on a picture in the page
// finds it (an IMG source, else the CSS background image under the point) by
// asking the page, downloads it and ends the screen with the picture.
#include "platform/graphics/Image.h"
#include "platform/web/WebPage.h"
#include "services/HttpRequest.h"
#include "ui/BaseViewController.h"

#include <QImage>
#include <QPointer>
#include <QPointF>
#include <QUrl>

#include <memory>

namespace inkora {

class ProgressHud;

class WebImagePickerViewController : public BaseViewController, public platform::WebPageDelegate {
    Q_OBJECT
public:
    explicit WebImagePickerViewController(QUrl url);
    ~WebImagePickerViewController() override;

    const QUrl& url() const { return m_url; }
    platform::ImagePtr pickedImage() const { return m_pickedImage; }
    QImage cancelHudImage() const { return m_cancelHudImage; }
    void setCancelHudImage(const QImage& img) { m_cancelHudImage = img; }
    platform::WebPage* webView() const { return m_page.get(); }
    const HttpRequest::Ptr& request() const { return m_request; }

    // The picture at a point of the web view (view coordinates): the page is
    // asked step by step, each answer starting the next question.
    void tapped(const QPointF& point);
    // Downloads the picture at an address (http, https or an inline data:image).
    void pickURL(const QString& address);
    void cancel();
    void goBack();
    void goForward();
    void dismissOnMainThread();

    // "url(...)" of a computed background image → the address inside; empty
    // for anything else (none, gradients).
    static QString addressFromBackgroundImage(const QString& value);
    // A body counts as a picture reply only when it is longer than this.
    static constexpr int kMinimumBody = 64;

    // Presents the picker on `start`; `picked` hears the picture.
    using PickedBlock = std::function<void(const platform::ImagePtr& image)>;
    static std::shared_ptr<WebImagePickerViewController> showPicker(const QUrl& start, PickedBlock picked);

    bool shouldStartLoad(platform::WebPage& page, const QUrl& url, platform::WebNavigationType type) override;
    // A search page that cannot be reached shows the program's own message with a Retry.
    void didFailLoad(platform::WebPage& page, const platform::Error& error) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void pickAtPagePoint(double x, double y);
    void finishDownload(const HttpRequest::Ptr& r);
    QUrl m_url;
    std::unique_ptr<platform::WebPage> m_page;
    platform::ImagePtr m_pickedImage;
    QImage m_cancelHudImage;
    HttpRequest::Ptr m_request;
    QPointer<ProgressHud> m_hud;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace inkora
