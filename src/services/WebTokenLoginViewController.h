#pragma once
// A login in the program's own web page for services that hand a token back
// through a redirect: the page is loaded, and a navigation to the hand-back
// address is caught (never loaded) and given to the service.
#include "platform/web/WebPage.h"
#include "ui/BaseViewController.h"
#include "ui/SafeUIWebView.h"

#include <QPointer>
#include <QUrl>

#include <functional>

namespace inkora {

class WebTokenLoginViewController : public BaseViewController, public platform::WebPageDelegate {
    Q_OBJECT
public:
    // `isHandBack` recognises the hand-back address; `handBack` takes it on the
    // next turn of the event loop and answers whether the login ended (the
    // screen then reports Done).
    WebTokenLoginViewController(QUrl loginURL, std::function<bool(const QUrl&)> isHandBack,
                                std::function<bool(const QUrl&)> handBack);
    ~WebTokenLoginViewController() override;

    SafeUIWebView* webView() const { return m_webView; }
    const QUrl& loginURL() const { return m_loginURL; }

    void firstWillAppear() override;
    bool shouldStartLoad(platform::WebPage& page, const QUrl& url, platform::WebNavigationType type) override;
    // A login page that cannot be loaded shows the program's own message with
    // Retry instead of the engine's error page; the login goes on.
    void didFailLoad(platform::WebPage& page, const platform::Error& error) override;
    QString analyticsDescription() const override { return QStringLiteral("WebTokenLoginViewController"); }

    // Whether a hand-back says the user refused the login ("error" in its query
    // or fragment, as a provider's Deny sends; "denied" for the older logins).
    static bool isRefusal(const QUrl& url);
    // Tells the user that the login was refused (one alert with OK).
    static void showRefusal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QUrl m_loginURL;
    std::function<bool(const QUrl&)> m_isHandBack;
    std::function<bool(const QUrl&)> m_handBack;
    QPointer<SafeUIWebView> m_webView;
    bool m_done = false;
};

} // namespace inkora
