#pragma once
// The Qt WebEngine backend of WebPage (built when Qt WebEngine is installed).
#include "platform/web/WebPage.h"

#ifdef INKORA_HAVE_WEBENGINE

#include <QPointer>
#include <QSet>

#include <memory>
#include <QWebEngineView>

class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace inkora::platform {

class WebEngineWebPage : public WebPage {
public:
    explicit WebEngineWebPage(QWidget* parent = nullptr);
    ~WebEngineWebPage() override;

    // The profile every page shares: off the record, so cookies and caches last
    // for the program's run and nothing is written to disk.
    static QWebEngineProfile* sharedProfile();
    static void deleteSharedCookiesWithDomainContaining(const QString& text);

    Backend backend() const override { return Backend::WebEngine; }
    QWidget* view() const override;
    QWebEngineView* webEngineView() const { return m_view; }

    void load(const QUrl& url) override;
    void loadHtml(const QString& html, const QUrl& baseUrl = {}) override;
    void loadData(const QByteArray& data, const QString& mimeType, const QString& textEncoding,
                  const QUrl& baseUrl = {}) override;
    void reload() override;
    void stopLoading() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    bool isLoading() const override { return m_loading; }
    QUrl url() const override;

    void evaluateJavaScript(const QString& script, ScriptResult done = {}) override;

    void setScalesPageToFit(bool on) override;
    bool scalesPageToFit() const override { return m_scales; }
    void setScrollingEnabled(bool on) override;
    bool isScrollingEnabled() const override { return m_scrolling; }
    void resetScrollPosition() override;
    void setTransparent(bool on) override;

    void setCookie(const QNetworkCookie& cookie, const QUrl& origin = {}) override;
    QList<QNetworkCookie> cookies() const override;
    void deleteCookie(const QNetworkCookie& cookie) override;
    void deleteCookiesWithDomainContaining(const QString& text) override;

    // Called by the engine page for every navigation.
    bool decide(const QUrl& url, int qtNavigationType, bool isMainFrame);
    // Pages that asked for a new window load here instead.
    void openFromNewWindow(const QUrl& url);

private:
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void fitPage();
    QUrl reported(const QUrl& url) const;
    void applyScrolling();

    QPointer<QWebEngineView> m_view;
    // False from the start of destruction on: the engine answers pending script
    // calls while the page is being torn down, and those answers go nowhere.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QSet<QUrl> m_refused;       // navigations refused, whose stop the delegate does not hear
    QUrl m_newWindowUrl;        // loaded for a link that asked for a new window
    QUrl m_htmlBase;            // what HTML content is reported as
    bool m_htmlPending = false; // the next data: navigation is HTML given to loadHtml/loadData
    bool m_loading = false;
    bool m_started = false;     // the delegate heard of a start without an end yet
    bool m_scales = false;
    bool m_scrolling = true;
};

} // namespace inkora::platform

#endif
