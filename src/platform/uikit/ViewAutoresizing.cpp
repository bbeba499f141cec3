#include "platform/uikit/ViewAutoresizing.h"

#include <QChildEvent>
#include <QEvent>
#include <QResizeEvent>
#include <QWidget>

namespace inkora::ViewAutoresizing {

namespace {

const char* kMask = "inkoraAutoresizingMask";
const char* kFollowing = "inkoraAutoresizingFollowing";

// Spreads a size change over the flexible parts of one axis, as UIKit does:
// in proportion to their current lengths when all are flexible and non-zero,
// else equally.
void distribute(int delta, bool flexLead, bool flexSize, bool flexTrail, int lead, int size, int trail, int* newLead,
                int* newSize)
{
    *newLead = lead;
    *newSize = size;
    const int parts = int(flexLead) + int(flexSize) + int(flexTrail);
    if (parts == 0 || delta == 0)
        return;
    const double total = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
    auto share = [&](bool flex, int length) {
        if (!flex)
            return 0.0;
        return total > 0 ? delta * (length / total) : double(delta) / parts;
    };
    *newLead = lead + int(share(flexLead, lead));
    *newSize = size + int(share(flexSize, size));
}

// Remembers the parent's size itself: a widget resized while hidden gets its
// resize event only when shown, without the old size. A child added in the
// meantime was placed in the new size already, so the children present before
// are brought up to date first and the new one is left as placed.
class Follower : public QObject {
public:
    explicit Follower(QWidget* parent) : QObject(parent), m_size(parent->size()) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            follow(static_cast<QWidget*>(watched), nullptr);
        } else if (event->type() == QEvent::ChildAdded) {
            QObject* added = static_cast<QChildEvent*>(event)->child();
            follow(static_cast<QWidget*>(watched), added);
        }
        return false;
    }

private:
    void follow(QWidget* parent, const QObject* skip)
    {
        const QSize old = m_size;
        const QSize now = parent->size();
        m_size = now;
        if (old == now)
            return;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w == skip || w->isWindow())
                continue;
            const int m = mask(w);
            if (!m)
                continue;
            const QRect g = w->geometry();
            int x, width, y, height;
            distribute(now.width() - old.width(), m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin,
                       g.x(), g.width(), old.width() - g.right() - 1, &x, &width);
            distribute(now.height() - old.height(), m & FlexibleTopMargin, m & FlexibleHeight,
                       m & FlexibleBottomMargin, g.y(), g.height(), old.height() - g.bottom() - 1, &y, &height);
            w->setGeometry(x, y, std::max(0, width), std::max(0, height));
        }
    }

private:
    QSize m_size;
};

} // namespace

void setMask(QWidget* view, int m)
{
    if (!view)
        return;
    view->setProperty(kMask, m);
    if (QWidget* p = view->parentWidget())
        follow(p);
}

int mask(const QWidget* view)
{
    return view ? view->property(kMask).toInt() : 0;
}

void follow(QWidget* parent)
{
    if (!parent || parent->property(kFollowing).toBool())
        return;
    parent->setProperty(kFollowing, true);
    parent->installEventFilter(new Follower(parent));
}

} // namespace inkora::ViewAutoresizing
