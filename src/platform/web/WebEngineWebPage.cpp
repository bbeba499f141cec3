/*
 * Runs pages in a QWebEngineView and turns the engine's requests and signals into the delegate
 * calls of WebPage. A navigation goes from the engine page's acceptNavigationRequest() to
 * decide(), which asks the delegate; loadingChanged() then reports the start and the end. HTML and
 * raw data travel through the engine as "data:" addresses, for which m_htmlBase stands in. The
 * pages share one in-memory profile and a list mirroring its cookies. The view can be deleted by
 * its parent widget before this object, so m_view is tested before use, and script callbacks test
 * m_alive because they arrive later.
 */
#include "platform/web/WebEngineWebPage.h"

#ifdef INKORA_HAVE_WEBENGINE

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>

namespace inkora::platform {

namespace {

// The name under which applyScrolling() finds its own script again in the page's collection.
const QString kNoScrollScript = QStringLiteral("inkora-no-scrolling");

// The cookies the shared profile holds, kept in step with its store (the store
// itself answers only through signals).
QList<QNetworkCookie>& cookieMirror()
{
    static QList<QNetworkCookie> cookies;
    return cookies;
}

void forgetCookie(const QNetworkCookie& cookie)
{
    auto& list = cookieMirror();
    // The identifier is name, domain and path, not the value, so an older value of the same cookie
    // is removed as well.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const QNetworkCookie& c) { return c.hasSameIdentifier(cookie); }),
               list.end());
}

WebNavigationType navigationTypeOf(int qtType)
{
    switch (static_cast<QWebEnginePage::NavigationType>(qtType)) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return WebNavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return WebNavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return WebNavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return WebNavigationType::Reload;
    // Typed addresses and redirects, among others, have no counterpart and count as Other.
    default:
        return WebNavigationType::Other;
    }
}

// A page asked to open in a new window: its first navigation loads in the page
// that asked instead, and then it goes away.
class NewWindowPage : public QWebEnginePage {
public:
    NewWindowPage(QWebEngineProfile* profile, WebEngineWebPage* owner) : QWebEnginePage(profile), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        QPointer<WebPage> owner(m_owner);
        // Loading waits for a later turn, outside the engine's navigation callback. The timer
        // hangs on qApp because this page is about to delete itself; the address is copied, and
        // the owner may be gone by then.
        QTimer::singleShot(0, qApp, [owner, url] {
            if (owner)
                static_cast<WebEngineWebPage*>(owner.data())->openFromNewWindow(url);
        });
        deleteLater();
        return false;
    }

private:
    QPointer<WebPage> m_owner;
};

// Escape belongs to the screen that shows the page (its Cancel or Done), not to
// the page: a press in the page goes on to the widgets around the view.
class EscapeToScreen : public QObject {
public:
    // A child of the view, so it is deleted together with it.
    explicit EscapeToScreen(QWebEngineView* view) : QObject(view), m_view(view)
    {
        view->installEventFilter(this);
        // Keys typed in the page go to a child widget of the view, so the filter is installed on
        // the existing children as well as on the view.
        for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The page's own widget comes with its first load.
        if (e->type() == QEvent::ChildAdded && watched == m_view)
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
                child->installEventFilter(this);
        // Presses sent to the view itself are left alone, since Qt already passes them on to its
        // parents when unhandled.
        if (e->type() != QEvent::KeyPress || watched == m_view || !m_view)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        QWidget* around = m_view->parentWidget();
        // Only a plain Escape is diverted; Shift+Escape, for example, stays with the page.
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !around)
            return false;
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        // Sent to the parent widget, from where Qt passes it further up if it is not accepted. The
        // receiver may close the screen and delete the view, so nothing of this object is used
        // afterwards. Returning true keeps the original press from the page.
        QCoreApplication::sendEvent(around, &copy);
        return true;
    }

private:
    QPointer<QWebEngineView> m_view;
};

class EnginePage : public QWebEnginePage {
public:
    EnginePage(QWebEngineProfile* profile, WebEngineWebPage* owner, QObject* parent)
        : QWebEnginePage(profile, parent), m_owner(owner)
    {
    }
    // The owner's QPointer stays set while the owner's destructor body runs, so the destructor
    // cuts the link itself; later navigation requests are then refused instead of reaching a
    // half-destroyed object.
    void detach() { m_owner = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (!m_owner)
            return false;
        return static_cast<WebEngineWebPage*>(m_owner.data())->decide(url, type, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override
    {
        if (!m_owner)
            return nullptr;
        // The engine sends the new window's address to this temporary page, which passes it back
        // to the owner.
        return new NewWindowPage(profile(), static_cast<WebEngineWebPage*>(m_owner.data()));
    }
    // Page script messages are the page's business, not the program's log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    QPointer<WebPage> m_owner;
};

} // namespace

QWebEngineProfile* WebEngineWebPage::sharedProfile()
{
    // A QPointer, because the profile belongs to qApp and is deleted with it; a later call then
    // makes a new one.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // The engine's sandbox refuses to run as root.
        if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        profile = new QWebEngineProfile(qApp); // no storage name: off the record
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // The new profile starts without cookies, so entries left from an earlier one must go.
        cookieMirror().clear();
        QWebEngineCookieStore* store = profile->cookieStore();
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store, [](const QNetworkCookie& cookie) {
            // The store also announces cookies that setCookie() has mirrored already, and new
            // values of known ones; forgetting first keeps one entry for each identifier.
            forgetCookie(cookie);
            cookieMirror().append(cookie);
        });
        QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store, [](const QNetworkCookie& cookie) { forgetCookie(cookie); });
    }
    return profile;
}

WebEngineWebPage::WebEngineWebPage(QWidget* parent)
{
    QWebEngineProfile* profile = sharedProfile();
    m_view = new QWebEngineView(parent);
    // The view is the page's parent, so deleting the view deletes the page too.
    auto* page = new EnginePage(profile, this, m_view);
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    new EscapeToScreen(m_view);
    QObject::connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
    QObject::connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { emit urlChanged(reported(url)); });
}

WebEngineWebPage::~WebEngineWebPage()
{
    *m_alive = false;
    if (m_view) {
        // EnginePage has no Q_OBJECT macro, so qobject_cast cannot be used. Signals are cut and
        // the owner detached before Stop, which could otherwise report a cancelled load to this
        // object during its destruction.
        if (auto* page = dynamic_cast<EnginePage*>(m_view->page())) {
            QObject::disconnect(page, nullptr, this, nullptr);
            page->detach();
            page->triggerAction(QWebEnginePage::Stop);
        }
        delete m_view.data();
    }
}

QWidget* WebEngineWebPage::view() const
{
    return m_view;
}

QUrl WebEngineWebPage::reported(const QUrl& url) const
{
    // After loadHtml() without a base this gives "about:blank" instead of the long "data:" address
    // that carries the page.
    if (url.scheme() == QLatin1String("data") && !m_htmlBase.isEmpty())
        return m_htmlBase;
    return url;
}

bool WebEngineWebPage::decide(const QUrl& url, int qtNavigationType, bool isMainFrame)
{
    QUrl asked = url;
    // Only the first main-frame "data:" request after loadHtml() or loadData() stands for that
    // content, so the flag is used up here. Another main-frame navigation leaves that content and
    // clears the base; frames inside the page change neither.
    if (isMainFrame && url.scheme() == QLatin1String("data") && m_htmlPending) {
        asked = m_htmlBase;
        m_htmlPending = false;
    } else if (isMainFrame) {
        m_htmlBase.clear();
    }
    WebNavigationType type = navigationTypeOf(qtNavigationType);
    // The load started by openFromNewWindow() does not reach the engine as a click, so the
    // remembered address restores the type, once.
    if (isMainFrame && !m_newWindowUrl.isEmpty() && url == m_newWindowUrl) {
        type = WebNavigationType::LinkClicked; // a link that asked for a window of its own
        m_newWindowUrl.clear();
    }
    const bool ok = askShouldStart(asked, type);
    // Remembered so that loadingChanged() can stay silent: the start for this address is skipped,
    // m_started remains false, and the stop or failure that follows only removes the entry.
    if (!ok && isMainFrame)
        m_refused.insert(url);
    return ok;
}

void WebEngineWebPage::openFromNewWindow(const QUrl& url)
{
    if (!m_view)
        return;
    // A pending HTML load is given up, so a "data:" address opened here is not mistaken for it.
    m_htmlPending = false;
    m_newWindowUrl = url;
    m_view->page()->load(url);
}

// m_started pairs a reported start with a single end; an end without a reported start is dropped.
// The flags are updated before the delegate is called, since it may start another load or ask
// isLoading() from within the report.
void WebEngineWebPage::loadingChanged(const QWebEngineLoadingInfo& info)
{
    const QUrl url = info.url();
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (m_refused.contains(url))
            return; // refused: the delegate hears nothing of it
        m_loading = true;
        m_started = true;
        reportStarted();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_loading = false;
        m_refused.remove(url);
        if (m_started) {
            m_started = false;
            fitPage();
            reportFinished();
        }
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_loading = false;
        m_refused.remove(url);
        if (m_started) {
            // Stopped, or a redirect of it was refused.
            m_started = false;
            reportFailed(Error{kURLErrorDomain, -999, QStringLiteral("cancelled"), {}});
        }
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus: {
        m_loading = false;
        m_refused.remove(url);
        if (!m_started)
            return;
        m_started = false;
        // A missing page for which the server sent a 404 text therefore counts as finished, not
        // failed.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            // The server answered with a page of its own: that page is shown.
            fitPage();
            reportFinished();
            return;
        }
        // Stays -1 for error domains not listed below. The engine's own number goes along as
        // WebEngineErrorCode, so failures that share one code can still be told apart.
        int code = -1;
        switch (info.errorDomain()) {
        case QWebEngineLoadingInfo::DnsErrorDomain:
            code = -1003; // cannot find host
            break;
        case QWebEngineLoadingInfo::ConnectionErrorDomain:
            // Engine code -7 or -118 gives -1001; another connection error, such as -102, gives
            // -1004.
            code = info.errorCode() == -7 || info.errorCode() == -118 ? -1001 : -1004; // timed out, else cannot connect
            break;
        case QWebEngineLoadingInfo::CertificateErrorDomain:
            code = -1202;
            break;
        default:
            break;
        }
        reportFailed(Error{kURLErrorDomain, code, info.errorString(),
                           {{QStringLiteral("NSErrorFailingURLKey"), reported(url)},
                            {QStringLiteral("WebEngineErrorCode"), info.errorCode()}}});
        return;
    }
    }
}

void WebEngineWebPage::load(const QUrl& url)
{
    if (!m_view)
        return;
    m_htmlPending = false;
    // The delegate is not asked here: the engine comes back through decide() before it loads.
    m_view->page()->load(url);
}

void WebEngineWebPage::loadHtml(const QString& html, const QUrl& baseUrl)
{
    if (!m_view)
        return;
    m_htmlBase = baseUrl.isValid() && !baseUrl.isEmpty() ? baseUrl : QUrl(QStringLiteral("about:blank"));
    // Base and flag are set before the engine is called, because decide() needs both when the
    // request arrives. The engine gets the caller's baseUrl unchanged; "about:blank" serves only
    // for what the delegate sees.
    m_htmlPending = true;
    m_view->page()->setHtml(html, baseUrl);
}

void WebEngineWebPage::loadData(const QByteArray& data, const QString& mimeType, const QString& textEncoding,
                                const QUrl& baseUrl)
{
    if (!m_view)
        return;
    m_htmlBase = baseUrl.isValid() && !baseUrl.isEmpty() ? baseUrl : QUrl(QStringLiteral("about:blank"));
    m_htmlPending = true;
    QString type = mimeType;
    // "text/html" with the encoding "UTF-8" becomes "text/html;charset=UTF-8".
    if (!textEncoding.isEmpty())
        type += QStringLiteral(";charset=") + textEncoding;
    m_view->page()->setContent(data, type, baseUrl);
}

void WebEngineWebPage::reload()
{
    if (m_view)
        m_view->page()->triggerAction(QWebEnginePage::Reload);
}

void WebEngineWebPage::stopLoading()
{
    if (m_view)
        m_view->page()->triggerAction(QWebEnginePage::Stop);
}

void WebEngineWebPage::goBack()
{
    if (m_view)
        m_view->page()->triggerAction(QWebEnginePage::Back);
}

void WebEngineWebPage::goForward()
{
    if (m_view)
        m_view->page()->triggerAction(QWebEnginePage::Forward);
}

bool WebEngineWebPage::canGoBack() const
{
    return m_view && m_view->page()->history()->canGoBack();
}

bool WebEngineWebPage::canGoForward() const
{
    return m_view && m_view->page()->history()->canGoForward();
}

QUrl WebEngineWebPage::url() const
{
    // Reads the view's address through reported(), so it agrees with what urlChanged carries.
    return m_view ? reported(m_view->url()) : QUrl();
}

void WebEngineWebPage::evaluateJavaScript(const QString& script, ScriptResult done)
{
    if (!m_view) {
        return;
    }
    // The answer comes later, perhaps during or after destruction. The weak pointer fails to lock
    // once this object is gone, and the flag is false while its destructor runs; in both cases
    // `done` is not called.
    std::weak_ptr<bool> alive = m_alive;
    m_view->page()->runJavaScript(script, [done, alive](const QVariant& result) {
        const auto a = alive.lock();
        if (done && a && *a)
            done(result);
    });
}

void WebEngineWebPage::setScalesPageToFit(bool on)
{
    m_scales = on;
    // Switching off restores the normal size at once; switching on measures the current page, and
    // later pages are measured when they finish loading.
    if (!on && m_view)
        m_view->setZoomFactor(1.0);
    else
        fitPage();
}

void WebEngineWebPage::fitPage()
{
    if (!m_scales || !m_view)
        return;
    // The width arrives asynchronously, so the callback holds guarded copies and does not capture
    // this object.
    QPointer<QWebEngineView> view(m_view);
    std::weak_ptr<bool> alive = m_alive;
    m_view->page()->runJavaScript(QStringLiteral("document.documentElement ? document.documentElement.scrollWidth : 0"),
                                  [view, alive](const QVariant& result) {
                                      // A page torn down with its view answers with no
                                      // result while the view is half destroyed: touch
                                      // nothing then.
                                      const auto a = alive.lock();
                                      if (!result.isValid() || !a || !*a || view.isNull())
                                          return;
                                      const double pageWidth = result.toDouble() * view->zoomFactor();
                                      const double width = view->width();
                                      double zoom = 1.0;
                                      // Pages are shrunk, never enlarged, and to a quarter at the
                                      // least. At zoom 1, a page 1000 wide in a view 800 wide gets
                                      // 0.8; one 4000 wide would get 0.2 and is held at 0.25. A
                                      // view without width keeps 1.0.
                                      if (pageWidth > width && width > 0)
                                          zoom = std::max(0.25, width / pageWidth);
                                      view->setZoomFactor(zoom);
                                  });
}

void WebEngineWebPage::setScrollingEnabled(bool on)
{
    m_scrolling = on;
    applyScrolling();
}

void WebEngineWebPage::applyScrolling()
{
    if (!m_view)
        return;
    QWebEnginePage* page = m_view->page();
    page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, m_scrolling);
    QWebEngineScriptCollection& scripts = page->scripts();
    // The old script is removed first, so repeated calls leave at most one, and none once
    // scrolling is allowed.
    for (const QWebEngineScript& s : scripts.find(kNoScrollScript))
        scripts.remove(s);
    const QString css = m_scrolling ? QString() : QStringLiteral("hidden");
    // Gives overflow = 'hidden' to block scrolling, or overflow = '' to drop the inline style and
    // leave the page's own rules in force.
    const QString source = QStringLiteral("document.documentElement.style.overflow = '%1';").arg(css);
    if (!m_scrolling) {
        QWebEngineScript script;
        script.setName(kNoScrollScript);
        // At this point the document element exists, so the injected source needs no test for it.
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setSourceCode(source);
        scripts.insert(script);
    }
    // The collection acts on documents loaded from now on; this call changes the one already
    // shown, which may have no document element yet.
    page->runJavaScript(QStringLiteral("if (document.documentElement) ") + source, QWebEngineScript::ApplicationWorld);
}

void WebEngineWebPage::resetScrollPosition()
{
    if (m_view)
        m_view->page()->runJavaScript(QStringLiteral("window.scrollTo(0, 0);"), QWebEngineScript::ApplicationWorld);
}

void WebEngineWebPage::setTransparent(bool on)
{
    if (m_view)
        m_view->page()->setBackgroundColor(on ? QColor(Qt::transparent) : QColor(Qt::white));
}

void WebEngineWebPage::setCookie(const QNetworkCookie& cookie, const QUrl& origin)
{
    // The store works asynchronously, so the mirror is updated here too and cookies() shows the
    // cookie at once.
    sharedProfile()->cookieStore()->setCookie(cookie, origin);
    // As the store will report it: a cookie without a domain belongs to the
    // origin's host, one without a path to the whole site.
    QNetworkCookie stored = cookie;
    // The filled-in domain and path must match what the store reports later; otherwise the
    // identifiers would differ and the cookie would be listed twice.
    if (stored.domain().isEmpty())
        stored.setDomain(origin.host());
    if (stored.path().isEmpty())
        stored.setPath(QStringLiteral("/"));
    forgetCookie(stored);
    cookieMirror().append(stored);
}

QList<QNetworkCookie> WebEngineWebPage::cookies() const
{
    // The whole profile's cookies, whichever page they came from.
    return cookieMirror();
}

void WebEngineWebPage::deleteCookie(const QNetworkCookie& cookie)
{
    sharedProfile()->cookieStore()->deleteCookie(cookie);
    // Removed without waiting for the store; its later cookieRemoved then finds nothing to erase.
    forgetCookie(cookie);
}

void WebEngineWebPage::deleteCookiesWithDomainContaining(const QString& text)
{
    deleteSharedCookiesWithDomainContaining(text);
}

void WebEngineWebPage::deleteSharedCookiesWithDomainContaining(const QString& text)
{
    QWebEngineCookieStore* store = sharedProfile()->cookieStore();
    // An empty text clears the whole store instead of going through the cookies one by one.
    if (text.isEmpty()) {
        store->deleteAllCookies();
        cookieMirror().clear();
        return;
    }
    // A copy, because forgetCookie() erases from the mirror during the loop.
    const QList<QNetworkCookie> all = cookieMirror();
    for (const QNetworkCookie& c : all) {
        // A plain substring test: "site" matches both "site.test" and "mysite.test".
        if (c.domain().contains(text)) {
            store->deleteCookie(c);
            forgetCookie(c);
        }
    }
}

} // namespace inkora::platform

#endif
