/*
 * Runs the text panel: a one-line sample in the header, an editor laid over it, and three segments
 * of table rows holding the style controls. Handlers write a value to the settings, apply it to
 * the sample and report through m_textChanged; the text overlay then calls updateOverlay, which
 * copies the sample's style onto its label. So the sample is the working copy of the style and the
 * settings are the lasting one. createControls builds everything once and must run before the
 * handlers, which use m_sample unchecked. Between table reloads the controls wait in the hidden
 * m_parking widget.
 */
#include "overlays/TextViewController.h"

#include "color/ColorPickerScrollView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "text/FontHelper.h"
#include "text/FontPickerViewController.h"
#include "text/JustifyView.h"
#include "ui/OutlineLabel.h"
#include "ui/CustomSlider.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ViewExtensions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <cmath>
#include "platform/uikit/ViewAutoresizing.h"
#include <QScrollBar>

namespace inkora {

namespace {

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

UserSettings& S()
{
    return UserSettings::sharedInstance();
}

// Row tables: row → height. C is a colour strip's row.
double stripHeight()
{
    // Two strip rows of 46 on a pad and one elsewhere, matching the row count set in makeStrip.
    return DeviceHardware::isIPad() ? 92 : 46;
}

// 0 is left and 2 is right; anything else, including the 1 the sample starts with, is centred.
Qt::Alignment qtAlignment(std::int64_t alignment)
{
    switch (alignment) {
    case 0:
        return Qt::AlignLeft;
    case 2:
        return Qt::AlignRight;
    default:
        return Qt::AlignHCenter;
    }
}

// Returns the colour a picked view draws with, or nothing when the view is not a ColorView or has
// no colour. The choice is written as soon as the view has a colour object, so it can be filled
// even though the result is empty; callers save it after testing the result.
std::optional<platform::Color> drawingColor(QWidget* view, SelectedColor* choice)
{
    auto* cv = qobject_cast<ColorView*>(view);
    if (!cv || !cv->color())
        return std::nullopt;
    if (choice)
        *choice = cv->selectedColor();
    return cv->color()->color();
}

// Like drawingColor but yields the plain RGB colour, for the 3D and glow effects.
std::optional<platform::Color> plainColor(QWidget* view, SelectedColor* choice)
{
    auto* cv = qobject_cast<ColorView*>(view);
    if (!cv || !cv->color())
        return std::nullopt;
    if (choice)
        *choice = cv->selectedColor();
    return cv->color()->rgbColor();
}

} // namespace

TextViewController::TextViewController() : BaseTableViewController(TableViewStyle::Plain)
{
    const double c = stripHeight();
    // Heights by segment and row. The positions must match the cases in cellForRowAtIndexPath, and
    // the list lengths (12, 8 and 9) are the row counts, so a new row needs a change in both
    // places.
    m_rowHeights[0] = {44, 30, 45, 30, c, 50, 30, c, 55, 30, 45, 46};
    m_rowHeights[1] = {30, c, 55, 55, 55, 30, c, 55};
    m_rowHeights[2] = {30, c, 30, c, 55, 30, 45, 30, 45};
}

TextViewController::~TextViewController() = default;

double TextViewController::sizeCap() const
{
    // The same limits as the font size slider's maximum in createControls.
    return DeviceHardware::isPhone() ? 100 : 300;
}

// The font for the header's own text, with the size capped: on a phone a request for 250 gives
// 100. The name comes from the settings, so a new font must be saved there before this is called.
QFont TextViewController::sampleFont(double size) const
{
    return FontHelper::sharedInstance().fontWithNameOrDefault(S().selectedFontName(), std::min(size, sizeCap()));
}

// Room to keep on each side for an outline, in whole units: 2.3 gives 3, while 0, a negative size
// or NaN gives 0. The sample and the overlay's label use the same figure.
double TextViewController::textEffectMargin(double outlineSize)
{
    // The outline is stroked on the glyphs' edges with mitred corners limited to twice
    // the half width: it never reaches further out than its own width.
    return std::isfinite(outlineSize) && outlineSize > 0 ? std::ceil(outlineSize) : 0;
}

// Picks the font size at which the sample's text fits its label on one line, at most the chosen
// size. Call it after a change to the text, font, outline, 3D depth or border, since these alter
// the text's size or the room for it.
void TextViewController::fitSample()
{
    if (!m_sample || !m_sampleContainer)
        return;
    // Starts from the stored size, not the font now in the sample, which an earlier call may have
    // shrunk. This lets the text grow back when there is room again.
    const double chosen = std::min(double(std::ceil(S().fontSize())), sizeCap());
    const double margin = textEffectMargin(m_sample->outlineSize());
    m_sample->setPadding(margin);
    // A 3D size of 1 or less takes no room, and a visible border takes one unit more than its
    // width.
    const double depth = m_sample->threeDSize() > 1 ? double(m_sample->threeDSize()) : 0;
    const double border = m_sample->borderWidth() > 0 ? m_sample->borderWidth() + 1 : 0;
    // The space left for glyphs. For a 300 by 140 label with outline 3, border 2 and 3D size 10,
    // margin and border are 3 each: 300 - 12 - 10 - 2 = 276 wide and 140 - 12 - 10 = 118 high.
    const QSizeF room(m_sample->width() - 2 * (margin + border) - depth - 2,
                      m_sample->height() - 2 * (margin + border) - depth);
    TextLayoutRequest request;
    request.text = m_sample->text();
    request.numberOfLines = 1;
    request.alignment = m_sample->textAlignment();
    request.lineBreakMode = m_sample->lineBreakMode();
    // Each probe replaces the request's font and measures the whole text again; the other fields
    // stay as set above.
    auto fits = [&](double size) {
        request.font = sampleFont(size);
        const QSizeF need = OutlineTextLayout::measure(request);
        return need.width() <= room.width() && need.height() <= room.height();
    };
    double size = chosen;
    // With no text or no room there is nothing to search for, and the chosen size stands.
    if (!request.text.isEmpty() && room.width() > 0 && room.height() > 0 && !fits(size)) {
        // The largest whole size that fits, down to 1 point.
        double lo = 1, hi = size;
        // Halves the interval between a size taken as fitting and one known to be too big. With 40
        // chosen and 23 the largest that fits, the probes are 20, 30, 25, 22, 23 and 24, and lo
        // ends at 23. Size 1 itself is never measured; it is the result when nothing larger fits.
        while (hi - lo > 1) {
            const double mid = std::floor((lo + hi) / 2);
            (fits(mid) ? lo : hi) = mid;
        }
        size = lo;
    }
    const QFont font = sampleFont(size);
    // This runs on resizes and slider moves, so an unchanged font is not set again.
    if (font != m_sample->font())
        m_sample->setFont(font);
}

// An unknown segment has no rows, and rowHeight gives 0 for an unknown segment or row, so a stale
// index path does not read past the tables.
int TextViewController::rowCount(int segment) const
{
    return segment >= 0 && segment < 3 ? int(m_rowHeights[segment].size()) : 0;
}

double TextViewController::rowHeight(int segment, int row) const
{
    return segment >= 0 && segment < 3 ? m_rowHeights[segment].value(row, 0) : 0;
}

// --- building the controls ---

CustomSlider* TextViewController::makeSlider(float min, float max, float stored, const QString& caption,
                                             bool textLeft, void (TextViewController::*handler)())
{
    // Parented to m_parking, where it stays hidden until cellForRowAtIndexPath places it in a
    // cell.
    auto* slider = new CustomSlider(QRectF(0, 0, 300, 45), textLeft, m_parking);
    slider->setMinimumValue(min);
    slider->setMaximumValue(max);
    if (!caption.isEmpty())
        slider->setText(caption);
    // A stored value outside the range (or not a number) becomes the maximum.
    slider->setValue(std::isfinite(stored) && stored >= min && stored <= max ? stored : max);
    // Connected after the value is set, because the handlers read the member pointer that is
    // assigned when this method returns. createControls therefore calls the handler itself right
    // after the assignment.
    connect(slider, &CustomSlider::valueChanged, this, [this, handler] { (this->*handler)(); });
    return slider;
}

ColorPickerScrollView* TextViewController::makeStrip(bool outlineMode, bool transparent, bool textures,
                                                     const QString& customFile, qint64 storedIndex,
                                                     void (TextViewController::*picked)(QWidget*))
{
    // Builds a colour strip whose picks go to the given method. It also works before the member
    // pointer is assigned, since the pick methods touch the sample and the settings but not the
    // strip.
    auto* strip = new ColorPickerScrollView(outlineMode, transparent, textures, m_parking);
    strip->setNumberOfRows(DeviceHardware::isIPad() ? 2 : 1);
    strip->setVc(this);
    if (!customFile.isEmpty())
        strip->setCustomColorFileName(customFile);
    QPointer<TextViewController> self(this);
    strip->setViewChanged([self, picked](PickerScrollView&, QWidget* view, bool) {
        if (self)
            (self.data()->*picked)(view);
    });
    // Highlighted with force after the callback is in place, so the stored choice reaches the
    // sample while the panel is being built. The clamp turns a negative index into 0 and keeps a
    // large one within int.
    strip->highlightViewAtIndex(int(std::clamp<qint64>(storedIndex, 0, INT_MAX)), true);
    return strip;
}

void TextViewController::firstWillAppear()
{
    BaseTableViewController::firstWillAppear();
    createControls();
}

void TextViewController::createControls()
{
    // The sample doubles as the mark that the controls exist, so a second call changes nothing.
    if (m_sample)
        return;
    view();
    // While this is set the handlers called below neither show the glow offset tip nor end an
    // edit.
    m_creating = true;
    m_currentOptions = 0;
    m_parking = new QWidget(view());
    m_parking->hide();
    UserSettings& s = S();
    const bool pad = DeviceHardware::isIPad();

    // 1. The segment control, shown in the navigation controller's toolbar.
    m_segmentView = new QWidget;
    m_segmentView->setObjectName(QStringLiteral("textSegments"));
    auto* row = new QHBoxLayout(m_segmentView);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The button ids 0 to 2 are the segment numbers used by m_rowHeights and
    // cellForRowAtIndexPath.
    m_segments = new QButtonGroup(m_segmentView);
    m_segments->setExclusive(true);
    const char* titles[3] = {"Text", "Title_Effects", "Background"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(m_segmentView);
        b->setText(L(titles[i]));
        b->setCheckable(true);
        b->setMinimumWidth(80);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        row->addWidget(b);
        m_segments->addButton(b, i);
    }
    m_segments->button(0)->setChecked(true);
    // idClicked comes from clicks and not from setChecked, so selectSegment can check a button
    // without being called again.
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) { selectSegment(id); });
    m_segmentView->resize(300, 30);
    setToolbarItems({platform::BarButtonItem::flexibleSpace(), platform::BarButtonItem::withCustomView(m_segmentView),
                     platform::BarButtonItem::flexibleSpace()});

    // 2. The font picker (setting its font records the font as used).
    m_fontPicker = platform::ViewController::create<FontPickerViewController>();
    m_fontPicker->setFontsPath(m_fontsPath);
    m_fontPicker->setSelectedFontName(s.selectedFontName());

    // 3. The header.
    m_textHeight = pad ? 140 : 80;
    createStaticHeaderWithHeight(m_textHeight, DeviceHardware::isPhone() && !DeviceHardware::isPhone4Inch());
    QWidget* header = staticHeader();

    // 4. The sample, in a clipping container.
    m_sampleContainer = new QWidget(header);
    m_sampleContainer->setGeometry(header->rect());
    m_sampleContainer->setObjectName(QStringLiteral("textSampleContainer"));
    ViewAutoresizing::setMask(m_sampleContainer, ViewAutoresizing::FlexibleWidth |
                                                               ViewAutoresizing::FlexibleHeight);
    ViewAutoresizing::follow(header);
    m_sample = new OutlineLabel(QRectF(m_sampleContainer->rect()), m_sampleContainer);
    m_sample->setObjectName(QStringLiteral("textSample"));
    ViewAutoresizing::setMask(m_sample, ViewAutoresizing::FlexibleWidth |
                                                      ViewAutoresizing::FlexibleHeight);
    ViewAutoresizing::follow(m_sampleContainer);
    m_sample->setOutlineFlatness(4);
    m_sample->setTextAlignment(1);
    m_sample->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The sample is one clipped line that fitSample shrinks to fit. The overlay's label gets word
    // wrapping and its own line setting in updateOverlay.
    m_sample->setNumberOfLines(1);
    m_sample->setLineBreakMode(2); // clip
    m_sample->setShine(s.fontShine());
    m_sample->setOutlineSize(s.fontOutlineSize());
    // Limited before the cast because converting a float beyond the integer's range is undefined
    // in C++. A stored 7.9 becomes 7 and NaN becomes 0.
    m_sample->setThreeDSize(std::int64_t(std::isfinite(s.font3DSize()) ? std::trunc(std::clamp(s.font3DSize(), -1e6f, 1e6f)) : 0));
    {
        SelectedColor threeD = s.font3DColor();
        m_sample->setThreeDColor(ColorPickerScrollView::getSelectedColor(threeD, true));
    }
    m_sample->setTextAlpha(s.fontOpacity());
    m_sample->setBackgroundAlpha(s.fontOpacityBackground());
    m_sample->setText(s.lastText());
    m_sample->setFont(sampleFont(s.fontSize()));
    // Lets eventFilter refit the text when the label is resized along with the header.
    m_sample->installEventFilter(this);
    fitSample();
    if (m_hideSampleInitially)
        m_sample->setHidden(true);

    // 5. The editor, over the sample, with its toolbar while it has the focus.
    m_textView = new QPlainTextEdit(header);
    m_textView->setObjectName(QStringLiteral("textEditor"));
    m_textView->setGeometry(header->rect());
    ViewAutoresizing::setMask(m_textView, ViewAutoresizing::FlexibleWidth |
                                                        ViewAutoresizing::FlexibleHeight);
    m_textView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    m_textView->setFont(sampleFont(18));
    m_textView->setPlainText(s.lastText());
    m_textView->installEventFilter(this);
    connect(m_textView.data(), &QPlainTextEdit::textChanged, this, [this] {
        // The editor's text is saved and reported during an edit alone. Outside one, text put in
        // by code must not replace the stored last text.
        if (!m_editing)
            return;
        S().setLastText(m_textView->toPlainText());
        queueChange();
    });
    m_editorBar = new QWidget(view());
    m_editorBar->setObjectName(QStringLiteral("textEditorToolbar"));
    m_editorBar->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(m_editorBar);
    bar->setContentsMargins(6, 2, 6, 2);
    auto* cancel = new QPushButton(L("Cancel"), m_editorBar);
    cancel->setObjectName(QStringLiteral("textEditorCancel"));
    auto* clear = new QPushButton(L("Clear"), m_editorBar);
    clear->setObjectName(QStringLiteral("textEditorClear"));
    clear->setStyleSheet(QStringLiteral("QPushButton { color: red; }"));
    auto* done = new QPushButton(L("Done"), m_editorBar);
    done->setObjectName(QStringLiteral("textEditorDone"));
    // The buttons must not take the focus: a click would otherwise send the editor a FocusOut, and
    // the edit could end before the button's own handler ran.
    for (QPushButton* b : {cancel, clear, done})
        b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(cancel);
    bar->addStretch();
    bar->addWidget(clear);
    bar->addStretch();
    bar->addWidget(done);
    connect(cancel, &QPushButton::clicked, this, [this] { editorCancel(); });
    connect(clear, &QPushButton::clicked, this, [this] { editorClear(); });
    connect(done, &QPushButton::clicked, this, [this] { editorDone(); });
    m_editorBar->hide();

    // 6. The font row's label.
    m_fontLabel = new OutlineLabel(m_parking);
    m_fontLabel->setTextAlignment(1);
    m_fontLabel->setTextColor(platform::Color::blackColor());
    m_fontLabel->setText(s.selectedFontName());
    m_fontLabel->setFont(FontHelper::sharedInstance().fontWithNameOrDefault(s.selectedFontName(), 18));

    // Sliders and strips, each applying (and saving) its stored value at once.
    const bool phone = DeviceHardware::isPhone();
    m_fontSizeSlider = makeSlider(6, phone ? 100 : 300, s.fontSize(), QString(), false, &TextViewController::sizeChanged);
    // The direct call applies the stored size, because makeSlider set it before connecting. The
    // other sliders below follow the same pattern: make, assign, then apply.
    sizeChanged();
    m_fillColorPicker = makeStrip(false, true, true, QStringLiteral("TextFillCustomImage.png"),
                                  s.fontFillColor().selectedIndex(), &TextViewController::fillPicked);
    m_shineSwitch = new QCheckBox(m_parking);
    m_shineSwitch->setObjectName(QStringLiteral("textShineSwitch"));
    m_shineSwitch->setChecked(s.fontShine());
    // Connected after setChecked, so building the switch does not call shineChanged; the sample
    // already received the stored shine above.
    connect(m_shineSwitch.data(), &QCheckBox::toggled, this, [this] { shineChanged(); });
    m_outlineColorPicker = makeStrip(true, true, true, QStringLiteral("TextOutlineCustomImage.png"),
                                     s.fontOutlineColor().selectedIndex(), &TextViewController::outlinePicked);
    m_outlineSizeSlider = makeSlider(0, phone ? 10 : 50, s.fontOutlineSize(), QString(), false,
                                     &TextViewController::outlineChanged);
    outlineChanged();
    m_threeDColorPicker = makeStrip(false, false, false, QString(), s.font3DColor().selectedIndex(),
                                    &TextViewController::threeDPicked);
    m_threeDSlider = makeSlider(0, 50, s.font3DSize(), QString(), false, &TextViewController::threeDChanged);
    threeDChanged();
    m_glowColorPicker = makeStrip(false, true, false, QString(), s.fontGlowColor().selectedIndex(),
                                  &TextViewController::glowPicked);
    m_glowSizeSlider = makeSlider(0, 50, s.fontGlowSize(), L("Size"), true, &TextViewController::glowSizeChanged);
    glowSizeChanged();
    m_glowOffsetXSlider = makeSlider(-20, 20, s.fontGlowOffsetX(), QStringLiteral("X"), true,
                                     &TextViewController::glowOffsetChanged);
    m_glowOffsetXSlider->attachDoubleTapToReset();
    // The Y slider does not exist yet, so this call stores X alone and takes Y from the settings.
    // The second call, after Y is made, stores the two.
    glowOffsetChanged();
    m_glowOffsetYSlider = makeSlider(-20, 20, s.fontGlowOffsetY(), QStringLiteral("Y"), true,
                                     &TextViewController::glowOffsetChanged);
    m_glowOffsetYSlider->attachDoubleTapToReset();
    glowOffsetChanged();
    m_backgroundColorPicker = makeStrip(false, true, true, QStringLiteral("TextBackgroundCustomImage.png"),
                                        s.fontBackgroundColor().selectedIndex(), &TextViewController::backgroundPicked);
    m_borderColorPicker = makeStrip(false, true, true, QStringLiteral("TextBorderCustomImage.png"),
                                    s.fontBorderColor().selectedIndex(), &TextViewController::borderPicked);
    m_borderWidthSlider = makeSlider(0, 20, s.fontBorderSize(), QString(), false, &TextViewController::borderWidthChanged);
    borderWidthChanged();
    m_cornerRadiusSlider = makeSlider(0, 50, s.fontCornerRadius(), QString(), false,
                                      &TextViewController::cornerRadiusChanged);
    cornerRadiusChanged();
    // A stored opacity of 0.05 lies outside 0.1 to 1, so makeSlider starts the slider at 1, and
    // the call below writes that 1 back to the settings.
    m_opacitySlider = makeSlider(0.1f, 1, s.fontOpacity(), QString(), false, &TextViewController::opacityChanged);
    opacityChanged();
    m_backgroundOpacitySlider = makeSlider(0.1f, 1, s.fontOpacityBackground(), QString(), false,
                                           &TextViewController::backgroundOpacityChanged);
    backgroundOpacityChanged();
    m_justifyPicker = new FontJustifyPickerScrollView(QRectF(0, 0, 300, 46), 40, 36, 5, 5, m_parking);
    m_justifyPicker->setVc(this);
    QPointer<TextViewController> self(this);
    m_justifyPicker->setViewChanged([self](PickerScrollView&, QWidget* v, bool) {
        if (self)
            self->justifyPicked(v);
    });
    // The forced highlight may run justifyPicked at once, which uses the sample and the editor, so
    // it has to come after they are made.
    m_justifyPicker->highlightViewAtIndex(int(std::clamp<qint64>(s.selectedFontJustifyIndex(), 0, 2)), true);
    // Cleared before the first reload: from here on the handlers act on the user's changes.
    m_creating = false;
    tableView()->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    reload();
}

// --- slider handlers ---

void TextViewController::sizeChanged()
{
    // Rounds up to a whole size, so a slider at 17.2 stores 18. The value is saved before
    // fitSample, which reads the chosen size from the settings.
    const float stored = std::ceil(m_fontSizeSlider->value());
    S().setFontSize(stored);
    m_sample->setFont(sampleFont(stored));
    fitSample();
    // On a phone a size change also ends a running edit, by taking the focus from the editor.
    queueChange(DeviceHardware::isPhone() && !m_creating);
}

void TextViewController::outlineChanged()
{
    const float v = m_outlineSizeSlider->value();
    S().setFontOutlineSize(v);
    m_sample->setOutlineSize(v);
    // With an outline the sample redraws after a delay; without one the delay is dropped.
    m_sample->setUpdateDelay(v > 0 ? kOutlineUpdateDelay : 0);
    fitSample();
    queueChange();
}

void TextViewController::threeDChanged()
{
    S().setFont3DSize(m_threeDSlider->value());
    // The sample takes whole depths: a slider at 4.8 stores 4.8 but draws 4. The depth takes room
    // from the text, so the size is fitted again.
    m_sample->setThreeDSize(std::int64_t(std::trunc(S().font3DSize())));
    fitSample();
    queueChange();
}

void TextViewController::glowSizeChanged()
{
    S().setFontGlowSize(m_glowSizeSlider->value());
    // The glow does not count in fitSample's room, so no refit is needed here or for the offsets.
    m_sample->setShadowAmount(S().fontGlowSize());
    queueChange();
}

void TextViewController::glowOffsetChanged()
{
    UserSettings& s = S();
    // Either slider may still be null while createControls runs; its stored offset is then left
    // alone and used as it is for the shadow.
    if (m_glowOffsetXSlider)
        s.setFontGlowOffsetX(m_glowOffsetXSlider->value());
    if (m_glowOffsetYSlider)
        s.setFontGlowOffsetY(m_glowOffsetYSlider->value());
    m_sample->setShadowOffset(QSizeF(s.fontGlowOffsetX(), s.fontGlowOffsetY()));
    // Shown once, on the first offset change after the panel has appeared. The flag is written
    // before the toast so that the further changes of the same drag do not show it again.
    if (appeared() && !m_creating && !s.textGlowOffsetTooltipShown()) {
        s.setTextGlowOffsetTooltipShown(true);
        PopupManager::sharedInstance().showToast(L("Text_GlowOffsetTooltip"), false, kToastSeconds,
                                                 QStringLiteral("center"), view());
    }
    queueChange();
}

void TextViewController::borderWidthChanged()
{
    S().setFontBorderSize(m_borderWidthSlider->value());
    m_sample->setBorderWidth(S().fontBorderSize());
    // The border narrows the room for the text. The corner radius set in the next handler does not
    // enter that sum, so it needs no refit.
    fitSample();
    queueChange();
}

void TextViewController::cornerRadiusChanged()
{
    S().setFontCornerRadius(m_cornerRadiusSlider->value());
    m_sample->setCornerRadius(S().fontCornerRadius());
    queueChange();
}

void TextViewController::opacityChanged()
{
    S().setFontOpacity(m_opacitySlider->value());
    m_sample->setTextAlpha(S().fontOpacity());
    queueChange();
}

void TextViewController::backgroundOpacityChanged()
{
    S().setFontOpacityBackground(m_backgroundOpacitySlider->value());
    m_sample->setBackgroundAlpha(S().fontOpacityBackground());
    queueChange();
}

// Moves a slider from code with the effect of a user's move: the signal is emitted by hand so that
// the connected handler saves and applies the value. It sends slider->value(), what the slider now
// holds, rather than the argument.
void TextViewController::moveSlider(CustomSlider* slider, float value)
{
    if (!slider)
        return;
    slider->setValue(value);
    emit slider->valueChanged(slider->value());
}

// --- strips, switch, alignment ---

void TextViewController::fillPicked(QWidget* v)
{
    SelectedColor choice;
    // Without a drawing colour the sample and the settings keep the previous fill, yet the change
    // is still reported. The outline, background and border picks work the same way.
    if (auto c = drawingColor(v, &choice)) {
        m_sample->setTextColor(c);
        S().setFontFillColor(choice);
    }
    reportChange();
}

void TextViewController::outlinePicked(QWidget* v)
{
    SelectedColor choice;
    if (auto c = drawingColor(v, &choice)) {
        m_sample->setOutlineColor(c);
        S().setFontOutlineColor(choice);
    }
    reportChange();
}

void TextViewController::threeDPicked(QWidget* v)
{
    SelectedColor choice;
    // Tests the view's type and not the colour, so a choice without a plain colour passes an empty
    // value to the sample instead of being ignored. glowPicked does the same.
    if (qobject_cast<ColorView*>(v)) {
        // plainColor fills the choice as a side effect, so this has to run before the choice is
        // saved.
        m_sample->setThreeDColor(plainColor(v, &choice));
        S().setFont3DColor(choice);
    }
    reportChange();
}

void TextViewController::glowPicked(QWidget* v)
{
    SelectedColor choice;
    if (qobject_cast<ColorView*>(v)) {
        m_sample->setShadowColor(plainColor(v, &choice));
        S().setFontGlowColor(choice);
    }
    reportChange();
}

void TextViewController::backgroundPicked(QWidget* v)
{
    SelectedColor choice;
    if (auto c = drawingColor(v, &choice)) {
        m_sample->setBackgroundColor(c);
        S().setFontBackgroundColor(choice);
    }
    reportChange();
}

void TextViewController::borderPicked(QWidget* v)
{
    SelectedColor choice;
    if (auto c = drawingColor(v, &choice)) {
        m_sample->setBorderColor(c);
        S().setFontBorderColor(choice);
    }
    reportChange();
}

void TextViewController::shineChanged()
{
    S().setFontShine(m_shineSwitch->isChecked());
    // The switch changes how the glyphs are drawn but none of the figures fitSample uses, so the
    // size stays.
    m_sample->setShine(m_shineSwitch->isChecked());
    queueChange();
}

void TextViewController::justifyPicked(QWidget* v)
{
    auto* item = qobject_cast<JustifyView*>(v);
    if (!item)
        return;
    m_sample->setTextAlignment(int(item->textAlignment()));
    // The editor takes the same alignment, so text being typed lines up as the sample does.
    m_textView->document()->setDefaultTextOption(QTextOption(qtAlignment(item->textAlignment())));
    // The item's index is stored, not its alignment value, because createControls restores the
    // picker by index.
    S().setSelectedFontJustifyIndex(item->index());
    reportChange();
}

void TextViewController::reportChange()
{
    // The listener is optional; an empty std::function would throw if it were called.
    if (m_textChanged)
        m_textChanged(*this);
}

// Reports at once and then, if asked, takes the focus from the editor. The FocusOut normally
// reaches eventFilter, which calls editingEnded, and that reports once more with the final text.
void TextViewController::queueChange(bool endEditing)
{
    reportChange();
    if (endEditing && m_textView && m_textView->hasFocus())
        m_textView->clearFocus();
}

// --- overlay ---

void TextViewController::setOverlay(TextOverlay* overlay)
{
    // Binding the same overlay again must not reset the sample's text to the label's.
    if (overlay == m_overlay)
        return;
    m_overlay = overlay;
    // Before the controls exist the overlay is just remembered; the sample then starts from the
    // stored last text in createControls.
    if (!m_sample)
        return;
    // A new overlay (no label yet) starts with no text.
    m_sample->setText(overlay && overlay->label() ? overlay->label()->text() : QString());
    fitSample();
    if (m_editing) {
        // The signals are blocked so that another overlay's text is not saved as typed text or
        // reported from here.
        QSignalBlocker block(m_textView);
        m_textView->setPlainText(m_sample->text());
    }
}

// Copies text and style from the sample onto the overlay's label. It does nothing until an overlay
// with a label and the sample exist, so the order in which panel and overlay are set up does not
// matter.
void TextViewController::updateOverlay()
{
    if (!m_overlay || !m_overlay->label() || !m_sample)
        return;
    OutlineLabel* label = m_overlay->label();
    // During an edit the newest text is in the editor; the sample receives it when the edit ends.
    label->setText(m_editing ? m_textView->toPlainText() : m_sample->text());
    // The size comes from the slider because fitSample may have shrunk the sample: with the slider
    // at 200 and the sample drawn at 60, the overlay still gets 200.
    label->setFont(OutlineTextLayout::fontWithPointSize(m_sample->font(), m_fontSizeSlider->value()));
    label->setOutlineColor(m_sample->outlineColor());
    label->setOutlineSize(m_sample->outlineSize());
    // The outline is part of the text's drawn extent: the label keeps room for it.
    label->setPadding((DeviceHardware::isIPad() ? TextOverlay::kLabelPaddingPad : TextOverlay::kLabelPaddingPhone) +
                      textEffectMargin(m_sample->outlineSize()));
    label->setTextColor(m_sample->textColor());
    label->setShine(m_sample->shine());
    label->setThreeDColor(m_sample->threeDColor());
    label->setThreeDSize(m_sample->threeDSize());
    label->setTextAlignment(m_sample->textAlignment());
    label->setLineBreakMode(0); // word wrapping
    label->setNumberOfLines(0);
    label->setShadowColor(m_sample->shadowColor());
    label->setShadowAmount(m_sample->shadowAmount());
    label->setShadowOffset(m_sample->shadowOffset());
    label->setTextAlpha(m_sample->textAlpha());
    label->setBackgroundColor(m_sample->backgroundColor());
    label->setBorderColor(m_sample->borderColor());
    label->setBackgroundAlpha(m_sample->backgroundAlpha());
    label->setBorderWidth(m_sample->borderWidth());
    label->setCornerRadius(m_sample->cornerRadius());
    label->setShadowOutline(m_sample->shadowOutline());
    // True just at the slider's end, 100 on a phone and 300 elsewhere.
    label->setAdjustFontSizeBiggerToFitFrame(m_fontSizeSlider->value() >= m_fontSizeSlider->maximumValue());
}

// --- editor ---

void TextViewController::showKeyboard()
{
    QPointer<TextViewController> self(this);
    // The panel may be gone when the delay is over, so the callback checks it and the editor
    // before using them.
    platform::Dispatch::mainAfter(kKeyboardDelay, [self] {
        if (self && self->m_textView && !self->m_textView->hasFocus()) {
            self->m_textView->setFocus(Qt::OtherFocusReason);
            // setFocus normally starts the edit through eventFilter, but in a window that is not
            // active no FocusIn arrives at that moment. The edit is then started here, and the
            // flag prevents a second start.
            if (!self->m_editing)
                self->editingBegan();
        }
    });
}

bool TextViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sample && event->type() == QEvent::Resize)
        fitSample();
    if (watched == m_textView) {
        // Focus starts and ends an edit. A FocusOut with the pointer over the editor's toolbar is
        // ignored, so that Cancel, Clear or Done decides what happens to the text.
        if (event->type() == QEvent::FocusIn && !m_editing)
            editingBegan();
        else if (event->type() == QEvent::FocusOut && m_editing && !m_editorBar->underMouse())
            editingEnded();
    }
    // The events are only observed: they go on to the base class, and the editor still handles its
    // own focus.
    return BaseTableViewController::eventFilter(watched, event);
}

void TextViewController::editingBegan()
{
    if (!m_textView || m_editing)
        return;
    // Set before the text is loaded and the change reported, since updateOverlay reads this flag
    // to choose between the editor's text and the sample's.
    m_editing = true;
    m_textView->setFont(OutlineTextLayout::fontWithPointSize(m_sample->font(), 16));
    if (auto c = CurrentThemeColors())
        m_textView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: %1; }")
                                      .arg(c->textEditorColor().toQColor().name(QColor::HexArgb)));
    {
        // Loading the sample's text is not typing. With the flag already set, an unblocked
        // textChanged would save and report it.
        QSignalBlocker block(m_textView);
        m_textView->setPlainText(m_sample->text());
    }
    m_textView->moveCursor(QTextCursor::End);
    // The editor's background is transparent, so a visible sample would show through behind the
    // typed text.
    m_sample->setHidden(true);
    // The editor's toolbar shows under the header while the editor has the focus.
    if (QWidget* header = staticHeader()) {
        // The bar takes the bottom 34 of the header and the editor the rest: in a header 140 high
        // the bar starts at 106 and the editor is 106 high.
        constexpr int kBarHeight = 34;
        m_editorBar->setParent(header);
        m_editorBar->setGeometry(0, header->height() - kBarHeight, header->width(), kBarHeight);
        m_textView->setGeometry(0, 0, header->width(), header->height() - kBarHeight);
        // Needed because setParent hides a widget in Qt; raise then puts the bar above the editor.
        m_editorBar->show();
        m_editorBar->raise();
    }
    queueChange();
}

// Ends an edit by moving the editor's text into the sample and restoring the header. Done, Cancel
// and a lost focus all come here, and the check makes a second arrival harmless.
void TextViewController::editingEnded()
{
    if (!m_editing)
        return;
    // Cleared before the focus is given up, or the resulting FocusOut would lead back into this
    // method.
    m_editing = false;
    if (m_textView->hasFocus())
        m_textView->clearFocus();
    // Must come before the editor is emptied below, since the typed text is held there.
    m_sample->setText(m_textView->toPlainText());
    fitSample();
    m_textView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    {
        // Emptied so that no text lies over the sample, which is visible again. The signals are
        // blocked because this is not a change by the user.
        QSignalBlocker block(m_textView);
        m_textView->clear();
    }
    m_sample->setHidden(false);
    m_editorBar->hide();
    if (QWidget* header = staticHeader())
        m_textView->setGeometry(header->rect());
    queueChange();
}

void TextViewController::editorCancel()
{
    {
        QSignalBlocker block(m_textView);
        // Typing does not touch the sample, so its text is what to go back to. Putting it into the
        // editor first makes editingEnded copy the same text back.
        m_textView->setPlainText(m_sample->text());
    }
    editingEnded();
}

void TextViewController::editorDone()
{
    editingEnded();
}

// Empties the sample and the editor without ending the edit. As the sample is emptied too, a
// Cancel afterwards returns to no text.
void TextViewController::editorClear()
{
    QPointer<TextViewController> self(this);
    // Kept as a closure because it may run later, from the alert. The panel can be gone by then,
    // hence the QPointer.
    auto clear = [self] {
        if (!self)
            return;
        self->m_sample->setText(QString());
        self->fitSample();
        {
            QSignalBlocker block(self->m_textView);
            self->m_textView->clear();
        }
        self->queueChange();
    };
#ifdef INKORA_EXTENSION
    // The photo-editing program clears without asking.
    clear();
#else
    // With confirmations on, nothing changes until the alert runs the closure; otherwise it runs
    // at once.
    if (S().showConfirmationDialogs())
        PopupManager::sharedInstance().showAlertWithConfirm(L("Clear"), clear, true);
    else
        clear();
#endif
}

// --- segments and table ---

void TextViewController::selectSegment(int segment)
{
    if (segment < 0 || segment > 2)
        return;
    // Set before the reload, because the row count, the heights and the cells are chosen by it.
    m_currentOptions = segment;
    // Keeps the toolbar right when the segment is selected from code rather than by a click.
    if (m_segments && m_segments->button(segment))
        m_segments->button(segment)->setChecked(true);
    reload();
    // The segments differ in length, so the old scroll position means nothing in the new one.
    tableView()->verticalScrollBar()->setValue(0);
}

void TextViewController::park()
{
    if (!m_parking)
        return;
    // Takes the controls out of their cells, because Qt would delete them together with a
    // discarded cell. A control used in a row must be listed here, or it may be lost on a reload.
    for (QWidget* c : std::initializer_list<QWidget*>{
             m_fontLabel, m_fontSizeSlider, m_outlineSizeSlider, m_threeDSlider, m_glowSizeSlider,
             m_glowOffsetXSlider, m_glowOffsetYSlider, m_borderWidthSlider, m_cornerRadiusSlider, m_opacitySlider,
             m_backgroundOpacitySlider, m_fillColorPicker, m_outlineColorPicker, m_threeDColorPicker,
             m_glowColorPicker, m_backgroundColorPicker, m_borderColorPicker, m_shineSwitch, m_justifyPicker})
        if (c && c->parentWidget() != m_parking) {
            c->hide();
            c->setParent(m_parking);
        }
}

void TextViewController::reload()
{
    // Parking has to come before the table drops or reuses its cells.
    park();
    tableView()->reloadData();
}

int TextViewController::numberOfRowsInSection(TableView&, int)
{
    // The table has one set of rows at a time, so the section is ignored and the segment decides.
    return rowCount(m_currentOptions);
}

double TextViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath)
{
    return rowHeight(m_currentOptions, indexPath.row);
}

void TextViewController::placeControl(QWidget* control, TableViewCell* cell, double height)
{
    UIViewExtension::placeInTableCell(control, cell, height);
}

void TextViewController::captionCell(TableViewCell* cell, const char* key)
{
    // Caption rows do nothing when tapped, so they show no selection.
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    labelForCell(cell, L(key), TableViewCellAccessoryType::None);
}

// Fills a cell for the current segment by moving the one existing control of that row into it. The
// case numbers are row positions in m_rowHeights, from which the control's height is taken too.
TableViewCell* TextViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    const double h = rowHeight(m_currentOptions, indexPath.row);
    const int r = indexPath.row;
    // Before createControls has run there is nothing to place, and the plain cell is returned.
    if (!m_sample)
        return cell;
    switch (m_currentOptions) {
    case 0:
        switch (r) {
        case 0: {
            cell->setSelectionStyle(TableViewCellSelectionStyle::Gray);
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
            // The font name is drawn in black, so the row gets its own white background whatever
            // the cell's colour is.
            auto* white = new QWidget;
            white->setAutoFillBackground(true);
            QPalette p = white->palette();
            p.setColor(QPalette::Window, Qt::white);
            white->setPalette(p);
            cell->setBackgroundView(white);
            UIViewExtension::addToTableCell(m_fontLabel, cell->contentView());
            // Lets a tap pass through the label to the cell, so that the row is selected and
            // fontRowTapped runs.
            m_fontLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
            break;
        }
        case 1: captionCell(cell, "Size"); break;
        case 2: placeControl(m_fontSizeSlider, cell, h); break;
        case 3: captionCell(cell, "Fill"); break;
        case 4: placeControl(m_fillColorPicker, cell, h); break;
        case 5: {
            captionCell(cell, "Label_Shine");
            BaseLabel* caption = cell->contentView()->findChild<BaseLabel*>();
            // Puts the switch 20 past the end of the caption, whose width depends on the language:
            // a caption at 15 that is 60 wide gives 95. Without a label the position is 120.
            const int x = caption ? caption->x() + caption->fontMetrics().horizontalAdvance(caption->text()) + 20 : 120;
            m_shineSwitch->setParent(cell->contentView());
            m_shineSwitch->setGeometry(x, 10, 100, 30);
            // Changing the parent hides a widget in Qt, so the switch must be shown again.
            m_shineSwitch->show();
            break;
        }
        case 6: captionCell(cell, "Outline"); break;
        case 7: placeControl(m_outlineColorPicker, cell, h); break;
        case 8: placeControl(m_outlineSizeSlider, cell, h); break;
        case 9: captionCell(cell, "Opacity"); break;
        case 10: placeControl(m_opacitySlider, cell, h); break;
        case 11: placeControl(m_justifyPicker, cell, h); break;
        }
        break;
    case 1:
        switch (r) {
        case 0: captionCell(cell, "Glow"); break;
        case 1: placeControl(m_glowColorPicker, cell, h); break;
        case 2: placeControl(m_glowSizeSlider, cell, h); break;
        case 3: placeControl(m_glowOffsetXSlider, cell, h); break;
        case 4: placeControl(m_glowOffsetYSlider, cell, h); break;
        case 5: captionCell(cell, "Label_3D"); break;
        case 6: placeControl(m_threeDColorPicker, cell, h); break;
        case 7: placeControl(m_threeDSlider, cell, h); break;
        }
        break;
    default:
        switch (r) {
        case 0: captionCell(cell, "Background"); break;
        case 1: placeControl(m_backgroundColorPicker, cell, h); break;
        case 2: captionCell(cell, "Border"); break;
        case 3: placeControl(m_borderColorPicker, cell, h); break;
        case 4: placeControl(m_borderWidthSlider, cell, h); break;
        case 5: captionCell(cell, "Label_CornerRadius"); break;
        case 6: placeControl(m_cornerRadiusSlider, cell, h); break;
        case 7: captionCell(cell, "Label_BackgroundOpacity"); break;
        case 8: placeControl(m_backgroundOpacitySlider, cell, h); break;
        }
        break;
    }
    return cell;
}

void TextViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    BaseTableViewController::didSelectRowAtIndexPath(table, indexPath);
    if (m_currentOptions == 0 && indexPath.row == 0)
        fontRowTapped();
}

void TextViewController::fontRowTapped()
{
    platform::NavigationController* nav = navigationController();
    // Does nothing while another controller is on top, so a second tap cannot push the picker
    // twice.
    if (!m_fontPicker || (nav && nav->topViewController() != this))
        return;
    // The panel owns the picker and the picker keeps this block; a strong pointer here would form
    // a cycle and neither would be freed.
    std::weak_ptr<TextViewController> weak = std::static_pointer_cast<TextViewController>(shared_from_this());
    m_fontPicker->setDismissed([weak](BaseTableViewController&, bool cancelled) {
        if (auto self = weak.lock())
            self->fontPickerEnded(cancelled);
    });
    if (nav)
        nav->pushViewController(m_fontPicker, true);
}

void TextViewController::fontPickerEnded(bool cancelled)
{
    // Popped just when the picker is still on top, so that no other controller is removed by
    // mistake.
    if (platform::NavigationController* nav = navigationController())
        if (nav->topViewController() == m_fontPicker.get())
            nav->popViewController(true);
    if (cancelled)
        return;
    const QString name = m_fontPicker->selectedFontName();
    // Saved first, because sampleFont and fitSample below take the font's name from the settings.
    S().setSelectedFontName(name);
    FontHelper& fonts = FontHelper::sharedInstance();
    m_fontLabel->setText(name);
    m_fontLabel->setFont(fonts.fontWithNameOrDefault(name, 18));
    // The new font may be wider or narrower at the same size, so the sample starts again from the
    // slider's size and is then fitted.
    m_sample->setFont(sampleFont(m_fontSizeSlider->value()));
    fitSample();
    m_textView->setFont(fonts.fontWithNameOrDefault(name, 18));
    reportChange();
}

// --- appearance ---

void TextViewController::viewWillAppear(bool animated)
{
    BaseTableViewController::viewWillAppear(animated);
    // The toolbar holds the segment control, so it is shown while this panel is up and hidden
    // again in viewWillDisappear.
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(false, animated);
}

void TextViewController::viewDidAppear(bool animated)
{
    BaseTableViewController::viewDidAppear(animated);
    // Gives the listener the present text and style once, without waiting for the user to change
    // something.
    reportChange();
}

void TextViewController::viewDidLayoutSubviews()
{
    BaseTableViewController::viewDidLayoutSubviews();
    // The rows' controls are placed at the width the table had: place them anew.
    QWidget* v = viewIfLoaded();
    // Layout passes at an unchanged width do not reload the table. The width is stored before the
    // reload, so a pass caused by the reload itself finds it equal and stops there.
    if (v && m_sample && v->width() != m_rowsWidth) {
        m_rowsWidth = v->width();
        reload();
    }
}

void TextViewController::viewWillDisappear(bool animated)
{
    BaseTableViewController::viewWillDisappear(animated);
    // The navigation controller is shared with the other controllers on its stack, so the toolbar
    // is put away when this panel leaves.
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(true, animated);
}

} // namespace inkora
