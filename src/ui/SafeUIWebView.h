#pragma once
// A plain view that owns a web page, forwards its calls and its delegate
// messages, and takes it down safely: on destruction the page's delegate is
// cleared, loading stops and the page scrolls back to the top before it goes.
#include "platform/web/WebPage.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace inkora {

// Data detectors of web pages (the platform's bits).
enum DataDetectorTypes : int { DataDetectorNone = 0, DataDetectorPhoneNumber = 1, DataDetectorLink = 2 };

class SafeUIWebView : public QWidget, public platform::WebPageDelegate {
    Q_OBJECT
public:
    // The page of the best backend this build has, or of the one given.
    explicit SafeUIWebView(QWidget* parent = nullptr,
                           std::optional<platform::WebPage::Backend> backend = std::nullopt);
    SafeUIWebView(const QRect& frame, QWidget* parent = nullptr,
                  std::optional<platform::WebPage::Backend> backend = std::nullopt);
    ~SafeUIWebView() override;

    // The owned page.
    platform::WebPage* webView() const { return m_page.get(); }
    // Receives the page's messages, with the page as argument (not owned; the
    // owner clears it or outlives this view).
    platform::WebPageDelegate* delegate() const { return m_delegate; }
    void setDelegate(platform::WebPageDelegate* delegate) { m_delegate = delegate; }
    // Never set: stays false (isLoading answers the page's state).
    bool loading() const { return false; }

    void loadRequest(const QUrl& url);
    void loadHTMLString(const QString& html, const QUrl& baseUrl = {});
    void loadData(const QByteArray& data, const QString& mimeType, const QString& textEncoding, const QUrl& baseUrl = {});
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    // The page's answer arrives later, through `done`.
    void stringByEvaluatingJavaScriptFromString(const QString& script, platform::WebPage::ScriptResult done = {});
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    bool scalesPageToFit() const;
    void setScalesPageToFit(bool on);
    int dataDetectorTypes() const { return m_dataDetectors; }
    void setDataDetectorTypes(int types) { m_dataDetectors = types; }

    // --- the page's messages, passed on to the delegate ---
    bool shouldStartLoad(platform::WebPage& page, const QUrl& url, platform::WebNavigationType type) override;
    void didStartLoad(platform::WebPage& page) override;
    void didFinishLoad(platform::WebPage& page) override;
    void didFailLoad(platform::WebPage& page, const platform::Error& error) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    std::unique_ptr<platform::WebPage> m_page;
    platform::WebPageDelegate* m_delegate = nullptr;
    int m_dataDetectors = DataDetectorLink;
};

} // namespace inkora
