#pragma once
// ImageToolsViewController: the grid of layer and picture tools behind the
// toolbar's layers button. It only records which tool was tapped, as the
// option number the toolbar carries out, and ends itself.
#include "ui/GridViewController.h"

#include <QList>
#include <QString>

#ifndef INKORA_EXTENSION

namespace inkora {

class ImageToolsViewController : public GridViewController, public PagingGridViewDelegate {
    Q_OBJECT
public:
    ImageToolsViewController();

    const QList<QString>& captions() const { return m_captions; }
    const QList<qint64>& images() const { return m_images; }
    // The tapped tool's option number; 0 until one is tapped.
    quint32 selectedOption() const { return m_selectedOption; }
    // Records the option of the tool whose localized caption equals the text (the
    // first in grid order); an unknown text changes nothing.
    void updateSelectedOption(const QString& caption);

    int numberOfViewsForPagingGridView(PagingGridView& grid) override;
    PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) override;

    bool cancelByDefault() const override { return true; }
    void firstWillAppear() override;

protected:
    void viewDidLoad() override;

private:
    QList<QString> m_captions;
    QList<qint64> m_images;
    quint32 m_selectedOption = 0;
};

} // namespace inkora

#endif // INKORA_EXTENSION
