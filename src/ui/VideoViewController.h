#pragma once
// A screen that plays a help video by loading the video service's embed page.
#include "ui/BaseViewController.h"
#include "ui/SafeUIWebView.h"

#ifndef INKORA_EXTENSION

#include <QPointer>
#include <QUrl>

namespace inkora {

class VideoViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit VideoViewController(const QUrl& url);
    static std::shared_ptr<VideoViewController> initWithURL(const QUrl& url);

    QUrl url() const { return m_url; }
    SafeUIWebView* webView() const { return m_webView; }

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QUrl m_url;
    QPointer<SafeUIWebView> m_webView;
};

} // namespace inkora

#endif
