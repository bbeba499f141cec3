#pragma once
// EffectViewController: the effect panel. The user picks an effect from the strip of
// thumbnails, sets its colour and up to three values and watches the live preview;
// on request the panel renders the final picture at full size. The presenter adds
// Done and Cancel and decides what they do; a double tap on a thumbnail reports Done
// through `dismissed` (cancelled NO).
#include "color/ColorPickerScrollView.h"
#include "color/ColorView.h"
#include "ui/CustomSlider.h"
#include "effects/ImageFilterInfo.h"
#include "effects/ImageFilterPickerScrollView.h"
#include "effects/ImageFilterView.h"
#include "ui/BlocksTableViewController.h"

#include <QPointer>

#include <functional>

namespace inkora {

// The slider and colour strip the panel uses (stand-ins until the real classes land).
using EffectColorStrip = ColorPickerScrollView;

class EffectViewController : public BlocksTableViewController {
    Q_OBJECT
public:
    using EffectChangedBlock = std::function<void(const ImageFilterInfo& info)>;
    using ImageBlock = std::function<void(const platform::ImagePtr& image)>;

    static constexpr double kPhoneHeaderHeight = 220;
    static constexpr double kPadHeaderInset = -320;
    static constexpr double kPaddingRowHeight = 3;
    static constexpr double kSliderRowHeight = 55;
    static constexpr double kFinalRenderDelay = 0.1;

    EffectViewController();
    ~EffectViewController() override;

    // --- what the presenter sets ---
    const EffectChangedBlock& effectChangedBlock() const { return m_effectChangedBlock; }
    void setEffectChangedBlock(EffectChangedBlock block) { m_effectChangedBlock = std::move(block); }
    const platform::ConstImagePtr& image() const { return m_image; }
    void setImage(platform::ConstImagePtr image) { m_image = std::move(image); }
    int imageOrientation() const { return m_imageOrientation; }
    void setImageOrientation(int orientation) { m_imageOrientation = orientation; }
    ImageFilterView* filterView() const { return m_filterView; }
    void setFilterView(ImageFilterView* view) { m_filterView = view; }
    bool inModal() const { return m_inModal; }
    void setInModal(bool on) { m_inModal = on; }
    bool showColorFilter() const { return m_showColorFilter; }
    void setShowColorFilter(bool on) { m_showColorFilter = on; }

    // --- state ---
    const QString& effectName() const { return m_effectName; }
    ImageFilterPickerScrollView* effectsPicker() const { return m_effectsPicker; }
    EffectColorStrip* colorPicker() const { return m_colorPicker; }
    CustomSlider* slider1() const { return m_slider[0]; }
    CustomSlider* slider2() const { return m_slider[1]; }
    CustomSlider* slider3() const { return m_slider[2]; }
    ImageFilterPickerView* currentFilterView() const { return m_currentFilterView; }
    // The current record (the empty record before a pick).
    ImageFilterInfo currentInfo() const;
    // The rows the table shows now, in order: "effects", "padding", "colors",
    // "slider1" … "slider3".
    QStringList rowKinds() const { return m_rowKinds; }

    // Renders the final picture at the picture's size under the progress HUD, 0.1 s
    // later, and hands it to the block (nullptr when it could not be made). A null
    // block does nothing.
    void getFinalImageWithBlock(ImageBlock block);

    // The strip's rows for this device and the panel's shape.
    int setupRowsForOrientation();
    static int stripRowsFor(bool landscape);

    // --- table hooks ---
    void createBlocks() override;
    void firstWillAppear() override;
    double heightForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView& table, int section) override;
    double heightForFooterInSection(TableView& table, int section) override;
    bool cancelByDefault() const override { return true; }

    // The pick of the strip (also what a tap or double tap on a thumbnail does).
    void picked(QWidget* view, bool doubleTapped);
    void colorChanged(const SelectedColor& color);
    void slider1Changed(CustomSlider* sender);
    void slider2Changed(CustomSlider* sender);
    void slider3Changed(CustomSlider* sender);

protected:
    void didRotate() override;

private:
    void setupInterface();
    void createFilter();
    void createSliders();
    void updateFilter();
    // Takes the strips and sliders out of the table's cells before the rows are
    // built again (a cell and what it holds go with the old rows).
    void parkControls();
    void fill(QWidget* control, TableViewCell* cell);

    EffectChangedBlock m_effectChangedBlock;
    platform::ConstImagePtr m_image;
    int m_imageOrientation = 0;
    QPointer<ImageFilterView> m_filterView;
    QString m_effectName;
    bool m_inModal = false;
    bool m_showColorFilter = false;
    QPointer<ImageFilterPickerScrollView> m_effectsPicker;
    QPointer<EffectColorStrip> m_colorPicker;
    QPointer<CustomSlider> m_slider[3];
    QPointer<ImageFilterPickerView> m_currentFilterView;
    QPointer<QWidget> m_parking;
    QStringList m_rowKinds;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace inkora
