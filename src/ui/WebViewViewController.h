#pragma once
// A screen showing a page of the program's web site (or a fragment), with an
// activity indicator while it loads, optional back and forward buttons, an
// optional Done button, and rules that refuse some links or hand them to the
// desktop browser.
#include "ui/BaseViewController.h"
#include "ui/HtmlLabel.h"

#ifndef INKORA_EXTENSION

#include <QPointer>
#include <QStringList>
#include <QUrl>

namespace inkora {

// The spinning activity indicator (white, for dark bars).
class ActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicatorView(QWidget* parent = nullptr);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void tick(int generation);
    bool m_animating = false;
    int m_step = 0;
    int m_generation = 0;
};

class WebViewViewController : public BaseViewController, public platform::WebPageDelegate {
    Q_OBJECT
public:
    WebViewViewController(const QUrl& url, const QString& title);
    WebViewViewController(const QString& html, const QString& title);
    ~WebViewViewController() override;

    static std::shared_ptr<WebViewViewController> initWithURL(const QUrl& url, const QString& title);
    static std::shared_ptr<WebViewViewController> initWithHTML(const QString& html, const QString& title);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }
    QString html() const { return m_html; }
    void setHtml(const QString& html) { m_html = html; }
    bool showDoneButton() const { return m_showDone; }
    void setShowDoneButton(bool on) { m_showDone = on; }
    bool showBackForwardButtons() const { return m_showBackForward; }
    void setShowBackForwardButtons(bool on) { m_showBackForward = on; }
    QString analyticsKey() const { return m_analyticsKey; }
    void setAnalyticsKey(const QString& key) { m_analyticsKey = key; }
    // Requests whose path begins with one of these are refused.
    QStringList disabledPathPrefixes() const { return m_disabledPathPrefixes; }
    void setDisabledPathPrefixes(const QStringList& prefixes) { m_disabledPathPrefixes = prefixes; }
    // Requests whose path equals one of these are refused.
    QStringList disabledPaths() const { return m_disabledPaths; }
    void setDisabledPaths(const QStringList& paths) { m_disabledPaths = paths; }
    // Requests whose whole address contains one of these open in the desktop browser.
    QStringList openInSafariStrings() const { return m_openInSafari; }
    void setOpenInSafariStrings(const QStringList& strings) { m_openInSafari = strings; }

    HtmlLabel* webView() const { return m_webView; }
    ActivityIndicatorView* activityView() const { return m_activity; }
    // The back and forward items, once made.
    platform::BarButtonItem::Ptr backItem() const { return m_backItem; }
    platform::BarButtonItem::Ptr forwardItem() const { return m_forwardItem; }

    void navigateBackTapped();
    void navigateForwardTapped();
    void showHUD();
    void hideHUD();

    // Whether the screen shows its own "not loaded" page in place of the address.
    bool showsNotLoadedPage() const { return m_notLoadedShown; }
    // The program's own "could not be loaded" page, with a Retry link that
    // isRetryLink() recognises when the page asks to navigate to it.
    static QString notLoadedPageHtml();
    static bool isRetryLink(const QUrl& url);

    QString analyticsDescription() const override;
    bool cancelByDefault() const override { return true; }
    void firstWillAppear() override;

    // --- the page's messages ---
    bool shouldStartLoad(platform::WebPage& page, const QUrl& url, platform::WebNavigationType type) override;
    void didFinishLoad(platform::WebPage& page) override;
    void didFailLoad(platform::WebPage& page, const platform::Error& error) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addBackForwardButtons();

    QUrl m_url;
    QString m_html;
    bool m_showDone = false;
    bool m_showBackForward = false;
    bool m_notLoadedShown = false;
    QString m_analyticsKey;
    QStringList m_disabledPathPrefixes;
    QStringList m_disabledPaths;
    QStringList m_openInSafari;
    QPointer<HtmlLabel> m_webView;
    QPointer<ActivityIndicatorView> m_activity;
    platform::BarButtonItem::Ptr m_backItem;
    platform::BarButtonItem::Ptr m_forwardItem;
};

} // namespace inkora

#endif
