#pragma once
#include "platform/web/WebPage.h"

#include <QPointer>
#include <QTextBrowser>

namespace inkora::platform {

// The text view of the desktop-browser backend: rich text without script, which
// reads no resource from outside (no files, no network); inline "data:" images
// are the only pictures it shows.
class SafeTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeTextBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    void setScrollingEnabled(bool on);
    bool isScrollingEnabled() const { return m_scrolling; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_scrolling = true;
};

// HTML in a SafeTextBrowser; addresses the delegate allows open in the desktop
// browser, and the view then says so. There is no history and no script.
class DesktopBrowserPage : public WebPage {
    Q_OBJECT
public:
    explicit DesktopBrowserPage(QWidget* parent = nullptr);
    ~DesktopBrowserPage() override;

    Backend backend() const override { return Backend::DesktopBrowser; }
    QWidget* view() const override { return m_view; }
    SafeTextBrowser* textBrowser() const { return m_view; }

    void load(const QUrl& url) override;
    void loadHtml(const QString& html, const QUrl& baseUrl = {}) override;
    void loadData(const QByteArray& data, const QString& mimeType, const QString& textEncoding,
                  const QUrl& baseUrl = {}) override;
    void reload() override;
    void stopLoading() override;
    void goBack() override {}
    void goForward() override {}
    bool canGoBack() const override { return false; }
    bool canGoForward() const override { return false; }
    bool isLoading() const override { return m_loading > 0; }
    QUrl url() const override { return m_url; }

    void evaluateJavaScript(const QString& script, ScriptResult done = {}) override;

    void setScalesPageToFit(bool on) override { m_scales = on; }
    bool scalesPageToFit() const override { return m_scales; }
    void setScrollingEnabled(bool on) override;
    bool isScrollingEnabled() const override;
    void resetScrollPosition() override;
    void setTransparent(bool on) override;

    // The desktop browser keeps its own cookies: this backend holds none.
    void setCookie(const QNetworkCookie&, const QUrl& = {}) override {}
    QList<QNetworkCookie> cookies() const override { return {}; }
    void deleteCookie(const QNetworkCookie&) override {}
    void deleteCookiesWithDomainContaining(const QString&) override {}

private:
    void linkClicked(const QUrl& link);
    void openOutside(const QUrl& url, bool showNotice);
    // Shows `html` (or plain text) as a load that starts and finishes on a later turn.
    void show(const QString& content, bool isHtml, const QUrl& url);

    QPointer<SafeTextBrowser> m_view;
    QUrl m_url;
    QString m_content;
    bool m_contentIsHtml = true;
    int m_loading = 0;
    int m_generation = 0;
    bool m_scales = false;
};

} // namespace inkora::platform
