/*
 * Runs a table screen where an effect is picked from a strip of thumbnails, tuned with sliders and
 * a colour strip, and previewed in the header. A pick goes through picked() to createFilter(),
 * which gives the preview a new filter model, rebuilds the sliders, pushes their values into the
 * model and reloads the table. The controls outlive the table's cells: they wait in a hidden
 * parking widget, and createBlocks() hands them out to rows. Deferred work and control callbacks
 * hold a weak reference to m_alive and check it before they touch the controller.
 */
#include "effects/EffectViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "settings/UserSettings.h"
#include "base/DeviceHardware.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ViewExtensions.h"

#include <QEvent>

#include <algorithm>

namespace inkora {

namespace {

// The name of slider `index` (0 … 2) of an effect: the effect's caption, numbered
// when the effect has more than one slider.
QString sliderCaption(const ImageFilterInfo& info, int index)
{
    const QString name = info.caption ? platform::localized(QString::fromUtf8(info.caption)) : QString();
    int count = 0;
    for (int n = 1; n <= 3; ++n)
        count += info.hasSlider(n) ? 1 : 0;
    // The number is the slot, not a running count: an effect using only sliders 1 and 3 shows
    // "Name 1" and "Name 3". With a single slider the plain name is returned.
    return count > 1 ? QStringLiteral("%1 %2").arg(name).arg(index + 1) : name;
}

// Keeps a control filling its cell's content view (sliders 10 points in from each
// side) when the cell is resized.
class CellFiller : public QObject {
public:
    // The filler is a child of the content view, so it lasts as long as that view, not as long as
    // the control.
    CellFiller(QWidget* content, QWidget* control, double inset)
        : QObject(content), m_content(content), m_control(control), m_inset(inset)
    {
        content->installEventFilter(this);
        apply();
    }
    void apply()
    {
        // A control may since have been parked, moved to another cell or deleted while this filler
        // lives on. The parent check keeps an old cell's filler from resizing a control that now
        // sits elsewhere.
        if (!m_content || !m_control || m_control->parentWidget() != m_content)
            return;
        // With an inset of 10, a content view 320 wide gives the control x = 10 and width 300; the
        // height is kept.
        const QRect r = m_content->rect();
        m_control->setGeometry(r.adjusted(int(m_inset), 0, -int(m_inset), 0));
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_content && event->type() == QEvent::Resize)
            apply();
        // The event is not consumed, so the content view still handles its own resize.
        return false;
    }

private:
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_control;
    double m_inset;
};

} // namespace

EffectViewController::EffectViewController() : BlocksTableViewController(TableViewStyle::Plain) {}

// Clears the flag for callbacks that are still pending. They test the value as well as the lock,
// so one that runs while the members are being destroyed also stops.
EffectViewController::~EffectViewController()
{
    *m_alive = false;
}

ImageFilterInfo EffectViewController::currentInfo() const
{
    // Before the first pick this is a default info, so callers need no null check.
    return m_currentFilterView ? m_currentFilterView->info() : ImageFilterInfo();
}

void EffectViewController::firstWillAppear()
{
    BlocksTableViewController::firstWillAppear();
    std::weak_ptr<bool> alive = m_alive;
    // The queued block can run after the controller is gone, hence the check of the flag before
    // setupInterface().
    platform::Dispatch::main([this, alive] {
        if (auto a = alive.lock(); a && *a)
            setupInterface();
    });
}

void EffectViewController::setupInterface()
{
    // The preview is made before the strip, because a pick reported by the strip ends in
    // createFilter(), which hands the model to the preview.
    if (!m_filterView) {
        if (DeviceHardware::isPhone())
            createStaticHeaderWithHeight(kPhoneHeaderHeight, true);
        else
            createStaticHeaderWithHeightForcingLandscapeSide(kPadHeaderInset, true);
        if (QWidget* header = staticHeader()) {
            auto* preview = new ImageFilterView(header);
            new CellFiller(header, preview, 0);
            preview->show();
            m_filterView = preview;
        }
    }
    // Hidden parent of controls that are in no table row; its children stay invisible while they
    // are parked.
    if (!m_parking) {
        m_parking = new QWidget(view());
        m_parking->hide();
    }
    auto* strip = new ImageFilterPickerScrollView(m_showColorFilter, m_parking);
    m_effectsPicker = strip;
    std::weak_ptr<bool> alive = m_alive;
    strip->setViewChanged([this, alive](PickerScrollView&, QWidget* view, bool doubleTapped) {
        if (auto a = alive.lock(); a && *a)
            picked(view, doubleTapped);
    });
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(true);

    // A stored index outside the strip highlights the first thumbnail.
    int index = UserSettings::sharedInstance().selectedEffectIndex();
    if (index < 0 || index >= strip->pickerViews().size())
        index = 0;
    strip->highlightViewAtIndex(index);
    if (m_imageOrientation == 5 && m_filterView)
        m_filterView->setFlippedVertically(true);
}

void EffectViewController::picked(QWidget* view, bool doubleTapped)
{
    auto* thumbnail = qobject_cast<ImageFilterPickerView*>(view);
    // Tapping the current thumbnail again rebuilds nothing, so the slider settings survive; a
    // double tap on it still finishes below.
    if (thumbnail && thumbnail != m_currentFilterView) {
        // Set before createFilter(), which reads the chosen effect from this member.
        m_currentFilterView = thumbnail;
        createFilter();
        m_effectName = QString::fromUtf8(thumbnail->info().caption);
        if (m_effectsPicker) {
            UserSettings::sharedInstance().setSelectedEffectIndex(m_effectsPicker->indexOfView(thumbnail));
        }
        if (m_effectChangedBlock)
            m_effectChangedBlock(thumbnail->info());
    }
    if (doubleTapped)
        doneTapped();
}

void EffectViewController::createFilter()
{
    // Without both an image and a chosen thumbnail nothing is built.
    if (!m_image || !m_currentFilterView)
        return;
    ImageFilterPtr model = m_currentFilterView->info().createFilter();
    if (m_filterView)
        m_filterView->setFilter(model, m_image, m_imageOrientation);
    // The order matters: createSliders() reads its starting values from the model just given to
    // the preview, updateFilter() reads the new sliders, and the reload comes last because the set
    // of rows depends on which sliders exist.
    createSliders();
    updateFilter();
    reloadData();
}

void EffectViewController::createSliders()
{
    const ImageFilterInfo info = currentInfo();
    const ImageFilterPtr model = m_filterView ? m_filterView->filter() : nullptr;
    const float mins[3] = {info.minValue1, info.minValue2, info.minValue3};
    const float maxs[3] = {info.maxValue1, info.maxValue2, info.maxValue3};
    const float values[3] = {model ? model->filterValue1() : 0, model ? model->filterValue2() : 0,
                             model ? model->filterValue3() : 0};
    for (int i = 0; i < 3; ++i) {
        delete m_slider[i].data();
        m_slider[i] = nullptr;
        // A range of 0 to 0 marks an unused slot. Its pointer stays null, which createBlocks() and
        // the slider handlers rely on to skip it; a range such as 0 to 1 or -1 to 0 gets a slider.
        if (mins[i] == 0 && maxs[i] == 0)
            continue;
        // Named after the effect (numbered when it has several), on the left of the
        // track, so that the user knows what the slider changes.
        auto* slider = new CustomSlider(QRectF(), true, m_parking);
        slider->setText(sliderCaption(info, i));
        slider->attachDoubleTapToReset();
        slider->setMinimumValue(mins[i]);
        slider->setMaximumValue(maxs[i]);
        slider->setValue(values[i]);
        std::weak_ptr<bool> alive = m_alive;
        // Connected after the range and value are set, so the setup does not reach the handlers;
        // updateFilter() pushes the starting values instead. The slider is also the context
        // object, so the connection ends with it.
        QObject::connect(slider, &CustomSlider::valueChanged, slider, [this, alive, i, slider](float) {
            CustomSlider* sender = slider;
            auto a = alive.lock();
            if (!a || !*a)
                return;
            if (i == 0)
                slider1Changed(sender);
            else if (i == 1)
                slider2Changed(sender);
            else
                slider3Changed(sender);
        });
        m_slider[i] = slider;
    }
    if (info.useColors) {
        // Only an effect with colours replaces the strip. For other effects an older strip may
        // stay parked, which is why users of m_colorPicker also test useColors.
        delete m_colorPicker.data();
        auto* colors = new EffectColorStrip(false, false, false, m_parking);
        m_colorPicker = colors;
        std::weak_ptr<bool> alive = m_alive;
        colors->setViewChanged([this, alive](PickerScrollView&, QWidget* view, bool) {
            auto a = alive.lock();
            if (!a || !*a)
                return;
            if (auto* swatch = qobject_cast<ColorView*>(view))
                colorChanged(swatch->selectedColor());
        });
        colors->highlightViewAtIndex(0);
        // Only now, so that the first highlight opens no full colour picker.
        colors->setVc(this);
    }
}

// Copies the state of all controls into the new model, since the handlers otherwise run only on a
// change. Missing sliders are passed as null and ignored.
void EffectViewController::updateFilter()
{
    if (m_colorPicker && currentInfo().useColors)
        if (const CustomColor::Ptr picked = m_colorPicker->highlightedColor())
            colorChanged(SelectedColor(picked->rgbColor(), 0, QString()));
    slider1Changed(m_slider[0]);
    slider2Changed(m_slider[1]);
    slider3Changed(m_slider[2]);
}

void EffectViewController::colorChanged(const SelectedColor& color)
{
    ImageFilterPtr model = m_filterView ? m_filterView->filter() : nullptr;
    if (!model || !color.rgbColor())
        return;
    // The model gets its own copy of the colour, independent of the lifetime of the selection
    // passed in.
    model->setColor(std::make_shared<const platform::Color>(*color.rgbColor()));
}

void EffectViewController::slider1Changed(CustomSlider* sender)
{
    // The sender only serves as a null check; the value is read from the member slider. The other
    // two handlers work the same way.
    if (ImageFilterPtr model = m_filterView ? m_filterView->filter() : nullptr; model && sender && m_slider[0])
        model->setFilterValue1(m_slider[0]->value());
}

void EffectViewController::slider2Changed(CustomSlider* sender)
{
    if (ImageFilterPtr model = m_filterView ? m_filterView->filter() : nullptr; model && sender && m_slider[1])
        model->setFilterValue2(m_slider[1]->value());
}

void EffectViewController::slider3Changed(CustomSlider* sender)
{
    if (ImageFilterPtr model = m_filterView ? m_filterView->filter() : nullptr; model && sender && m_slider[2])
        model->setFilterValue3(m_slider[2]->value());
}

// Takes the controls out of their cells before the rows are rebuilt. Qt deletes children with
// their parent, so a control left in a cell would be destroyed along with it.
void EffectViewController::parkControls()
{
    if (!m_parking)
        return;
    QWidget* controls[] = {m_effectsPicker.data(), m_colorPicker.data(), m_slider[0].data(), m_slider[1].data(),
                           m_slider[2].data()};
    for (QWidget* c : controls)
        if (c && c->parentWidget() != m_parking) {
            c->hide();
            c->setParent(m_parking);
        }
}

void EffectViewController::fill(QWidget* control, TableViewCell* cell)
{
    if (!control || !cell)
        return;
    const bool slider = qobject_cast<CustomSlider*>(control) != nullptr;
    // The new parent must be set before the filler is made, as the filler ignores a control that
    // is not a child of its content view. Changing the parent hides a widget in Qt, so show() has
    // to follow.
    control->setParent(cell->contentView());
    new CellFiller(cell->contentView(), control, slider ? 10 : 0);
    control->show();
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
}

void EffectViewController::createBlocks()
{
    parkControls();
    m_rowKinds.clear();
    if (!m_effectsPicker)
        return;
    // Rows are numbered without gaps, in the order heightForRowAtIndexPath() expects. An effect
    // with colours and sliders 1 and 3 gives effects 0, padding 1, colors 2, slider1 3 and slider3
    // 4.
    int row = 0;
    auto add = [this, &row](const QString& kind, QWidget* control) {
        QPointer<QWidget> c = control;
        addCell(
            [this, c](TableViewCell* cell, const IndexPath&) {
                // The control can be deleted before its cell is filled; the row is then left
                // blank, just like the padding row, which has no control.
                if (c)
                    fill(c, cell);
                else
                    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            },
            0, row++);
        m_rowKinds << kind;
    };
    add(QStringLiteral("effects"), m_effectsPicker);
    add(QStringLiteral("padding"), nullptr);
    if (currentInfo().useColors && m_colorPicker)
        add(QStringLiteral("colors"), m_colorPicker);
    for (int i = 0; i < 3; ++i)
        if (m_slider[i])
            add(QStringLiteral("slider%1").arg(i + 1), m_slider[i]);
}

int EffectViewController::stripRowsFor(bool landscape)
{
    if (DeviceHardware::isIPad())
        return 7;
    if (DeviceHardware::isPhone5_5Inch())
        return landscape ? 2 : 3;
    if (DeviceHardware::isPhone4_7Inch() || DeviceHardware::isPhone4Inch())
        return 2;
    return landscape ? 2 : 1;
}

int EffectViewController::setupRowsForOrientation()
{
    QWidget* v = view();
    // A missing or exactly square view counts as portrait.
    const bool landscape = v && v->width() > v->height();
    const int rows = stripRowsFor(landscape);
    if (m_effectsPicker && m_effectsPicker->numberOfRows() != rows)
        m_effectsPicker->setNumberOfRows(rows);
    return rows;
}

double EffectViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath)
{
    const int row = indexPath.row;
    if (row == 0) {
        // Asking for this height also sets the strip's row count, so the strip and the cell that
        // holds it agree after a change of orientation.
        const int rows = setupRowsForOrientation();
        return PickerScrollView::heightForRows(rows, ImageFilterPickerScrollView::kPageHeight,
                                               ImageFilterPickerScrollView::kPadding);
    }
    if (row == 1)
        return kPaddingRowHeight;
    // Row 2 holds the colour strip only for effects with colours; otherwise it is the first slider
    // and takes the slider height below.
    if (row == 2 && currentInfo().useColors)
        return PickerScrollView::heightForRows(1, EffectColorStrip::kPageHeight, EffectColorStrip::kPadding);
    return kSliderRowHeight;
}

double EffectViewController::heightForHeaderInSection(TableView& table, int section)
{
    return DeviceHardware::isPhone() ? 0 : BlocksTableViewController::heightForHeaderInSection(table, section);
}

double EffectViewController::heightForFooterInSection(TableView& table, int section)
{
    return DeviceHardware::isPhone() ? 0 : BlocksTableViewController::heightForFooterInSection(table, section);
}

void EffectViewController::didRotate()
{
    BlocksTableViewController::didRotate();
    // On an iPad stripRowsFor() gives 7 either way round, so only phones need new row counts and
    // heights.
    if (DeviceHardware::isPhone()) {
        setupRowsForOrientation();
        reloadData();
    }
}

void EffectViewController::getFinalImageWithBlock(ImageBlock block)
{
    if (!block)
        return;
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true);
    std::weak_ptr<bool> alive = m_alive;
    platform::Dispatch::mainAfter(kFinalRenderDelay, [this, alive, hud, block] {
        // Captures no controller, so it can run after the controller is gone. The caller's block
        // gets the image first, then the progress display is hidden if it still exists.
        auto done = [hud, block](const platform::ImagePtr& image) {
            block(image);
            if (hud)
                hud->hide(true);
        };
        auto a = alive.lock();
        // If the controller, the preview or the image is gone after the delay, the caller still
        // gets an answer, a null image, and the progress display is still hidden.
        if (!a || !*a || !m_filterView || !m_image) {
            done(nullptr);
            return;
        }
        m_filterView->newFinalImageWithSize(m_image->size(), done);
    });
}

} // namespace inkora
