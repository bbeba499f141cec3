/*
 * Adapts ImageScrollView to the ZoomingScrollView interface and registers it as the factory for
 * ScrollViewController. Calls are passed on to the wrapped view; the adapter itself adds ownership
 * of the shown view and the conversion of tap points.
 */
#include "sources/ScreenScrollView.h"

#include "ui/ImageScrollView.h"
#include "ui/ScrollViewController.h"

#include <QPointer>

namespace inkora {

namespace {

class ScreenScrollView : public ZoomingScrollView {
public:
    ScreenScrollView()
        : m_view(new ImageScrollView())
    {
    }
    ~ScreenScrollView() override
    {
        // The shown view goes first. Both pointers are QPointers, so one already destroyed
        // elsewhere reads as null and is not deleted twice.
        if (m_owned)
            delete m_owned.data();
        delete m_view.data();
    }
    QWidget* widget() override { return m_view; }
    void displayView(QWidget* view, bool ownView) override
    {
        QWidget* before = m_owned;
        m_view->displayView(view);
        // The old view is released only after its replacement is shown, and never when the same
        // view is displayed again.
        if (before && before != view)
            before->deleteLater();
        m_owned = ownView ? view : nullptr;
    }
    QWidget* imageView() const override { return m_view->imageView(); }
    bool isScrollEnabled() const override { return m_view->isScrollEnabled(); }
    void handleDoubleTap(const QPointF& point) override { m_view->handleDoubleTap(toContainer(point)); }
    void handleTripleTap(const QPointF&) override { m_view->handleTripleTap(); }

private:
    // A point in the shown view's widget pixels, in container coordinates.
    QPointF toContainer(const QPointF& p) const
    {
        QWidget* shown = m_view->imageView();
        if (!shown)
            return p;
        return m_view->convertToContainer(shown->mapTo(m_view.data(), p));
    }
    QPointer<ImageScrollView> m_view;
    QPointer<QWidget> m_owned;
};

} // namespace

void installImageScrollViewForScreens()
{
    ScrollViewController::setScrollViewFactory([] { return std::make_unique<ScreenScrollView>(); });
}

} // namespace inkora
