#pragma once
#include "ui/BaseViewController.h"

#include <QImage>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>

class QScrollArea;

namespace inkora {

// What the screen needs of its zoomable scroll view. The image sources'
// zooming scroll view answers it once it installs itself with
// ScrollViewController::setScrollViewFactory; until then screens get a plain
// scroll area that centres the shown view and does not zoom.
class ZoomingScrollView {
public:
    virtual ~ZoomingScrollView() = default;
    virtual QWidget* widget() = 0;
    // Shows `view` as the content (null hides the content); the view shown
    // before is taken out (and deleted when the scroll view made it).
    virtual void displayView(QWidget* view, bool ownView = false) = 0;
    virtual QWidget* imageView() const = 0;
    virtual bool isScrollEnabled() const = 0;
    // Zoom between the fit scale and a closer one, centred on the point (content coordinates).
    virtual void handleDoubleTap(const QPointF& point) = 0;
    // Zoom to one content pixel per screen pixel.
    virtual void handleTripleTap(const QPointF& point) = 0;
};

// One recognised tap (or a long-press step).
struct TapInfo {
    QPointF location;      // in the screen's view
    int taps = 1;
    bool stylus = false;
    double pressure = 1.0;
};

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

// A screen whose view is a zoomable scroll view, with single-, double- and
// triple-tap and long-press recognition: the drawing screen and the custom
// scroll screens derive from it.
class ScrollViewController : public BaseViewController {
    Q_OBJECT
public:
    using ScrollViewFactory = std::function<std::unique_ptr<ZoomingScrollView>()>;
    using TappedBlock = std::function<void(const TapInfo&)>;

    // How long a press must be held for a long press, and how long a tap
    // waits for the next one of a double or triple tap (seconds).
    static constexpr double kLongPressDuration = 1.0;
    static constexpr double kMultipleTapInterval = 0.3;
    // Movement that turns a press into a drag (points).
    static constexpr double kTapSlop = 10.0;

    static void setScrollViewFactory(ScrollViewFactory factory);

    ScrollViewController();
    explicit ScrollViewController(const QImage& image);
    explicit ScrollViewController(QWidget* view);
    ~ScrollViewController() override;

    ZoomingScrollView* scrollView() const { return m_scrollView.get(); }

    bool multipleTapGesturesEnabled() const { return m_multipleTaps; }
    void setMultipleTapGesturesEnabled(bool on) { m_multipleTaps = on; }
    bool longTapEnabled() const { return m_longTapEnabled; }
    void setLongTapEnabled(bool on);
    TappedBlock tappedBlock() const { return m_tappedBlock; }
    void setTappedBlock(TappedBlock b) { m_tappedBlock = std::move(b); }

    void displayView(QWidget* view);
    QWidget* displayedView() const;

    // What the recognisers call; subclasses override them.
    virtual void tapped(const TapInfo& tap);
    virtual void doubleTapped(const TapInfo& tap);
    virtual void tripleTapped(const TapInfo& tap);
    void longTap(const TapInfo& where, GestureState state);
    virtual void longTapState(const TapInfo& where, GestureState state) {}

    // Taps on controls (buttons, sliders, fields) do not reach the tap recognisers.
    static bool shouldReceiveTouch(const QWidget* touched);

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pressed(QWidget* target, const QPointF& pos, bool stylus, double pressure);
    void moved(const QPointF& pos);
    void released(const QPointF& pos);
    void tapRecognised(const TapInfo& tap);

    std::unique_ptr<ZoomingScrollView> m_scrollView;
    bool m_multipleTaps = true;
    bool m_longTapEnabled = true;
    TappedBlock m_tappedBlock;
    QImage m_initialImage;
    QPointer<QWidget> m_initialView;

    // the recogniser's state
    bool m_down = false;
    bool m_tabletPress = false;
    int m_lastType = 0;
    QPointF m_lastGlobal;
    double m_tabletPressure = 1.0;
    bool m_tapPossible = false;
    bool m_longPressing = false;
    QPointF m_pressPos;
    double m_pressTime = 0;
    quint64 m_pressSerial = 0;
    TapInfo m_pendingTap;
    double m_lastTapTime = -1;
    QPointF m_lastTapPos;
    int m_tapCount = 0;
    quint64 m_tapSerial = 0;
};

} // namespace inkora
