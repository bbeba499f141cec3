#include "services/WebTokenLoginViewController.h"

#include "platform/foundation/Strings.h"
#include "ui/ViewControllerExtensions.h"

#include <QEvent>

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
    root->installEventFilter(this);
    m_webView->loadRequest(m_loginURL);
    ViewControllerExtensions::addCancelButton(*this);
    setTitle(platform::localized(QStringLiteral("Login")));
}

bool WebTokenLoginViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::Resize && m_webView)
        m_webView->setGeometry(view()->rect());
    return BaseViewController::eventFilter(watched, event);
}

bool WebTokenLoginViewController::shouldStartLoad(platform::WebPage&, const QUrl& url, platform::WebNavigationType)
{
    if (!m_isHandBack || !m_isHandBack(url))
        return true;
    // The hand-back address is never loaded.
    if (!m_done && m_handBack && m_handBack(url)) {
        m_done = true;
        doneTapped();
    }
    return false;
}

} // namespace inkora
