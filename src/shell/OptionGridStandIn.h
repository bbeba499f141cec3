#pragma once
// Stand-ins, to be replaced by the real screens when they land: the layers menu
// (the image tools grid of the editing feature) and the image-source picker (the
// image sources' grid, here reduced to a picture file, a blank and a transparent
// page). Both are grids of captioned icons that report the tag of the pick.
#include "ui/GridViewController.h"

#include <QList>
#include <QString>

namespace inkora {

class OptionGridStandIn : public GridViewController, public PagingGridViewDelegate {
    Q_OBJECT
public:
    struct Option {
        QString caption; // localization key
        qint64 image = 0; // theme image number
        int tag = 0;
    };

    explicit OptionGridStandIn(QList<Option> options);

    const QList<Option>& options() const { return m_options; }
    // The picked option's tag (0 until a pick).
    int picked() const { return m_picked; }
    // A pick finishes the screen, not cancelled.
    void pick(int tag);

    void firstWillAppear() override;
    int numberOfViewsForPagingGridView(PagingGridView& grid) override;
    PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) override;

    // The image-source picker: a picture file (source 1) and, with allowBlank, the
    // blank (13) and transparent (14) pages.
    static std::shared_ptr<OptionGridStandIn> imageSourcePicker(bool allowBlank);

private:
    QList<Option> m_options;
    int m_picked = 0;
};

} // namespace inkora
