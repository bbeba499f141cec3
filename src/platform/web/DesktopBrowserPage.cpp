/*
 * Shows HTML or plain text in a text view and passes other addresses to the desktop browser. The
 * public loads first ask the delegate through askShouldStart(), then end in show(), which stores
 * the content and delivers it on a later turn. m_generation ties these turns together: a newer
 * load, a failure or a stop raises it, and a queued turn holding an older number does nothing.
 * reload() works from the stored content, so nothing is fetched again.
 */
#include "platform/web/DesktopBrowserPage.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/media/ExternalOpener.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QStringDecoder>

namespace inkora::platform {

SafeTextBrowser::SafeTextBrowser(QWidget* parent) : QTextBrowser(parent)
{
    // With link opening off, a click only emits anchorClicked, and DesktopBrowserPage decides what
    // happens.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    // Wheel events arrive at the viewport, not at the scroll area itself, so the filter sits
    // there.
    viewport()->installEventFilter(this);
}

QVariant SafeTextBrowser::loadResource(int type, const QUrl& name)
{
    // Only pictures carried inside the page itself; a fragment must not read
    // files of the machine or reach the network.
    if (name.scheme() == QLatin1String("data"))
        return QTextBrowser::loadResource(type, name);
    return {};
}

void SafeTextBrowser::setScrollingEnabled(bool on)
{
    m_scrolling = on;
    const auto policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);
    // Hiding the bars does not move the text back, so a page already scrolled is returned to its
    // top left corner.
    if (!on) {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
}

bool SafeTextBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_scrolling && watched == viewport() && event->type() == QEvent::Wheel) {
        // Consumed here so the text does not move, but left unaccepted so Qt can offer the wheel
        // to the widgets around it.
        event->ignore();
        return true;
    }
    return QTextBrowser::eventFilter(watched, event);
}

DesktopBrowserPage::DesktopBrowserPage(QWidget* parent) : m_view(new SafeTextBrowser(parent))
{
    m_view->setFrameShape(QFrame::NoFrame);
    connect(m_view, &QTextBrowser::anchorClicked, this, &DesktopBrowserPage::linkClicked);
}

DesktopBrowserPage::~DesktopBrowserPage()
{
    ++m_generation;
    // The view may have been deleted by its parent widget already; the QPointer is then null and
    // the delete does nothing.
    delete m_view.data();
}

void DesktopBrowserPage::show(const QString& content, bool isHtml, const QUrl& url)
{
    // Two calls in a row take generations 1 and 2 and raise m_loading to 2. The first turn sees 2
    // and returns; the second shows its content and sets m_loading to 0, which is why it is reset
    // rather than counted down.
    const int generation = ++m_generation;
    ++m_loading;
    m_url = url;
    m_content = content;
    m_contentIsHtml = isHtml;
    QPointer<DesktopBrowserPage> self(this);
    // Started and finished arrive on later turns, as from any page load.
    Dispatch::main([self, generation] {
        if (!self || self->m_generation != generation)
            return;
        self->reportStarted();
        // Checked again because the delegate may have deleted the page or begun another load while
        // hearing of the start.
        if (!self || self->m_generation != generation)
            return;
        if (self->m_view) {
            if (self->m_contentIsHtml)
                self->m_view->setHtml(self->m_content);
            else
                self->m_view->setPlainText(self->m_content);
        }
        // Cleared before the report, so a delegate that asks isLoading() from it gets false.
        self->m_loading = 0;
        self->reportFinished();
    });
}

void DesktopBrowserPage::load(const QUrl& url)
{
    if (!askShouldStart(url, WebNavigationType::Other))
        return;
    // An "about" address becomes an empty page here instead of going to the desktop browser.
    if (url.scheme() == QLatin1String("about")) {
        show(QString(), true, url);
        return;
    }
    openOutside(url, true);
}

void DesktopBrowserPage::openOutside(const QUrl& url, bool showNotice)
{
    if (!ExternalOpener::openUrl(url)) {
        // Taking a new generation also drops a queued show(), so its reports cannot follow this
        // failure.
        const int generation = ++m_generation;
        QPointer<DesktopBrowserPage> self(this);
        Dispatch::main([self, generation, url] {
            if (!self || self->m_generation != generation)
                return;
            self->reportFailed(Error{kURLErrorDomain, -1002, QStringLiteral("unsupported URL"), {{QStringLiteral("NSErrorFailingURLKey"), url}}});
        });
        return;
    }
    if (showNotice) {
        // Both values go into one arg() call. Chained calls would rescan the inserted address, and
        // an encoded "%2F" in it would be taken for the "%2" placeholder.
        const QString link = QStringLiteral("<a href=\"%1\">%2</a>")
                                 .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(), url.toDisplayString().toHtmlEscaped());
        // The translation is escaped before the link goes in; afterwards the link's own tags would
        // be escaped too. A translation without "%@" gets the link appended after a space.
        QString text = localized(QStringLiteral("Text_WebPageOpenedInBrowser")).toHtmlEscaped();
        if (text.contains(QLatin1String("%@")))
            text.replace(QStringLiteral("%@"), link);
        else
            text += QLatin1Char(' ') + link;
        show(QStringLiteral("<p>%1</p>").arg(text), true, url);
    }
}

void DesktopBrowserPage::loadHtml(const QString& html, const QUrl& baseUrl)
{
    // Without a usable base the page counts as "about:blank", and linkClicked() then leaves
    // relative links unresolved.
    const QUrl shown = baseUrl.isValid() && !baseUrl.isEmpty() ? baseUrl : QUrl(QStringLiteral("about:blank"));
    if (!askShouldStart(shown, WebNavigationType::Other))
        return;
    show(html, true, shown);
}

void DesktopBrowserPage::loadData(const QByteArray& data, const QString& mimeType, const QString& textEncoding,
                                  const QUrl& baseUrl)
{
    const QUrl shown = baseUrl.isValid() && !baseUrl.isEmpty() ? baseUrl : QUrl(QStringLiteral("about:blank"));
    // Trimmed and lowercased, so " Text/HTML " matches. Other types fail on a later turn, without
    // the delegate being asked.
    const QString mime = mimeType.trimmed().toLower();
    if (mime != QLatin1String("text/html") && mime != QLatin1String("text/plain")) {
        const int generation = ++m_generation;
        QPointer<DesktopBrowserPage> self(this);
        Dispatch::main([self, generation] {
            if (self && self->m_generation == generation)
                self->reportFailed(Error{kURLErrorDomain, -1102, QStringLiteral("this page shows only text"), {}});
        });
        return;
    }
    if (!askShouldStart(shown, WebNavigationType::Other))
        return;
    const QByteArray encoding = textEncoding.isEmpty() ? QByteArrayLiteral("UTF-8") : textEncoding.toLatin1();
    QStringDecoder decoder(encoding.constData());
    // An encoding name Qt does not know falls back to UTF-8, as an empty one does.
    const QString text = decoder.isValid() ? QString(decoder(data)) : QString::fromUtf8(data);
    show(text, mime == QLatin1String("text/html"), shown);
}

void DesktopBrowserPage::reload()
{
    if (!askShouldStart(m_url, WebNavigationType::Reload))
        return;
    // After a page was opened outside, this repeats the notice and does not open the browser
    // again.
    show(m_content, m_contentIsHtml, m_url);
}

void DesktopBrowserPage::stopLoading()
{
    if (m_loading > 0) {
        // Makes the turn queued by show() stale, so the stopped content is not put into the view.
        ++m_generation;
        m_loading = 0;
    }
}

void DesktopBrowserPage::evaluateJavaScript(const QString&, ScriptResult done)
{
    if (!done)
        return;
    QPointer<DesktopBrowserPage> self(this);
    Dispatch::main([self, done] {
        // No script runs: the caller gets an invalid QVariant, on a later turn as from a real
        // engine, and nothing once the page is gone.
        if (self)
            done(QVariant());
    });
}

void DesktopBrowserPage::setScrollingEnabled(bool on)
{
    if (m_view)
        m_view->setScrollingEnabled(on);
}

bool DesktopBrowserPage::isScrollingEnabled() const
{
    return m_view ? m_view->isScrollingEnabled() : true;
}

void DesktopBrowserPage::resetScrollPosition()
{
    if (!m_view)
        return;
    m_view->verticalScrollBar()->setValue(0);
    m_view->horizontalScrollBar()->setValue(0);
}

void DesktopBrowserPage::setTransparent(bool on)
{
    if (!m_view)
        return;
    QPalette p = m_view->palette();
    p.setColor(QPalette::Base, on ? QColor(Qt::transparent) : QApplication::palette().color(QPalette::Base));
    m_view->setPalette(p);
    m_view->viewport()->setAutoFillBackground(!on);
    m_view->setAutoFillBackground(false);
}

void DesktopBrowserPage::linkClicked(const QUrl& link)
{
    // On a page at /docs/a.html the link "b.html" becomes /docs/b.html. An "about" page has no
    // place to resolve against, so its links are taken as written.
    const QUrl url = m_url.isValid() && m_url.scheme() != QLatin1String("about") ? m_url.resolved(link) : link;
    if (url.scheme() == QLatin1String("javascript"))
        return; // no script here
    // Tests the link as written, since the resolved one would begin with the page's address. Jumps
    // within the page do not ask the delegate.
    if (link.toString().startsWith(QLatin1Char('#'))) {
        if (m_view)
            m_view->scrollToAnchor(link.fragment());
        return;
    }
    if (!askShouldStart(url, WebNavigationType::LinkClicked))
        return;
    // The page shown stays; the link opens in the desktop browser.
    openOutside(url, false);
}

} // namespace inkora::platform
