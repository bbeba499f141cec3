#pragma once
// The toolbox: the grid of the drawing screen's commands that are not drawing
// tools. It only shows them and reports the picked command's number through its
// dismissed block (selectedToolType); the main toolbar runs the command. Its bar
// carries the contact button and the follow-us buttons.
#include "ui/GridViewController.h"
#include "ui/TransparentViews.h"

#include <QList>
#include <QString>

#include <optional>

#ifndef INKORA_EXTENSION

namespace inkora {


// One entry of the toolbox.
class ToolInfo {
public:
    static ToolInfo toolWithCaption(const QString& caption, qint64 image, int toolType)
    {
        return ToolInfo{caption, image, toolType};
    }
    QString caption; // the localization key
    qint64 image = 0; // theme image number
    int toolType = 0; // the command number reported on a pick
};

class ToolboxViewController : public GridViewController, public PagingGridViewDelegate {
    Q_OBJECT
public:
    // Command numbers.
    enum : int {
        Tutorials = 0, Frames, Text, Stamps, Filters, Shapes, Blender, DrawWithPeers, Crop, Resize, Table, Legend,
        Stylus
    };

    ToolboxViewController();
    ~ToolboxViewController() override;

    int selectedToolType() const { return m_selectedToolType; }
    void setSelectedToolType(int type) { m_selectedToolType = type; }

    // The class's menu: built once per run from the edition and the machine.
    static const QList<ToolInfo>& menu();
    // The menu for the two conditions (tutorials offered, peers available).
    static QList<ToolInfo> buildMenu(bool allowTutorial, bool peersAvailable);
    // Tests build the class's menu again from other conditions (nullopt: as the run says).
    static void rebuildMenuForTesting(std::optional<bool> allowTutorial, std::optional<bool> peersAvailable);

    // Whether the title bar offers the photo-network button (an address is set).
    bool hasPhotoNetworkButton() const { return m_photoNetwork; }
    void setHasPhotoNetworkButton(bool on) { m_photoNetwork = on; }
    TransparentUIToolbar* titleToolbar() const { return m_titleBar; }

    // Closed without a pick (Escape, a press outside): no command runs.
    bool cancelByDefault() const override { return true; }
    void firstWillAppear() override;
    int numberOfViewsForPagingGridView(PagingGridView& grid) override;
    PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) override;

    // A pick reports the cell's tag as the command.
    void picked(int tag);

    void supportTapped();
    void twitterTapped();
    void facebookTapped();
    void instagramTapped();

private:
    int m_selectedToolType = 0;
    bool m_photoNetwork = true;
    QPointer<TransparentUIToolbar> m_titleBar;
};

} // namespace inkora

#endif // INKORA_EXTENSION
