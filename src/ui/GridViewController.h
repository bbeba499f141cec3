#pragma once
// The base of the screens that offer their choices as a paging grid of
// captioned icons. The screen owns one PagingGridView inside a content view;
// subclasses become the grid's delegate and set its blocks in firstWillAppear.
#include "ui/BaseViewController.h"
#include "ui/PagingGridView.h"

#include "platform/graphics/Image.h"

#include <QPointer>

#ifndef INKORA_EXTENSION

namespace inkora {

// How a picture fills its frame (the platform's content-mode numbers).
enum class ViewContentMode : int {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Center = 4,
};

// A picture drawn in its frame by a content mode.
class GridImageView : public QWidget {
    Q_OBJECT
public:
    GridImageView(platform::ConstImagePtr image, ViewContentMode mode, QWidget* parent = nullptr);
    platform::ConstImagePtr image() const { return m_image; }
    ViewContentMode contentMode() const { return m_mode; }
    // Where the picture lands in the view's bounds.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    platform::ConstImagePtr m_image;
    ViewContentMode m_mode;
};

class GridViewController : public BaseViewController {
    Q_OBJECT
public:
    // The margin of a cell's picture inside its content view.
    static constexpr int inset = 8;

    GridViewController();
    ~GridViewController() override;

    PagingGridView* gridView() const { return m_gridView; }
    QWidget* contentView() const { return m_contentView; }

    int selectedTag() const { return m_selectedTag; }
    void setSelectedTag(int tag) { m_selectedTag = tag; }
    QString selectedText() const { return m_selectedText; }
    void setSelectedText(const QString& text) { m_selectedText = text; }

    void firstWillAppear() override;

    // A content view of the grid's item size with the caption and tag, holding
    // the picture inset by `inset` on every side (it shrinks with the content
    // view when the cell makes room for the caption).
    PagingGridViewContentView* contentViewForImage(const platform::ConstImagePtr& image, const QString& caption,
                                                   ViewContentMode contentMode, int tag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<PagingGridView> m_gridView;
    QPointer<QWidget> m_contentView;
    int m_selectedTag = 0;
    QString m_selectedText;
};

} // namespace inkora

#endif
