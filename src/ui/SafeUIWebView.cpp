/*
 * Puts a web page inside a plain widget and stands between that page and an outside listener.
 * Calls from the owner go straight to the page, and the page's load events come back to this view,
 * which passes them to m_delegate when one is set. The page is made in the constructor and kept
 * until the destructor, so the methods in between use m_page without checking it.
 */
#include "ui/SafeUIWebView.h"

#include "platform/uikit/ViewHelpers.h"

namespace inkora {

SafeUIWebView::SafeUIWebView(QWidget* parent, std::optional<platform::WebPage::Backend> backend) : QWidget(parent)
{
    m_page = backend ? platform::WebPage::create(*backend, this) : platform::WebPage::create(this);
    if (!m_page) // a backend this build lacks: the one it has
        m_page = platform::WebPage::create(this);
    m_page->setDelegate(this);
    m_page->setScalesPageToFit(true);
    m_page->view()->setGeometry(rect());
    m_page->view()->show();
    platform::view::setIsWebView(this, true);
}

SafeUIWebView::SafeUIWebView(const QRect& frame, QWidget* parent, std::optional<platform::WebPage::Backend> backend)
    : SafeUIWebView(parent, backend)
{
    setGeometry(frame);
    // A widget that is not yet shown gets its resize event when it is first shown, so the page's
    // view is sized by hand here instead of waiting for resizeEvent.
    m_page->view()->setGeometry(rect());
}

SafeUIWebView::~SafeUIWebView()
{
    // Nothing the page still does may reach a delegate that is going away.
    m_page->setDelegate(nullptr);
    m_delegate = nullptr;
    m_page->stopLoading();
    m_page->resetScrollPosition();
    // The page is freed last, after the calls that need it and while the QWidget part of this view
    // still exists.
    m_page.reset();
}

void SafeUIWebView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_page->view()->setGeometry(rect()); // flexible width and height
}

void SafeUIWebView::loadRequest(const QUrl& url)
{
    m_page->load(url);
}

void SafeUIWebView::loadHTMLString(const QString& html, const QUrl& baseUrl)
{
    m_page->loadHtml(html, baseUrl);
}

void SafeUIWebView::loadData(const QByteArray& data, const QString& mimeType, const QString& textEncoding,
                             const QUrl& baseUrl)
{
    m_page->loadData(data, mimeType, textEncoding, baseUrl);
}

void SafeUIWebView::reload()
{
    m_page->reload();
}

void SafeUIWebView::stopLoading()
{
    m_page->stopLoading();
}

void SafeUIWebView::goBack()
{
    m_page->goBack();
}

void SafeUIWebView::goForward()
{
    m_page->goForward();
}

void SafeUIWebView::stringByEvaluatingJavaScriptFromString(const QString& script, platform::WebPage::ScriptResult done)
{
    m_page->evaluateJavaScript(script, std::move(done));
}

bool SafeUIWebView::canGoBack() const
{
    return m_page->canGoBack();
}

bool SafeUIWebView::canGoForward() const
{
    return m_page->canGoForward();
}

bool SafeUIWebView::isLoading() const
{
    return m_page->isLoading();
}

bool SafeUIWebView::scalesPageToFit() const
{
    return m_page->scalesPageToFit();
}

void SafeUIWebView::setScalesPageToFit(bool on)
{
    m_page->setScalesPageToFit(on);
}

bool SafeUIWebView::shouldStartLoad(platform::WebPage& page, const QUrl& url, platform::WebNavigationType type)
{
    // With no delegate set, each navigation is allowed; otherwise the delegate's answer goes back
    // to the page unchanged.
    return m_delegate ? m_delegate->shouldStartLoad(page, url, type) : true;
}

void SafeUIWebView::didStartLoad(platform::WebPage& page)
{
    if (m_delegate)
        m_delegate->didStartLoad(page);
}

void SafeUIWebView::didFinishLoad(platform::WebPage& page)
{
    if (m_delegate)
        m_delegate->didFinishLoad(page);
}

void SafeUIWebView::didFailLoad(platform::WebPage& page, const platform::Error& error)
{
    if (m_delegate)
        m_delegate->didFailLoad(page, error);
}

} // namespace inkora
