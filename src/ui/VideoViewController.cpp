/*
 * Shows one web address in a web view that fills the screen, with a Done button in the navigation
 * bar. The web view is made once the screen's view has loaded, and an event filter on that view
 * resizes it from then on.
 */
#include "ui/VideoViewController.h"

#ifndef INKORA_EXTENSION

#include "ui/ViewControllerExtensions.h"

#include <QEvent>

namespace inkora {

VideoViewController::VideoViewController(const QUrl& url) : m_url(url) {}

std::shared_ptr<VideoViewController> VideoViewController::initWithURL(const QUrl& url)
{
    return ViewController::create<VideoViewController>(url);
}

void VideoViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    ViewControllerExtensions::addDoneButton(*this);
    QWidget* root = view();
    m_webView = new SafeUIWebView(root->rect(), root);
    root->installEventFilter(this); // the page follows the view's size
    m_webView->show();
    m_webView->loadRequest(m_url);
}

bool VideoViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == viewIfLoaded() && m_webView)
        m_webView->setGeometry(viewIfLoaded()->rect());
    // The event is passed on, not swallowed, so the base class still sees the resize.
    return BaseViewController::eventFilter(watched, event);
}

} // namespace inkora

#endif
