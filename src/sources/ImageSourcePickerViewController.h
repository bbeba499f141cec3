#pragma once
// The grid on which the user chooses where the next picture comes from. It shows
// one captioned icon per available source and reports the chosen source number
// (pickedSourceType); it opens nothing itself.
#include "platform/graphics/Image.h"
#include "ui/GridViewController.h"
#include "ui/PagingGridView.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace inkora {

// One offered source: caption key, icon and source number.
class ImageSourceInfo {
public:
    QString caption;
    platform::ConstImagePtr image;
    qint64 imageNumber = 0; // the theme image of the icon
    int type = 0;

    static ImageSourceInfo infoWithCaption(const QString& caption, qint64 imageNumber, int type);
};

class ImageSourcePickerViewController : public GridViewController, public PagingGridViewDelegate {
    Q_OBJECT
public:
    using Block = std::function<void(ImageSourcePickerViewController& screen, int source)>;

    // What decides which sources are offered, read at the first appearance.
    struct Conditions {
        bool documentPicker = true;   // a file dialog can open other programs' pictures
        bool photoLibrary = true;     // the Pictures folder
        bool camera = false;          // a video input is listed
        bool siblingProduct = false;  // the sibling product has no photo-sharing folder
        bool pasteboardImage = false; // the clipboard holds an image
        bool webSearch = true;        // web pages can be shown inside the program
        bool allowBlank = false;
    };
    // The items for these conditions, in grid order.
    static QList<ImageSourceInfo> itemsFor(const Conditions& conditions);
    // The running program's conditions.
    static Conditions currentConditions(bool allowBlank);

    ImageSourcePickerViewController();

    bool allowBlank() const { return m_allowBlank; }
    void setAllowBlank(bool on) { m_allowBlank = on; }
    bool hideCancelButton() const { return m_hideCancelButton; }
    void setHideCancelButton(bool on) { m_hideCancelButton = on; }
    int pickedSourceType() const { return m_pickedSourceType; }
    Block block() const { return m_block; }
    void setBlock(Block block) { m_block = std::move(block); }
    const QList<ImageSourceInfo>& items() const { return m_items; }

    // A tap on the cell of this source: the block hears it (the screen stays
    // open), or the screen ends as done.
    void pickSource(int source);

    bool cancelByDefault() const override { return true; }
    void firstWillAppear() override;
    int numberOfViewsForPagingGridView(PagingGridView& grid) override;
    PagingGridViewContentView* contentViewForPagingGridView(PagingGridView& grid, int index) override;

    // A test may decide the conditions instead of the running program.
    static void setConditionsOverride(std::function<Conditions(bool allowBlank)> conditions);

protected:
    void viewWillAppear(bool animated) override;

private:
    bool m_allowBlank = false;
    bool m_hideCancelButton = false;
    int m_pickedSourceType = 0;
    Block m_block;
    QList<ImageSourceInfo> m_items;
};

} // namespace inkora
