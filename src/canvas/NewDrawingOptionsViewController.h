#pragma once
// The new-drawing screen: a small grid of the ways to start a drawing (on a photo,
// from a photo, blank, from the sketchbook, the previous drawing) with a note that
// the drawing tools work on the foreground only. It answers the chosen type through
// pickedOption(); closing it without a choice counts as cancelled.
#include "platform/graphics/Image.h"
#include "ui/GridViewController.h"

#include <QList>
#include <QString>

#include <memory>

// The application only: the photo-editing program has none of this.
#ifndef INKORA_EXTENSION

namespace inkora {

class NewDrawingOptionInfo {
public:
    // The option types, as the toolbar acts on them.
    enum Type : int { EditAPhoto = 0, DrawOnAPhoto = 1, Blank = 2, Sketchbook = 3, Previous = 4 };

    static std::shared_ptr<NewDrawingOptionInfo> infoWithCaption(const QString& caption,
                                                                 const platform::ImagePtr& image, int type);
    QString caption; // the localization key
    platform::ImagePtr image;
    int type = 0;
};
using NewDrawingOptionInfoPtr = std::shared_ptr<NewDrawingOptionInfo>;

class NewDrawingOptionsViewController : public GridViewController, public PagingGridViewDelegate {
    Q_OBJECT
public:
    bool allowPrevious() const { return m_allowPrevious; }
    void setAllowPrevious(bool allow) { m_allowPrevious = allow; }
    int pickedOption() const { return m_pickedOption; }
    const QList<NewDrawingOptionInfoPtr>& items() const { return m_items; }

    // The options in display order; the previous drawing only when allowed.
    void addItems();

    bool cancelByDefault() const override { return true; }
    void firstWillAppear() override;

    int numberOfViewsForPagingGridView(PagingGridView& grid) override;
    PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) override;

protected:
    void viewDidLoad() override;

private:
    bool m_allowPrevious = false;
    int m_pickedOption = 0;
    QList<NewDrawingOptionInfoPtr> m_items;
};

} // namespace inkora

#endif // INKORA_EXTENSION
