/*
 * Shows a login page in a web view and checks each navigation for the address that hands the login
 * back. The caller supplies two functions, one that recognises that address and one that consumes
 * it. shouldStartLoad lets ordinary pages load and stops retry links, refusals and hand-backs,
 * whose work is queued for a later turn of the main thread. m_done makes sure that only one
 * outcome ends the screen.
 */
#include "services/WebTokenLoginViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "ui/PopupManager.h"
#include "ui/WebViewViewController.h"
#include "ui/ViewControllerExtensions.h"

#include <QEvent>
#include <QUrlQuery>

namespace inkora {

WebTokenLoginViewController::WebTokenLoginViewController(QUrl loginURL, std::function<bool(const QUrl&)> isHandBack,
                                                         std::function<bool(const QUrl&)> handBack)
    : m_loginURL(std::move(loginURL))
    , m_isHandBack(std::move(isHandBack))
    , m_handBack(std::move(handBack))
{
}

WebTokenLoginViewController::~WebTokenLoginViewController()
{
    // The view may outlive this object, so it must not keep calling it as its delegate.
    if (m_webView)
        m_webView->setDelegate(nullptr);
}

void WebTokenLoginViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    QWidget* root = view();
    const auto backend = platform::WebPage::webEngineAvailable()
                             ? std::optional<platform::WebPage::Backend>(platform::WebPage::Backend::WebEngine)
                             : std::nullopt;
    m_webView = new SafeUIWebView(root->rect(), root, backend);
    m_webView->setScalesPageToFit(true);
    m_webView->setDelegate(this);
    m_webView->show();
    // The web view is placed by hand, without a layout, so the filter is what keeps it as large as
    // the root view.
    root->installEventFilter(this);
    m_webView->loadRequest(m_loginURL);
    ViewControllerExtensions::addCancelButton(*this);
    setTitle(platform::localized(QStringLiteral("Login")));
}

bool WebTokenLoginViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::Resize && m_webView)
        m_webView->setGeometry(view()->rect());
    // The resize is only observed; the event still goes on to the base class.
    return BaseViewController::eventFilter(watched, event);
}

bool WebTokenLoginViewController::shouldStartLoad(platform::WebPage&, const QUrl& url, platform::WebNavigationType)
{
    if (WebViewViewController::isRetryLink(url)) {
        QPointer<SafeUIWebView> web = m_webView;
        // A retry starts the login over from its first address, not from the page that failed.
        const QUrl again = m_loginURL;
        platform::Dispatch::main([web, again] {
            if (web)
                web->loadRequest(again);
        });
        return false;
    }
    if (!m_isHandBack || !m_isHandBack(url))
        return true;
    // Has to come before the hand-back, since a refusal arrives at the same address and would
    // otherwise be passed on as a result.
    if (isRefusal(url)) {
        // Deny on the provider's page: the login ends here, with one word.
        std::weak_ptr<ViewController> weak = weak_from_this();
        platform::Dispatch::main([weak] {
            auto self = std::static_pointer_cast<WebTokenLoginViewController>(weak.lock());
            // Several navigations can queue a turn before the first one runs, so m_done is checked
            // again here.
            if (!self || self->m_done)
                return;
            self->m_done = true;
            showRefusal();
            self->cancelTapped();
        });
        return false;
    }
    // The hand-back address is never loaded. It is taken on the next turn: the
    // service may close this screen, which must not delete the page inside the
    // engine's own navigation callback.
    if (!m_done && m_handBack) {
        std::weak_ptr<ViewController> weak = weak_from_this();
        platform::Dispatch::main([weak, url] {
            auto self = std::static_pointer_cast<WebTokenLoginViewController>(weak.lock());
            // If the caller's function returns false, m_done stays unset and the screen stays
            // open, so a later hand-back can still succeed.
            if (!self || self->m_done || !self->m_handBack(url))
                return;
            self->m_done = true;
            self->doneTapped();
        });
    }
    return false;
}

void WebTokenLoginViewController::didFailLoad(platform::WebPage&, const platform::Error& error)
{
    if (error.code == -999 || m_done || !m_webView)
        return; // stopped or refused (the hand-back is refused on purpose)
    m_webView->loadHTMLString(WebViewViewController::notLoadedPageHtml());
}

// Looks at both the query and the fragment, as the fields may come in either. Only the presence of
// a field matters: "?denied=x" and "#error=y" both count.
bool WebTokenLoginViewController::isRefusal(const QUrl& url)
{
    for (const QString& part : {url.query(), url.fragment()}) {
        const QUrlQuery fields(part);
        if (fields.hasQueryItem(QStringLiteral("error")) || fields.hasQueryItem(QStringLiteral("denied")))
            return true;
    }
    return false;
}

void WebTokenLoginViewController::showRefusal()
{
    PopupManager::sharedInstance().showAlert(platform::localized(QStringLiteral("Login")),
                                             platform::localized(QStringLiteral("Error_LoginRefused")));
}

} // namespace inkora
