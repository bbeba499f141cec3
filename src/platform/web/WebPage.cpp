/*
 * Picks the backend for a page and passes load events on to whoever listens. Navigation questions
 * go to the delegate alone, while starts and ends go to the delegate first and then out as
 * signals. The delegate is a plain pointer that the page does not own, so it must be cleared
 * through setDelegate before it is destroyed.
 */
#include "platform/web/WebPage.h"

#include "platform/web/DesktopBrowserPage.h"
#include "platform/web/WebEngineWebPage.h"

#include <QCoreApplication>

#include <unistd.h>
#include <QPointer>

namespace inkora::platform {

WebPage::~WebPage() = default;

bool WebPage::webEngineAvailable()
{
#ifdef INKORA_HAVE_WEBENGINE
    return true;
#else
    return false;
#endif
}

void WebPage::prepareBeforeApplication()
{
#ifdef INKORA_HAVE_WEBENGINE
    // Qt needs this attribute before the application object exists; set later, it has no effect.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Only the variable's presence is tested, so a value already in the environment stays, even an
    // empty one.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

void WebPage::deleteSharedCookiesWithDomainContaining(const QString& text)
{
#ifdef INKORA_HAVE_WEBENGINE
    WebEngineWebPage::deleteSharedCookiesWithDomainContaining(text);
#else
    (void)text;
#endif
}

std::unique_ptr<WebPage> WebPage::create(QWidget* parent)
{
    return create(webEngineAvailable() ? Backend::WebEngine : Backend::DesktopBrowser, parent);
}

std::unique_ptr<WebPage> WebPage::create(Backend backend, QWidget* parent)
{
    switch (backend) {
    case Backend::WebEngine:
#ifdef INKORA_HAVE_WEBENGINE
        return std::make_unique<WebEngineWebPage>(parent);
#else
        return nullptr;
#endif
    case Backend::DesktopBrowser:
        return std::make_unique<DesktopBrowserPage>(parent);
    }
    return nullptr;
}

bool WebPage::askShouldStart(const QUrl& url, WebNavigationType type)
{
    if (!m_delegate)
        return true;
    return m_delegate->shouldStartLoad(*this, url, type);
}

void WebPage::reportStarted()
{
    // The delegate may delete this page during its callback. The guard then turns null and the
    // signal is skipped instead of being emitted on a destroyed object.
    QPointer<WebPage> self(this);
    if (m_delegate)
        m_delegate->didStartLoad(*this);
    if (self)
        emit loadStarted();
}

void WebPage::reportFinished()
{
    QPointer<WebPage> self(this);
    if (m_delegate)
        m_delegate->didFinishLoad(*this);
    if (self)
        emit loadFinished(true);
}

// The error reaches only the delegate; listeners to the signal just get false.
void WebPage::reportFailed(const Error& error)
{
    QPointer<WebPage> self(this);
    if (m_delegate)
        m_delegate->didFailLoad(*this, error);
    if (self)
        emit loadFinished(false);
}

} // namespace inkora::platform
