/*
 * A spinner widget, and a screen that shows either a web address or a given HTML text.
 * firstWillAppear builds the web view and the buttons, so the options it reads have to be set
 * before then. For an address the screen is also the page's delegate: shouldStartLoad decides
 * which links are followed, and didFinishLoad and didFailLoad stop the spinner. A failed load puts
 * up the screen's own page, whose Retry link comes back through shouldStartLoad and loads the
 * address again.
 */
#include "ui/WebViewViewController.h"

#ifndef INKORA_EXTENSION

#include "platform/foundation/Dispatch.h"
#include "platform/media/ExternalOpener.h"
#include "platform/uikit/ViewHelpers.h"
#include "platform/foundation/Strings.h"
#include "ui/Helpers.h"
#include "ui/ViewControllerExtensions.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <cmath>

namespace inkora {

// --- activity indicator ---

ActivityIndicatorView::ActivityIndicatorView(QWidget* parent) : QWidget(parent)
{
    resize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ActivityIndicatorView::startAnimating()
{
    // A second start while running would add another chain of ticks and turn the spinner at double
    // speed.
    if (m_animating)
        return;
    m_animating = true;
    show();
    // Each run gets its own number, which its ticks carry along.
    tick(++m_generation);
}

void ActivityIndicatorView::stopAnimating()
{
    m_animating = false;
    // A tick may still be waiting. The new number makes it end when it fires, even if the spinner
    // has been started again by then.
    ++m_generation;
    hide(); // hidden while stopped
}

void ActivityIndicatorView::tick(int generation)
{
    if (!m_animating || generation != m_generation)
        return;
    // Counts 0 to 11 and wraps; at twelve steps a second that is about one turn per second.
    m_step = (m_step + 1) % 12;
    update();
    QPointer<ActivityIndicatorView> self(this);
    platform::Dispatch::mainAfter(1.0 / 12, [self, generation] {
        if (self)
            self->tick(generation);
    });
}

void ActivityIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = std::min(width(), height()) / 2.0;
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        // The age is how many steps ago spoke i was the leading one, and adding 12 keeps the
        // remainder from going negative. With m_step at 2, spoke 2 has age 0 and alpha 255, spoke
        // 1 has age 1 and alpha 237, and spoke 3 has age 11 and alpha 57.
        const int age = (m_step - i + 12) % 12;
        QColor c(255, 255, 255, 255 - age * 18);
        p.setPen(QPen(c, std::max(1.5, r / 5), Qt::SolidLine, Qt::RoundCap));
        // Spokes are 30 degrees apart and run clockwise from the top, since y grows downwards: i =
        // 0 points up and i = 3 points right.
        const double a = i * M_PI / 6;
        p.drawLine(QPointF(std::sin(a) * r * 0.45, -std::cos(a) * r * 0.45),
                   QPointF(std::sin(a) * r * 0.9, -std::cos(a) * r * 0.9));
    }
}

// --- the screen ---

WebViewViewController::WebViewViewController(const QUrl& url, const QString& title) : m_url(url)
{
    setTitle(title);
}

WebViewViewController::WebViewViewController(const QString& html, const QString& title) : m_html(html)
{
    setTitle(title);
}

WebViewViewController::~WebViewViewController()
{
    // Cuts the web view's link back to this screen, so a late page callback cannot reach a
    // destroyed delegate.
    if (m_webView)
        m_webView->setDelegate(nullptr);
}

std::shared_ptr<WebViewViewController> WebViewViewController::initWithURL(const QUrl& url, const QString& title)
{
    return ViewController::create<WebViewViewController>(url, title);
}

std::shared_ptr<WebViewViewController> WebViewViewController::initWithHTML(const QString& html, const QString& title)
{
    return ViewController::create<WebViewViewController>(html, title);
}

QString WebViewViewController::analyticsDescription() const
{
    // A null key is written as "(null)", while an empty one leaves nothing before the colon. Both
    // values go into one arg call, so a "%2" inside the key is not replaced.
    return QStringLiteral("%1:%2").arg(m_analyticsKey.isNull() ? QStringLiteral("(null)") : m_analyticsKey, className());
}

void WebViewViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    QWidget* root = view();
    // A usable address wins over HTML text when both are present.
    if (m_url.isValid() && !m_url.isEmpty()) {
        m_activity = new ActivityIndicatorView();
        navigationItem().setRightBarButtonItem(platform::BarButtonItem::withCustomView(m_activity));
        m_activity->startAnimating();
        // labelWithFrame(url) with the screen as delegate before the first load,
        // so the link rules see it too.
        m_webView = new HtmlLabel(root->rect(), root);
        m_webView->setDelegate(this);
        m_webView->loadRequest(m_url);
    } else if (!m_html.isEmpty()) {
        // This branch makes no spinner and does not set the screen as delegate, so showHUD and
        // hideHUD have nothing to act on here.
        m_webView = HtmlLabel::labelWithFrame(root->rect(), m_html, root);
        platform::view::setUserInteractionEnabled(m_webView, true);
        m_webView->setScalesPageToFit(true);
    } else {
        // With neither address nor text there is no web view, and the Done, back and forward
        // buttons are not added either.
        return;
    }
    m_webView->show();
    root->installEventFilter(this); // the page fills the screen (flexible width and height)
    // Sets the same right-hand item as the spinner above, so on an address screen Done takes the
    // spinner's place in the bar.
    if (m_showDone)
        ViewControllerExtensions::addDoneButton(*this);
    addBackForwardButtons();
}

void WebViewViewController::addBackForwardButtons()
{
    if (!m_showBackForward)
        return;
    // The screen keeps both items as members and their handlers lead back to it. A strong pointer
    // in them would let the screen keep itself alive through its own buttons.
    std::weak_ptr<ViewController> weak = weak_from_this();
    m_backItem = Helpers::barItemWithImage(Helpers::loadImageFromFile(QStringLiteral("browser-back.png")),
                                           [weak](platform::BarButtonItem&) {
                                               if (auto self = std::static_pointer_cast<WebViewViewController>(weak.lock()))
                                                   self->navigateBackTapped();
                                           });
    m_forwardItem = Helpers::barItemWithImage(Helpers::loadImageFromFile(QStringLiteral("browser-forward.png")),
                                              [weak](platform::BarButtonItem&) {
                                                  if (auto self = std::static_pointer_cast<WebViewViewController>(weak.lock()))
                                                      self->navigateForwardTapped();
                                              });
    platform::BarButtonItems items;
    // The call below replaces the whole left side, so an item that is already there has to be
    // carried over as the first of the new set.
    if (auto left = navigationItem().leftBarButtonItem())
        items = {left, Helpers::flexSpace(), m_backItem, m_forwardItem, Helpers::flexSpace()};
    else
        items = {Helpers::fixedSpaceWithWidth(-20), m_backItem, m_forwardItem, Helpers::flexSpace()};
    navigationItem().setLeftBarButtonItems(items);
}

bool WebViewViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == viewIfLoaded() && m_webView)
        m_webView->setGeometry(viewIfLoaded()->rect());
    return BaseViewController::eventFilter(watched, event);
}

void WebViewViewController::navigateBackTapped()
{
    if (m_webView)
        m_webView->goBack();
}

void WebViewViewController::navigateForwardTapped()
{
    if (m_webView)
        m_webView->goForward();
}

void WebViewViewController::showHUD()
{
    if (m_activity)
        m_activity->startAnimating();
}

void WebViewViewController::hideHUD()
{
    if (m_activity)
        m_activity->stopAnimating();
}

namespace {

// The address of the Retry link on the screen's own "not loaded" page.
const char kRetryScheme[] = "inkora-retry";


} // namespace

QString WebViewViewController::notLoadedPageHtml()
{
    // Both texts are escaped before they go into the markup, so a "<" or "&" in a translation is
    // shown as typed.
    const QString text = platform::localized(QStringLiteral("Text_PageCouldNotBeLoaded")).toHtmlEscaped();
    const QString retry = platform::localized(QStringLiteral("Button_Retry")).toHtmlEscaped();
    // The colours of the theme's table cells: legible in every theme.
    return QStringLiteral("<html><head><meta charset='utf-8'><style>"
                          "body{background:%1;color:%2;font-family:sans-serif;font-size:16px;margin:0;"
                          "text-align:center;padding-top:64px}"
                          "p{margin:0 24px 24px 24px}"
                          "a{display:inline-block;padding:8px 20px;border:1px solid %2;border-radius:6px;"
                          "color:%2;text-decoration:none;font-weight:bold}"
                          "</style></head><body><p id='message'>%3</p><a id='retry' href='%4:reload'>%5</a></body></html>")
        .arg(QApplication::palette().color(QPalette::Base).name(QColor::HexRgb),
             QApplication::palette().color(QPalette::Text).name(QColor::HexRgb), text,
             QString::fromLatin1(kRetryScheme), retry);
}

bool WebViewViewController::isRetryLink(const QUrl& url)
{
    // QUrl turns schemes into lower case when it parses, so the constant has to stay in lower case
    // to match.
    return url.scheme() == QLatin1String(kRetryScheme);
}

bool WebViewViewController::shouldStartLoad(platform::WebPage&, const QUrl& url, platform::WebNavigationType)
{
    if (isRetryLink(url)) {
        // Retry on the "not loaded" page: load the screen's own address again.
        QPointer<HtmlLabel> web = m_webView;
        // The closure takes a copy of the address and a guarded web view, not the screen, so it
        // does not depend on the screen still being there when it runs.
        const QUrl again = m_url;
        platform::Dispatch::main([web, again] {
            if (web)
                web->loadRequest(again);
        });
        if (m_activity)
            m_activity->startAnimating();
        // The Retry address names no page, so its own navigation is refused; the load handed over
        // above takes its place.
        return false;
    }
    // Paths are compared with percent codes decoded, so "/a%20b" matches a rule written "/a b".
    // The prefix test is on plain text: "/help" refuses "/helpers" as well.
    const QString path = url.path(QUrl::FullyDecoded);
    for (const QString& prefix : m_disabledPathPrefixes)
        if (path.startsWith(prefix))
            return false;
    for (const QString& p : m_disabledPaths)
        if (path == p)
            return false;
    // These entries are looked for anywhere in the whole encoded address, host and query included,
    // so they have to be written in encoded form. The path rules come first, so a disabled path is
    // not opened outside either.
    const QString whole = QString::fromUtf8(url.toEncoded());
    for (const QString& s : m_openInSafari) {
        if (whole.contains(s)) {
            platform::ExternalOpener::openUrl(url);
            // The first match ends the search, so an address that contains several entries is
            // opened once.
            return false;
        }
    }
    return true;
}

void WebViewViewController::didFinishLoad(platform::WebPage& page)
{
    // The engine shows a page loaded after its own error page in a widget of
    // its own, which stays unpainted in a screen that covers the window until
    // the view is shown again.
    if (m_notLoadedShown)
        if (QWidget* v = page.view()) {
            v->hide();
            v->show();
        }
    // The screen's own page arrives here too when it finishes. It has no web address of its own,
    // so about and data addresses leave the flag set, and it is cleared only when another page has
    // loaded. This comes after the hide and show above, which depend on the flag.
    if (page.url().scheme() != QLatin1String("about") && page.url().scheme() != QLatin1String("data"))
        m_notLoadedShown = false;
    hideHUD();
}

void WebViewViewController::didFailLoad(platform::WebPage&, const platform::Error& error)
{
    // Runs before the early return, so the spinner also stops for a load that was merely
    // cancelled.
    hideHUD();
    // A stopped or refused load is no failure to show; any other failure of
    // the screen's page (no network, a host that does not answer) replaces the
    // engine's own error page with ours, in the theme, with a Retry.
    if (error.code == -999 || !m_webView || m_url.isEmpty())
        return;
    // m_url is left as it is, because the Retry link reads the address from there.
    m_notLoadedShown = true;
    m_webView->loadHTMLString(notLoadedPageHtml());
}

} // namespace inkora

#endif
