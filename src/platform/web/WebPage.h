#pragma once
// A web page in a view: loading by address, HTML and data, the decision whether a
// navigation may start, back and forward, script and cookies. Two backends:
//  - WebEngine: Qt WebEngine in the program (when built with it);
//  - DesktopBrowser: HTML shown in a QTextBrowser (no script, no outside
//    resources); web addresses, once the delegate allows them, open in the
//    desktop's browser (ExternalOpener).
// Main thread only.
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace inkora::platform {

class WebPage;

// How a navigation came about (the platform's web-view numbers).
enum class WebNavigationType : int {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// What a page tells its owner. Every method is optional; a navigation is
// allowed unless shouldStartLoad answers false.
class WebPageDelegate {
public:
    virtual ~WebPageDelegate() = default;
    // Asked for every navigation, the first load included; false refuses it.
    virtual bool shouldStartLoad(WebPage& page, const QUrl& url, WebNavigationType type) { return true; }
    virtual void didStartLoad(WebPage& page) {}
    virtual void didFinishLoad(WebPage& page) {}
    virtual void didFailLoad(WebPage& page, const Error& error) {}
};

class WebPage : public QObject {
    Q_OBJECT
public:
    enum class Backend { WebEngine, DesktopBrowser };
    using ScriptResult = std::function<void(const QVariant& result)>;

    // Whether this build shows pages with Qt WebEngine.
    static bool webEngineAvailable();
    // For the program's main(), before the QApplication is made: what the web
    // engine needs set that early (shared OpenGL contexts; no sandbox as root).
    static void prepareBeforeApplication();
    // The cookies every page of the best backend shares, without a page at hand
    // (a login screen's logout): deletes those whose domain contains `text`
    // (all for ""). Nothing when pages open in the desktop browser.
    static void deleteSharedCookiesWithDomainContaining(const QString& text);
    // A page of the best backend this build has.
    static std::unique_ptr<WebPage> create(QWidget* parent = nullptr);
    // A page of the given backend; nullptr when this build lacks it.
    static std::unique_ptr<WebPage> create(Backend backend, QWidget* parent = nullptr);

    ~WebPage() override;

    virtual Backend backend() const = 0;
    // The widget that shows the page (owned by the page, parented to `parent`).
    virtual QWidget* view() const = 0;

    WebPageDelegate* delegate() const { return m_delegate; }
    void setDelegate(WebPageDelegate* delegate) { m_delegate = delegate; }

    virtual void load(const QUrl& url) = 0;
    // The base address is what the delegate is asked about (about:blank without one).
    virtual void loadHtml(const QString& html, const QUrl& baseUrl = {}) = 0;
    virtual void loadData(const QByteArray& data, const QString& mimeType, const QString& textEncoding,
                          const QUrl& baseUrl = {}) = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    // The address of the page shown (about:blank for HTML without a base).
    virtual QUrl url() const = 0;

    // Runs a script in the page; `done` gets its result (an invalid QVariant
    // where the backend runs no script).
    virtual void evaluateJavaScript(const QString& script, ScriptResult done = {}) = 0;

    // Pages wider than the view are zoomed out to fit its width.
    virtual void setScalesPageToFit(bool on) = 0;
    virtual bool scalesPageToFit() const = 0;
    // Off: the page does not scroll (and shows no scroll bars).
    virtual void setScrollingEnabled(bool on) = 0;
    virtual bool isScrollingEnabled() const = 0;
    // Scrolls the page back to its top-left corner.
    virtual void resetScrollPosition() = 0;
    // A clear background: what lies under the view shows where the page paints none.
    virtual void setTransparent(bool on) = 0;

    // --- cookies (shared by every page of this backend for the program's run) ---
    virtual void setCookie(const QNetworkCookie& cookie, const QUrl& origin = {}) = 0;
    // The cookies the pages hold now (set by pages or by setCookie).
    virtual QList<QNetworkCookie> cookies() const = 0;
    virtual void deleteCookie(const QNetworkCookie& cookie) = 0;
    // Deletes the cookies whose domain contains `text` (every cookie for "").
    virtual void deleteCookiesWithDomainContaining(const QString& text) = 0;
    void deleteAllCookies() { deleteCookiesWithDomainContaining(QString()); }

signals:
    void loadStarted();
    void loadFinished(bool ok);
    void urlChanged(const QUrl& url);

protected:
    WebPage() = default;
    // Backends report through these: they tell the delegate and emit the signals.
    bool askShouldStart(const QUrl& url, WebNavigationType type);
    void reportStarted();
    void reportFinished();
    void reportFailed(const Error& error);

private:
    WebPageDelegate* m_delegate = nullptr;
};

} // namespace inkora::platform
