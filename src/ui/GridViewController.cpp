/*
 * Builds the view tree of a grid screen and keeps it sized. The controller creates its grid and
 * content view without parents, firstWillAppear puts them under the screen's view, and from then
 * on resize events carry the size from that view to the content view and on to the grid. Each cell
 * picture follows its own content view through a separate event filter.
 */
#include "ui/GridViewController.h"

#ifndef INKORA_EXTENSION

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace inkora {

GridImageView::GridImageView(platform::ConstImagePtr image, ViewContentMode mode, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_mode(mode)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

QRectF GridImageView::imageRect() const
{
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    // This also keeps the divisions below away from a zero width or height.
    if (!m_image || m_image->size().isEmpty())
        return {};
    const QSizeF s = m_image->size();
    switch (m_mode) {
    case ViewContentMode::ScaleToFill:
        return bounds;
    case ViewContentMode::ScaleAspectFit:
    case ViewContentMode::ScaleAspectFill: {
        // A 100 x 50 image in a 200 x 200 view has factors 2 and 4: fit takes 2 for 200 x 100,
        // fill takes 4 for 400 x 200.
        const double fx = bounds.width() / s.width(), fy = bounds.height() / s.height();
        const double f = m_mode == ViewContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
        const QSizeF fitted = s * f;
        return QRectF(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    }
    case ViewContentMode::Center:
        return QRectF(bounds.center() - QPointF(s.width() / 2, s.height() / 2), s);
    }
    return bounds;
}

void GridImageView::paintEvent(QPaintEvent*)
{
    if (!m_image)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_mode == ViewContentMode::ScaleAspectFill)
        p.setClipRect(rect());
    p.drawImage(imageRect(), m_image->uprightQImage());
}

GridViewController::GridViewController()
{
    m_gridView = new PagingGridView();
    m_contentView = new QWidget();
}

GridViewController::~GridViewController()
{
    // Not yet placed in the screen's view, they are ours to delete.
    if (m_contentView && !m_contentView->parentWidget())
        delete m_contentView.data();
    // Deleting the content view also deletes a grid parented to it; the QPointer is null by then,
    // so the grid is not deleted twice.
    if (m_gridView && !m_gridView->parentWidget())
        delete m_gridView.data();
}

void GridViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    QWidget* root = view();
    // From here the screen's view owns the content view and, through it, the grid.
    m_contentView->setParent(root);
    m_contentView->setGeometry(root->rect());
    m_gridView->setParent(m_contentView);
    m_gridView->setFrame(m_contentView->rect());
    // Both follow the screen's size (flexible width and height).
    root->installEventFilter(this);
    m_contentView->installEventFilter(this);
    // Qt hides a widget when setParent is called, so both need an explicit show.
    m_contentView->show();
    m_gridView->show();
    m_gridView->doLayout();
}

bool GridViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // Resizing the content view sends it a resize event of its own, which comes back here and
        // sizes the grid in the second branch.
        if (watched == viewIfLoaded() && m_contentView)
            m_contentView->setGeometry(viewIfLoaded()->rect());
        else if (watched == m_contentView && m_gridView)
            m_gridView->setFrame(m_contentView->rect());
    }
    return BaseViewController::eventFilter(watched, event);
}

PagingGridViewContentView* GridViewController::contentViewForImage(const platform::ConstImagePtr& image,
                                                                  const QString& caption, ViewContentMode contentMode,
                                                                  int tag)
{
    auto* c = new PagingGridViewContentView();
    const int w = static_cast<int>(m_gridView->itemWidth());
    const int h = static_cast<int>(m_gridView->itemHeight());
    c->resize(std::max(0, w), std::max(0, h));
    c->setCaption(caption);
    c->setTag(tag);
    auto* picture = new GridImageView(image, contentMode, c);
    picture->setObjectName(QStringLiteral("gridPicture"));
    // With an inset of 8, a 100 x 120 content view holds an 84 x 104 picture at (8, 8).
    picture->setGeometry(c->rect().adjusted(inset, inset, -inset, -inset));
    // Flexible width and height: keeps its margins when the cell resizes the content view.
    struct Follow : QObject {
        QWidget* picture;
        explicit Follow(QWidget* p) : QObject(p), picture(p) {}
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Resize)
                picture->setGeometry(static_cast<QWidget*>(o)->rect().adjusted(inset, inset, -inset, -inset));
            return false;
        }
    };
    // The filter is the picture's child and is deleted with it, and Qt then drops it from the
    // content view, so it does not outlive the pointer it holds.
    c->installEventFilter(new Follow(picture));
    return c;
}

} // namespace inkora

#endif
