/*
 * Fills a ScissorsDrawTool::Host with callbacks that open and dismiss Balloonet popovers and drive
 * a magnifier, then hands it to the tool. Answers travel the other way through two delegates, one
 * for each list, which pass them on together with the kind of list. The callbacks hold guarded
 * pointers to the widgets and the delegates a weak pointer to the tool, so canvas, screen and tool
 * may be destroyed in any order.
 */
#include "shell/helpers/ScissorsPopovers.h"

#include "shell/helpers/ToolAids.h"

#include "canvas/DrawableImageView.h"
#include "platform/graphics/Image.h"
#include "tools/ScissorsDrawTool.h"
#include "ui/Balloonet.h"

#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QPointer>

namespace inkora {

namespace {

// Lives as a child of the canvas; forwards the popovers' reports to the tool.
class ScissorsPopoverDelegate : public QObject, public BalloonetDelegate {
public:
    ScissorsPopoverDelegate(QObject* parent, std::weak_ptr<ScissorsDrawTool> tool, ScissorsDrawTool::Popover which)
        : QObject(parent), m_tool(std::move(tool)), m_which(which)
    {
    }
    void balloonetDidSelectItem(Balloonet&, const QString& item) override
    {
        if (auto t = m_tool.lock())
            t->balloonetDidSelectItem(m_which, item);
    }
    void balloonetDidDismiss(Balloonet& b) override
    {
        // Cleared only if the stored popover is the one reporting: when a newer one of the same
        // list is already open, the late report of the old one must not make it undismissable.
        if (m_popover == &b)
            m_popover = nullptr;
        if (auto t = m_tool.lock())
            t->balloonetDidDismiss(m_which);
    }
    QPointer<Balloonet> m_popover;

private:
    std::weak_ptr<ScissorsDrawTool> m_tool;
    ScissorsDrawTool::Popover m_which;
};

} // namespace

void installScissorsPopovers(DrawableImageView* canvas, const std::shared_ptr<ScissorsDrawTool>& scissors,
                             QWidget* screen)
{
    if (!canvas || !scissors)
        return;
    // The delegates live as long as the canvas; a strong pointer in them would keep the tool alive
    // just as long.
    std::weak_ptr<ScissorsDrawTool> weakTool(scissors);
    auto* options = new ScissorsPopoverDelegate(canvas, weakTool, ScissorsDrawTool::Popover::Options);
    auto* confirm = new ScissorsPopoverDelegate(canvas, weakTool, ScissorsDrawTool::Popover::Confirmation);
    QPointer<DrawableImageView> weakCanvas(canvas);
    QPointer<ScissorsPopoverDelegate> weakOptions(options), weakConfirm(confirm);
    ScissorsDrawTool::Host host;
    host.showPopover = [weakCanvas, weakOptions, weakConfirm](ScissorsDrawTool::Popover which, const QString& title,
                                                              const QStringList& items, QPointF canvasPoint) {
        ScissorsPopoverDelegate* d = which == ScissorsDrawTool::Popover::Options ? weakOptions.data()
                                                                                  : weakConfirm.data();
        if (!weakCanvas || !d)
            return;
        // Turns canvas units into view units: at a content scale of 0.5 the point (200, 100) is
        // shown at (100, 50). A scale that is not positive counts as 1.
        const double s = weakCanvas->contentScale() > 0 ? weakCanvas->contentScale() : 1.0;
        const QPointF at(canvasPoint.x() * s, canvasPoint.y() * s);
        const QList<int> arrows{Balloonet::ArrowDown, Balloonet::ArrowRight};
        d->m_popover = title.isEmpty() ? Balloonet::showPopoverAtPoint(at, weakCanvas, items, arrows, d)
                                       : Balloonet::showPopoverAtPoint(at, weakCanvas, title, items, arrows, d);
    };
    host.dismissPopover = [weakOptions, weakConfirm](ScissorsDrawTool::Popover which) {
        ScissorsPopoverDelegate* d = which == ScissorsDrawTool::Popover::Options ? weakOptions.data()
                                                                                  : weakConfirm.data();
        if (d && d->m_popover)
            d->m_popover->dismiss(true);
    };
    // Without a screen the three magnifier callbacks stay unset in the host.
    if (screen) {
        QPointer<Magnifier> magnifier = new Magnifier(screen, Qt::yellow, true);
        magnifier->setObjectName(QStringLiteral("ScissorsMagnifier"));
        magnifier->setGeometry(4, 4, 80, 80);
        // The magnifier is built on the screen, not on the canvas, so it would outlive the canvas
        // without this connection. As it is also the connection's context, the connection ends if
        // the magnifier goes first.
        QObject::connect(canvas, &QObject::destroyed, magnifier, [magnifier] {
            if (magnifier)
                magnifier->deleteLater();
        });
        host.showMagnifier = [magnifier] {
            if (!magnifier)
                return;
            magnifier->show();
            // Brings it above sibling widgets that were added to the screen or raised since the
            // last lasso.
            magnifier->raise();
        };
        host.updateMagnifier = [magnifier](const platform::ImagePtr& image) {
            if (magnifier)
                magnifier->setPixels(image ? image->uprightQImage() : QImage());
        };
        host.hideMagnifier = [magnifier] {
            if (magnifier)
                magnifier->hide();
        };
    }
    scissors->setHost(std::move(host));
}

} // namespace inkora
