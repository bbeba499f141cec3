/*
 * Builds a scrolling panel of shadow controls and copies their values to and from a view's layer
 * shadow. The constructor makes the strip and the sliders, puts each into a row cell and lays the
 * cells out under one another; later resizes repeat only the layout. A change in a control ends in
 * one argument-free callback, so a listener is expected to call setupShadowPropertiesToView, which
 * reads all controls at once.
 */
#include "text/ShadowPropertiesView.h"

#include "platform/foundation/Strings.h"
#include "ui/BaseLabel.h"
#include "ui/CustomSlider.h"
#include "base/DeviceHardware.h"

#include <QPointer>
#include <QResizeEvent>

namespace inkora {

ShadowPropertiesView::ShadowPropertiesView(const QRectF& frame, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (DeviceHardware::isIPad())
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    setWidget(m_content);
    setWidgetResizable(false);

    m_colorPicker = new ColorPickerScrollView(false, false, false);
    m_colorPicker->setNumberOfRows(DeviceHardware::isIPad() ? 3 : 2);
    // The strip's callback holds a guarded pointer, so a report that arrives after the panel is
    // gone does nothing.
    QPointer<ShadowPropertiesView> self(this);
    m_colorPicker->setViewChanged([self](PickerScrollView&, QWidget*, bool) {
        if (self)
            self->changed();
    });
    // During construction shadowPropertiesChanged is still empty, so this first highlight and the
    // slider set-up reach no listener.
    m_colorPicker->highlightViewAtIndex(2, true);

    m_opacity = createSliderWithMin(0, 1);
    m_blur = createSliderWithMin(1, 50);
    m_offsetX = createSliderWithMin(-100, 100);
    m_offsetY = createSliderWithMin(-100, 100);
    m_offsetX->attachDoubleTapToReset();
    m_offsetY->attachDoubleTapToReset();

    // The object name is what layoutRows looks for to tell a caption row from a slider row.
    const auto caption = [this](const char* key) {
        auto* cell = new QWidget;
        auto* label = new BaseLabel(cell);
        label->setText(platform::localized(QString::fromLatin1(key)));
        label->setObjectName(QStringLiteral("caption"));
        return cell;
    };
    const auto holder = [](QWidget* w) {
        auto* cell = new QWidget;
        w->setParent(cell);
        return cell;
    };
    // The position in this list is the row number that heightForRow switches on: captions must
    // stay at 1, 3 and 5, and the strip at 0.
    m_rows = {holder(m_colorPicker), caption("Opacity"), holder(m_opacity), caption("Blur"),
              holder(m_blur),        caption("Offset"),  holder(m_offsetX), holder(m_offsetY)};
    for (QWidget* r : m_rows)
        r->setParent(m_content);
    setGeometry(frame.toRect());
    // Called directly as well as from resizeEvent, because Qt can hold back the resize event of a
    // widget that is not shown yet.
    layoutRows();
}

CustomSlider* ShadowPropertiesView::createSliderWithMin(double min, double max)
{
    auto* s = new CustomSlider;
    s->setMinimumValue(float(min));
    s->setMaximumValue(float(max));
    connect(s, &CustomSlider::valueChanged, this, [this](float) { changed(); });
    return s;
}

void ShadowPropertiesView::changed()
{
    if (shadowPropertiesChanged)
        shadowPropertiesChanged();
}

double ShadowPropertiesView::heightForRow(int row) const
{
    // The strip's height follows the viewport width. The other rows are fixed and add up to 3 × 32
    // + 4 × 44 = 272.
    switch (row) {
    case 0:
        return m_colorPicker->heightForWidth(std::max(1, viewport()->width()));
    case 1:
    case 3:
    case 5:
        return 32;
    default:
        return 44;
    }
}

QWidget* ShadowPropertiesView::rowView(int row) const
{
    // A row outside the list gives a null pointer.
    return m_rows.value(row);
}

void ShadowPropertiesView::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    layoutRows();
}

void ShadowPropertiesView::layoutRows()
{
    // A resize can arrive before the constructor has filled the rows.
    if (m_rows.isEmpty())
        return;
    const int w = viewport()->width();
    // A phone leaves 20 free at the right. With a viewport of 320 the cells are 300 wide and a
    // slider runs from 10 to 290.
    const int contentWidth = DeviceHardware::isIPad() ? w : std::max(0, w - 20);
    int y = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const int h = int(heightForRow(i));
        QWidget* cell = m_rows[i];
        cell->setGeometry(0, y, contentWidth, h);
        if (i == 0)
            m_colorPicker->setFrame(QRectF(0, 0, contentWidth, h));
        else if (auto* label = cell->findChild<BaseLabel*>(QStringLiteral("caption")))
            label->setFrame(QRectF(10, 0, contentWidth - 10, h));
        else if (auto* slider = cell->findChild<CustomSlider*>())
            slider->setFrame(QRectF(10, 0, std::max(0, contentWidth - 20), h));
        y += h;
    }
    m_content->resize(w, y);
}

void ShadowPropertiesView::setupShadowPropertiesToView(QWidget* view) const
{
    // Starting from the view's present shadow keeps whatever is not set below.
    LayerShadow s = LayerShadow::ofView(view);
    const CustomColor::Ptr picked = m_colorPicker->highlightedColor();
    s.color = picked ? picked->rgbColor() : std::nullopt;
    s.offset = QSizeF(m_offsetX->value(), m_offsetY->value());
    s.opacity = m_opacity->value();
    s.radius = m_blur->value();
    LayerShadow::setOnView(view, s);
}

void ShadowPropertiesView::setupShadowPropertiesFromView(const QWidget* view)
{
    // A shadow without a colour leaves the controls as they were.
    const LayerShadow s = LayerShadow::ofView(view);
    if (!s.color)
        return;
    m_colorPicker->setColorWheelColor(SelectedColor(s.color, 0, QString()));
    m_offsetX->setValue(float(s.offset.width()));
    m_offsetY->setValue(float(s.offset.height()));
    // An opacity of 0 is loaded as 0.8, so that a shadow that has a colour but is invisible starts
    // out visible in the panel.
    m_opacity->setValue(s.opacity == 0 ? 0.8f : float(s.opacity));
    m_blur->setValue(float(s.radius));
}

} // namespace inkora
