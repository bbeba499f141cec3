#pragma once
#include <QObject>

class QWidget;

namespace inkora {

class ImageScrollView;
class MainViewController;
class UserSettings;

// The base of the drawing screen's feature helpers. A helper is made once by
// the main view controller, which owns it, and keeps that controller in `vc`
// for as long as both live (the life of the program).
class BaseHelper : public QObject {
    Q_OBJECT
public:
    explicit BaseHelper(MainViewController* vc);
    ~BaseHelper() override;

    MainViewController* vc() const { return m_vc; }
    // Always the shared settings store.
    UserSettings& settings() const;
    // Tells the user that a feature (its localized caption key) is not in this
    // version yet, for commands whose feature is still to come.
    static void showNotAvailableYet(const char* captionKey);

protected:
    // The canvas's zooming scroll view, when it is the image scroll view.
    ImageScrollView* imageScrollView() const;
    // The view of the drawing screen's navigation controller (else the screen's
    // own): where the modes hang their overlays' long-tap menus.
    QWidget* navigationView() const;

private:
    MainViewController* m_vc;
};

} // namespace inkora
