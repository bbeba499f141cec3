/*
 * Shows a web page in which a double tap picks a picture, downloads it and hands it to the caller.
 * The event filter catches the double tap, a chain of script questions finds the picture's address
 * under it, and pickURL decodes an inline picture or fetches the address on a worker thread. The
 * result comes back to the main thread in finishDownload, which stores the picture and closes the
 * screen. m_request marks a running download and blocks a second one until it has finished. Script
 * answers and dispatched blocks arrive later, so they check that the picker still exists before
 * touching it.
 */
#include "sources/WebImagePickerViewController.h"

#include "ui/WebViewViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/AlertView.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ViewControllerExtensions.h"

#include <QChildEvent>
#include <QEvent>
#include <QMouseEvent>

namespace inkora {

namespace {

// The host must be present too: "http:" alone has the right scheme but does not pass.
bool isWebAddress(const QUrl& u)
{
    const QString s = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() && (s == QLatin1String("http") || s == QLatin1String("https"));
}


} // namespace

WebImagePickerViewController::WebImagePickerViewController(QUrl url)
    : m_url(std::move(url))
{
}

WebImagePickerViewController::~WebImagePickerViewController()
{
    *m_alive = false;
    // The worker holds its own reference to the request, so the request outlives this object;
    // cancelling tells it that the result is no longer wanted.
    if (m_request)
        m_request->cancel();
    // Reset here, not as a member: reset() clears the pointer before the page goes,
    // so the page's widgets tearing down reach an event filter that sees no page.
    m_page.reset();
}

void WebImagePickerViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    m_page = platform::WebPage::create(view());
    m_page->setDelegate(this);
    m_page->setScalesPageToFit(true);
    QWidget* w = m_page->view();
    w->setObjectName(QStringLiteral("WebImagePickerPage"));
    w->setGeometry(view()->rect());
    w->show();
    // The double tap reaches the widget that renders the page, which the web
    // engine makes as a child of the view: watch the view and its children.
    w->installEventFilter(this);
    // Covers the widgets that exist by now; those added to the view later are caught by the
    // ChildAdded case in eventFilter.
    for (QObject* c : w->findChildren<QWidget*>())
        c->installEventFilter(this);
    // Watched for its size: the page's widget is placed by hand and has to follow each resize.
    view()->installEventFilter(this);
    ViewControllerExtensions::addCancelButton(*this);
    QPointer<WebImagePickerViewController> self(this);
    auto back = Helpers::barItemWithImage(Helpers::loadImageFromFile(QStringLiteral("browser-back.png")),
                                          [self](platform::BarButtonItem&) { if (self) self->goBack(); });
    auto forward = Helpers::barItemWithImage(Helpers::loadImageFromFile(QStringLiteral("browser-forward.png")),
                                             [self](platform::BarButtonItem&) { if (self) self->goForward(); });
    // The bar lays its right items out left to right: back, then forward.
    navigationItem().setRightBarButtonItems({Helpers::fixedSpaceWithWidth(-20), back, forward});
    // With any other address the page simply stays empty.
    if (isWebAddress(m_url))
        m_page->load(m_url);
}

void WebImagePickerViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    UserSettings& s = UserSettings::sharedInstance();
    if (!s.explainedImageSave()) {
        // Set before the alert is shown, so the explanation comes up once however the alert is
        // closed.
        s.setExplainedImageSave(true);
        auto alert = platform::AlertView::create(platform::localized(QStringLiteral("Title_HowToSaveImage")),
                                                 platform::localized(QStringLiteral("Text_HowToSaveImage")));
        alert->addButtonWithTitle(platform::localized(QStringLiteral("OK")));
        alert->show();
    }
}

bool WebImagePickerViewController::eventFilter(QObject* watched, QEvent* e)
{
    // The page is gone while the destructor tears its widgets down and not yet there before
    // viewDidLoad; in both cases the event goes straight to the base class.
    if (m_page) {
        QWidget* w = m_page->view();
        if (watched == view() && e->type() == QEvent::Resize)
            w->setGeometry(view()->rect());
        if (e->type() == QEvent::ChildAdded && watched == w)
            if (auto* c = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
                c->installEventFilter(this);
        if (e->type() == QEvent::MouseButtonDblClick) {
            if (auto* src = qobject_cast<QWidget*>(watched); src && (src == w || w->isAncestorOf(src))) {
                // The event's position is relative to the widget that received it, which may be a
                // child, so it is mapped to the page's view, the origin that tapped() expects.
                const QPointF p = src->mapTo(w, static_cast<QMouseEvent*>(e)->position().toPoint());
                tapped(p);
            }
        }
    }
    return BaseViewController::eventFilter(watched, e);
}

void WebImagePickerViewController::didFailLoad(platform::WebPage& page, const platform::Error& error)
{
    if (error.code == -999)
        return; // stopped or refused, not a failure to show
    page.loadHtml(WebViewViewController::notLoadedPageHtml());
}

bool WebImagePickerViewController::shouldStartLoad(platform::WebPage&, const QUrl& url, platform::WebNavigationType)
{
    if (WebViewViewController::isRetryLink(url)) {
        // Retry on the "not loaded" page: the search page again.
        QPointer<WebImagePickerViewController> self(this);
        // The block may run after the picker or its page has gone, hence the checks inside it. The
        // return below refuses the retry link itself, which is a signal and not a page to open.
        platform::Dispatch::main([self] {
            if (self && self->m_page && isWebAddress(self->m_url))
                self->m_page->load(self->m_url);
        });
        return false;
    }
    // Only web pages; local files and other schemes stay closed.
    const QString s = url.scheme().toLower();
    return isWebAddress(url) || s == QLatin1String("about") || s == QLatin1String("data");
}

void WebImagePickerViewController::tapped(const QPointF& point)
{
    if (!m_page)
        return;
    // Each answer arrives asynchronously and asks the next question.
    QPointer<WebImagePickerViewController> self(this);
    // The page or the picker can go away between two answers, so each step checks both again. The
    // tap point and the earlier answers are captured by value, since this call has long returned
    // by then.
    m_page->evaluateJavaScript(QStringLiteral("window.pageYOffset"), [self, point](const QVariant& py) {
        if (!self || !self->m_page)
            return;
        self->m_page->evaluateJavaScript(QStringLiteral("window.pageXOffset"), [self, point, py](const QVariant& px) {
            if (!self || !self->m_page)
                return;
            self->m_page->evaluateJavaScript(QStringLiteral("window.outerWidth"), [self, point, py, px](const QVariant& ow) {
                if (!self || !self->m_page)
                    return;
                // Last step of the chain, shared by both sources of the width. A width of 0 gives
                // the ratio 1 instead of a division by zero.
                auto go = [self, point, py, px](double width) {
                    if (!self || !self->m_page)
                        return;
                    const double r = width > 0 ? self->m_page->view()->width() / width : 1.0;
                    self->pickAtPagePoint(px.toInt() + r * point.x(), py.toInt() + r * point.y());
                };
                // An outer width that is missing or not a number converts to 0, and the document's
                // width is asked for instead; if that yields 0 as well, the point is used
                // unscaled.
                if (ow.toInt() > 0) {
                    go(ow.toInt());
                    return;
                }
                self->m_page->evaluateJavaScript(QStringLiteral("document.width"),
                                                 [go](const QVariant& dw) { go(dw.toInt()); });
            });
        });
    });
}

void WebImagePickerViewController::pickAtPagePoint(double x, double y)
{
    // Needs a live m_page, which it uses without a check; the chain in tapped() tests it just
    // before the call.
    QPointer<WebImagePickerViewController> self(this);
    const QString tag = QString::asprintf("document.elementFromPoint(%f, %f).tagName", x, y);
    m_page->evaluateJavaScript(tag, [self, x, y](const QVariant& tagName) {
        if (!self || !self->m_page)
            return;
        const QString t = tagName.toString();
        // HTML documents report tag names in upper case, while XHTML keeps them as written, so
        // both spellings count.
        if (t == QLatin1String("img") || t == QLatin1String("IMG")) {
            // The src property gives the address already resolved against the page, where the
            // attribute could hold a relative one.
            self->m_page->evaluateJavaScript(QString::asprintf("document.elementFromPoint(%f, %f).src", x, y),
                                             [self](const QVariant& src) {
                                                 if (self)
                                                     self->pickURL(src.toString());
                                             });
            return;
        }
        // Not an image element, so its CSS background is tried. An element without one answers
        // "none", which addressFromBackgroundImage turns into an empty string, and the tap does
        // nothing.
        self->m_page->evaluateJavaScript(
            QString::asprintf("window.getComputedStyle(document.elementFromPoint(%f, %f), false).backgroundImage", x,
                              y),
            [self](const QVariant& bg) {
                if (!self)
                    return;
                const QString address = addressFromBackgroundImage(bg.toString());
                if (!address.isEmpty())
                    self->pickURL(address);
            });
    });
}

QString WebImagePickerViewController::addressFromBackgroundImage(const QString& value)
{
    if (!value.startsWith(QLatin1String("url(")) && !value.startsWith(QLatin1String("URL(")))
        return {};
    // Drops the four characters of "url(" and then strips quotes, brackets and spaces from both
    // ends: url("pic.png") becomes "pic.png") with its opening quote, and at last pic.png.
    QString s = value.mid(4);
    auto punct = [](QChar c) { return c.isPunct() || c.isSpace(); };
    while (!s.isEmpty() && punct(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && punct(s.back()))
        s.chop(1);
    return s;
}

void WebImagePickerViewController::pickURL(const QString& address)
{
    // While a download runs, further picks are ignored; finishDownload clears m_request and so
    // opens the way again.
    if (address.isEmpty() || m_request)
        return;
    const QUrl url(address);
    // An inline picture is decoded here; everything else must be a web address.
    if (url.scheme().toLower() == QLatin1String("data")) {
        const int comma = address.indexOf(QLatin1Char(','));
        // The part before the comma describes the data, the part after it is the data. Both an
        // image type and a comma are required; anything else is ignored without a message.
        if (!address.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive) || comma < 0)
            return;
        const QString head = address.left(comma);
        const QByteArray body = address.mid(comma + 1).toLatin1();
        // "data:image/png;base64" before the comma means a base64 body; without that ending the
        // body is percent-encoded.
        const QByteArray bytes = head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                                     ? QByteArray::fromBase64(body)
                                     : QByteArray::fromPercentEncoding(body);
        if (platform::ImagePtr img = platform::ImageIO::read(bytes); img && !img->isNull()) {
            m_pickedImage = img;
            dismissOnMainThread();
        }
        return;
    }
    if (!isWebAddress(url)) {
        PopupManager::sharedInstance().showRequestError();
        return;
    }
    ProgressHud* hud = ProgressHudExtension::showHUDAnimated(true);
    m_hud = hud;
    QPointer<WebImagePickerViewController> self(this);
    ProgressHudExtension::makeHUDProgress(
        hud, this, [self] { if (self) self->cancel(); }, platform::localized(QStringLiteral("Downloading")),
        m_cancelHudImage);
    auto r = HttpRequest::requestWithURL(url);
    m_request = r;
    // The HUD can disappear before the request ends, so the progress and the final hide go through
    // a guarded pointer.
    QPointer<ProgressHud> hudGuard(hud);
    r->addProgressBlock([hudGuard](const HttpRequest::Ptr&, double f) {
        if (hudGuard)
            hudGuard->setProgress(f);
    });
    // A weak reference does not prolong the picker's life; lock() fails once the picker and its
    // m_alive are gone.
    std::weak_ptr<bool> alive = m_alive;
    // The request blocks its worker thread, and its outcome is handled on the main thread, where
    // the widgets live. Both blocks hold r, so the request stays valid even if the picker is
    // closed meanwhile.
    platform::Dispatch::global([r, self, alive, hudGuard] {
        r->makeSynchronousRequest();
        platform::Dispatch::main([r, self, alive, hudGuard] {
            // Hidden before the check on the picker, so the HUD goes away even when nobody is left
            // to take the result.
            if (hudGuard)
                hudGuard->hide(true);
            if (!alive.lock() || !self)
                return;
            self->finishDownload(r);
        });
    });
}

void WebImagePickerViewController::finishDownload(const HttpRequest::Ptr& r)
{
    // An answer from a request that is not the current one is dropped.
    if (m_request != r)
        return;
    // Cleared before the outcome is looked at, so that after a failure the user can pick again.
    // The parameter r still holds the request for the lines below.
    m_request.reset();
    // A redirect may only end on a web address.
    const bool onWeb = r->responseURL().isEmpty() || isWebAddress(r->responseURL());
    const bool ok = !r->error() && r->statusCode() >= 200 && r->statusCode() <= 206 && onWeb;
    // The body must be larger than kMinimumBody; one of exactly that size is treated as a failure.
    // A larger body that does not decode leaves the picker open without a message.
    if (ok && r->responseData().size() > kMinimumBody) {
        if (platform::ImagePtr img = platform::ImageIO::read(r->responseData()); img && !img->isNull()) {
            m_pickedImage = img;
            dismissOnMainThread();
        }
        return;
    }
    // A short body after a success, or a redirect off the web: the general failure text.
    if (r->error() && onWeb)
        PopupManager::sharedInstance().showError(r->error());
    else
        PopupManager::sharedInstance().showRequestError();
}

void WebImagePickerViewController::cancel()
{
    // Only asks the request to stop. m_request stays set until the worker returns and
    // finishDownload runs, so a new pick has to wait for that.
    if (m_request)
        m_request->cancel();
}

void WebImagePickerViewController::goBack()
{
    if (m_page)
        m_page->goBack();
}

void WebImagePickerViewController::goForward()
{
    if (m_page)
        m_page->goForward();
}

void WebImagePickerViewController::dismissOnMainThread()
{
    // Closing takes the same path as the done action, so m_pickedImage has to be set before this
    // call for the dismissed block to find it.
    doneTapped();
}

std::shared_ptr<WebImagePickerViewController> WebImagePickerViewController::showPicker(const QUrl& start,
                                                                                      PickedBlock picked)
{
    auto vc = platform::ViewController::create<WebImagePickerViewController>(start);
    if (platform::ImagePtr cancel = GetThemeImage(48))
        vc->setCancelHudImage(cancel->uprightQImage());
    // The block is stored in the controller itself; a strong pointer in it would keep the
    // controller alive for good.
    std::weak_ptr<WebImagePickerViewController> weak = vc;
    vc->setDismissed([weak, picked](BaseViewController&, bool cancelled) {
        // The locked pointer keeps the controller alive through its own dismissal, so the picture
        // can still be read afterwards. The caller's block runs after the dismissal has been asked
        // for, and not at all on a cancel or without a picture.
        auto self = weak.lock();
        if (self)
            PopupManager::sharedInstance().dismissViewController(self.get(), true);
        if (!cancelled && self && self->pickedImage() && picked)
            picked(self->pickedImage());
    });
    PopupManager::sharedInstance().presentViewController(vc, platform::localized(QStringLiteral("Title_PickImage")),
                                                         true);
    return vc;
}

} // namespace inkora
