/*
 * Runs a drawing keyboard: a canvas whose page lives in a file on disk, tool buttons around its
 * edges, and number and letter pads that can cover it. Each appearance sets the theme, rebuilds
 * the canvas through showDrawView and then readies the pads; starting over deletes the page's file
 * and goes through showDrawView again. Pen, fill, eraser and background settings are kept in the
 * defaults: the update methods push them onto the canvas, and a picker's closing block writes the
 * user's choice back. Typed text leaves through m_proxy, drawings through the clipboard or the
 * photo album. Most methods return quietly while there is no canvas, a state showDrawView leaves
 * behind when no page can be made.
 */
#include "extensions/InkoraKeyboardExtensionViewController.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "base/ColorValues.h"
#include "extensions/KeyboardView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Defaults.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/GestureRecognizer.h"
#include "services/CustomPhotoAlbum.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "tools/ColorAndSizeViewController.h"
#include "tools/EraserDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/PenDrawTool.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/Helpers.h"
#include "ui/PickerScrollView.h"
#include "ui/ToastView.h"
#include "ui/ViewControllerExtensions.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QRadialGradient>

#include <dirent.h>

#include <algorithm>

namespace inkora {

namespace {

// Edge length of the square buttons. placeButtons counts positions in this unit, so buttons tile
// without gaps: with 44 the first two centres from a corner lie at 22 and 66.
double side() { return DeviceHardware::isIPad() ? 44 : 32; }

// Asks the system by really opening the folder, so a refusal that the permission bits do not show
// still gives false. No entry is read, so an empty folder passes too.
bool listable(const QString& path)
{
    // encodeName turns the path into the byte encoding the file system expects, which opendir
    // needs.
    DIR* d = ::opendir(QFile::encodeName(path).constData());
    if (!d)
        return false;
    ::closedir(d);
    return true;
}

// Whether any pixel is not fully opaque: such a picture travels as PNG.
bool hasTransparentPixel(const QImage& picture)
{
    // The row cast below needs one 32-bit QRgb per pixel, which this format guarantees. A picture
    // without an alpha channel converts to alpha 255 throughout and so counts as opaque.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return true;
    }
    // A null picture has height 0, skips the loop and ends here as opaque.
    return false;
}

// A control showing its named picture (a placeholder with the name when the picture
// is missing), dimmed by its "alpha" property and lit while pressed.
class IconButton : public QPushButton {
public:
    // The deep copy gives the button pixels of its own, so it does not depend on the loaded image
    // staying alive. When the name finds nothing m_image stays null, and paintEvent draws the
    // placeholder.
    IconButton(const QString& imageName, QWidget* parent) : QPushButton(parent), m_imageName(imageName)
    {
        if (platform::ImagePtr image = InkoraKeyboardExtensionViewController::getImage(imageName))
            m_image = image->uprightQImage().copy();
    }
    const QImage& image() const { return m_image; }

protected:
    // Replaces the stock button painting entirely, so neither the frame nor the disabled look of
    // the style appears; a disabled button looks dimmed only because updateUndoRedo also sets
    // "alpha".
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // A button that never got the property is drawn at full opacity, and values outside 0 to 1
        // are clamped.
        const QVariant alpha = property("alpha");
        p.setOpacity(alpha.isValid() ? std::clamp(alpha.toDouble(), 0.0, 1.0) : 1.0);
        if (m_image.isNull()) {
            p.fillRect(rect(), QColor(255, 0, 255, 160));
            p.setPen(Qt::black);
            p.drawText(rect(), Qt::AlignCenter | Qt::TextWrapAnywhere, m_imageName);
        } else {
            // The picture is stretched to the whole button, so one that is not square gets
            // distorted.
            p.drawImage(QRectF(rect()), m_image);
        }
        if (isDown()) {
            // Shows the touch: a soft white glow over the picture.
            QRadialGradient glow(QRectF(rect()).center(), width() / 2.0);
            glow.setColorAt(0, QColor(255, 255, 255, 200));
            glow.setColorAt(1, QColor(255, 255, 255, 0));
            p.fillRect(rect(), glow);
        }
    }

private:
    QString m_imageName;
    QImage m_image;
};

} // namespace

// The tap comes in this controller's view coordinates and is converted to the canvas's own.
// QWidget's mapFrom requires the view to be an ancestor of the canvas, so the canvas must be
// displayed inside it.
void CustomScrollViewController::tapped(const TapInfo& tap)
{
    if (drawView)
        drawView->tapped(drawView->mapFrom(view(), tap.location), tap.stylus, tap.pressure);
}

// The gesture state crosses as its plain integer, so the canvas depends on the numeric order of
// GestureState.
void CustomScrollViewController::longTapState(const TapInfo& where, GestureState state)
{
    if (drawView)
        drawView->longTap(drawView->mapFrom(view(), where.location), int(state));
}

InkoraKeyboardExtensionViewController::InkoraKeyboardExtensionViewController() = default;

// The page is stored first, while the canvas can still hand over its undo history. Without a
// canvas storeDrawing returns at once and nothing is written.
InkoraKeyboardExtensionViewController::~InkoraKeyboardExtensionViewController()
{
    storeDrawing();
    if (m_drawView) {
        m_drawView->pause();
        // The canvas can outlive the controller (its window goes later), and a step's
        // notification may still be queued for it.
        m_drawView->setDelegate(nullptr);
    }
}

// One fixed name, so the page comes back at every appearance: showDrawView opens this file when it
// exists, and startOver deletes it to get a blank page.
QString InkoraKeyboardExtensionViewController::autosavePath()
{
    return platform::Paths::join(platform::Paths::documents(), QStringLiteral("autosave.img"));
}

// showDrawView uses this name twice, to test whether the folder exists and to scope the making of
// the canvas; both must mean the same folder.
QString InkoraKeyboardExtensionViewController::undoFolderName()
{
    return QStringLiteral("KeyboardUndoBuffer");
}

// Tries the plain name, then the same name two folders up, for example "globe-icon.png" and then
// "../../globe-icon.png". The result may be null, so callers must check it.
platform::ImagePtr InkoraKeyboardExtensionViewController::getImage(const QString& name)
{
    if (platform::ImagePtr image = NamedImage(name))
        return image;
    return NamedImage(QStringLiteral("../../") + name);
}

// Gives null for a name not created yet, which is the case for every button before the first
// appearance.
QPushButton* InkoraKeyboardExtensionViewController::button(const QString& name) const
{
    return m_buttons.value(name);
}

// Sets m_defaults, without which the settings methods return early, so it has to run before
// showDrawView.
void InkoraKeyboardExtensionViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    QPalette pal = view()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    view()->setPalette(pal);
    view()->setAutoFillBackground(true);
    m_defaults = &platform::Defaults::standard();
    m_uiElements.clear();
}

// Can run many times for one controller: the canvas is rebuilt each time, while buttons and pads
// are made once and reused.
void InkoraKeyboardExtensionViewController::viewDidAppear(bool animated)
{
    BaseViewController::viewDidAppear(animated);
    setupTheme();
    // Both buttons are created with add false, which keeps them out of m_uiElements, so they stay
    // on screen when a long press on the background button hides the tools.
    if (!m_buttons.contains(QStringLiteral("nextKeyboard"))) {
        createButton(QStringLiteral("nextKeyboard"), QStringLiteral("globe-icon.png"), [this] {
            if (m_proxy)
                m_proxy->advanceToNextInputMode();
        }, false);
        createButton(QStringLiteral("toggleLetter"), QStringLiteral("letter-icon.png"), [this] { showLetterView(); });
    }
    // The canvas comes before the pads because placeButtons raises the buttons, while
    // createNumberView may show the number pad at once. The other way round, the buttons would lie
    // on top of that pad.
    showDrawView();
    createNumberView();
}

// A stored theme of -1 counts as no choice and becomes the light theme before it is applied. The
// picker highlight follows: green on the light theme, yellow on any other.
void InkoraKeyboardExtensionViewController::setupTheme()
{
    UserSettings& settings = UserSettings::sharedInstance();
    settings.load();
    if (settings.currentTheme() == -1)
        settings.setCurrentTheme(kThemeLight);
    SetInkoraTheme(settings.currentTheme());
    PickerScrollView::setHighlightColor(InkoraTheme() == kThemeLight ? platform::Color::rgb(0.2, 0.6, 0.2, 1)
                                                                      : platform::Color::rgb(1, 1, 0, 1));
}

// Keyed by name: when the button exists it is returned as it is, and the new picture and actions
// are ignored. That lets showDrawView repeat its calls without doubling connections, but actions
// must look up m_drawView when they run instead of capturing a canvas, since the button outlives
// it.
QPushButton* InkoraKeyboardExtensionViewController::createButton(const QString& name, const QString& imageName,
                                                                 std::function<void()> action, bool add,
                                                                 std::function<void()> longPress)
{
    if (QPushButton* existing = m_buttons.value(name))
        return existing;
    auto* b = new IconButton(imageName, view());
    b->setObjectName(name);
    b->setProperty("imageName", imageName);
    b->resize(int(side()), int(side()));
    b->setFocusPolicy(Qt::NoFocus);
    // A press that became a long press sends no tap when it is lifted.
    connect(b, &QPushButton::pressed, b, [b] { b->setProperty("longPressed", false); });
    // Swallows the click that ends a long press and clears the mark, so the next plain tap works
    // again.
    connect(b, &QPushButton::clicked, this, [b, action] {
        if (b->property("longPressed").toBool()) {
            b->setProperty("longPressed", false);
            return;
        }
        action();
    });
    if (longPress) {
        // A recognizer reports more states after Began, such as the end of the touch; acting on
        // Began alone runs the long press once per touch.
        auto* recognizer = new platform::LongPressGestureRecognizer([b, longPress](platform::GestureRecognizer& g) {
            if (g.state() != platform::GestureRecognizerState::Began)
                return;
            b->setProperty("longPressed", true);
            // Puts out the glow that paintEvent draws, although the finger is still down.
            b->setDown(false);
            longPress();
        });
        platform::addGestureRecognizer(b, recognizer);
    }
    // The selection bar of the tool buttons.
    auto* bar = new QWidget(b);
    bar->setObjectName(QStringLiteral("selectionBar"));
    // Leaves 10 on both sides near the bottom edge: a side of 32 gives a bar 12 wide at height 28,
    // a side of 44 one 24 wide at height 40.
    bar->setGeometry(10, int(side()) - 4, int(side()) - 20, 3);
    bar->setStyleSheet(QStringLiteral("background: yellow; border: 1px solid black; border-radius: 2px;"));
    // Touches pass through to the button, so pressing on the bar still counts as pressing the
    // button.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->hide();
    m_buttons.insert(name, b);
    // m_uiElements holds the buttons that backgroundColorButtonLongTapped hides and shows
    // together.
    if (add)
        m_uiElements.append(b);
    // Qt keeps a child hidden when it is added to a parent already on screen, so it has to be
    // shown explicitly.
    b->show();
    return b;
}

// Sets the buttons by their centres, counted in button sides from the corners of the view, and
// lifts them above the canvas. With a width of 320 and a side of 32, redo is centred at 304 and
// undo at 272, so their left edges are 288 and 256. Names without a button are skipped.
void InkoraKeyboardExtensionViewController::placeButtons()
{
    const double s = side(), W = view()->width(), H = view()->height();
    const auto at = [this, s](const QString& name, double cx, double cy) {
        if (QPushButton* b = m_buttons.value(name)) {
            b->move(int(cx - s / 2), int(cy - s / 2));
            b->raise();
        }
    };
    at(QStringLiteral("nextKeyboard"), s / 2, H - s / 2);
    at(QStringLiteral("toggleLetter"), 1.5 * s, H - s / 2);
    at(QStringLiteral("redo"), W - s / 2, H - s / 2);
    at(QStringLiteral("undo"), W - 1.5 * s, H - s / 2);
    at(QStringLiteral("backX"), W - s / 2, H - 1.5 * s);
    at(QStringLiteral("backgroundColor"), s / 2, s / 2);
    at(QStringLiteral("imageCopy"), 1.5 * s, s / 2);
    at(QStringLiteral("startOver"), s / 2, 1.5 * s);
    at(QStringLiteral("brush"), W - 1.5 * s, s / 2);
    at(QStringLiteral("fill"), W - s / 2, s / 2);
    at(QStringLiteral("eraser"), W - s / 2, 1.5 * s);
}

// Drops the old canvas, opens the stored page or makes a blank one, then builds a new canvas with
// its settings, container and buttons. An early return leaves m_drawView null, which the other
// methods check for.
void InkoraKeyboardExtensionViewController::showDrawView()
{
    // The old views are deleted through the event loop and not at once, because this can run from
    // a handler that belongs to what is on screen, as when the user confirms starting over.
    if (m_drawViewContainer) {
        m_drawViewContainer->displayView(nullptr);
        if (QWidget* v = m_drawViewContainer->view())
            v->deleteLater();
        m_drawViewContainer.reset();
    }
    // The old canvas goes later; a step's notification still queued for it must not
    // reach this controller once it is gone.
    if (m_drawView)
        m_drawView->setDelegate(nullptr);
    m_drawView = nullptr;

    // Made once and kept across rebuilds. The canvas container starts 4 below the top edge, so
    // this line, 1 high, stays visible.
    if (!m_topBorder) {
        auto* border = new QWidget(view());
        border->setStyleSheet(QStringLiteral("background: rgb(230,230,230);"));
        border->setGeometry(0, 0, view()->width(), 1);
        m_topBorder = border;
    }

    // The page is worked on in its file, mapped as the application's working
    // document is: every stroke is on disk as it is drawn, so that a program ended
    // without closing (killed, crashed) loses at most the stroke in flight.
    std::shared_ptr<DrawingInfo> info;
    if (QFileInfo::exists(autosavePath()))
        info = DrawingInfo::createWithBackingFile(autosavePath(), false, true);
    // Reached both when there is no file and when the file exists but does not open as a page.
    if (!info) {
        // The page is measured in pixels: a view of 375 by 216 at a scale of 2 gives 750 by 432.
        // The scale is capped at kMaxScale and each side at kMaxPageSide.
        const double scale = std::min(platform::DeviceProfile::current().screenScale, kMaxScale);
        QSizeF size(view()->width() * scale, view()->height() * scale);
        if (size.width() > kMaxPageSide || size.height() > kMaxPageSide)
            size = Helpers::fitSize(size, QRectF(0, 0, kMaxPageSide, kMaxPageSide), true).size();
        // A view that has no size yet would give zero pixels, so each side is at least 1.
        const int w = std::max(1, int(size.width())), h = std::max(1, int(size.height()));
        auto foreground = MutableUIImage::create(w, h);
        auto background = MutableUIImage::create(w, h);
        if (!foreground || !background)
            return;
        // Both layers get a defined content before the page is made from them: an empty drawing
        // layer over a white background.
        foreground->clear();
        background->clearWithWhite();
        // The folder has to exist before a page backed by a file in it can be made.
        platform::Paths::ensureDir(platform::Paths::documents());
        info = DrawingInfo::create(background, foreground, QString(), autosavePath());
        if (!info)
            return;
    }
    // A history stored before the keyboard had a folder of its own names records in
    // the application's folder, which cannot be told from the application's own: a
    // page stored then starts with an empty history.
    if (!QFileInfo::exists(DrawUndoManager::folder(undoFolderName())))
        info->props().remove(QStringLiteral("undoState"));
    DrawableImageView* canvas = nullptr;
    {
        // The scope object lives only for the constructor call, so the keyboard's undo folder
        // applies to this canvas and not to code after the brace.
        const DrawUndoManager::FolderScope undoFolder(undoFolderName());
        canvas = new DrawableImageView(info);
    }
    canvas->setObjectName(QStringLiteral("keyboardCanvas"));
    // Every rebuild starts with the pen, so starting over also leaves the fill or eraser tool.
    canvas->setCurrentDrawTool(canvas->penDrawTool());
    // Has to be set before the update calls below, since they return early while it is null.
    m_drawView = canvas;
    updateBrushSettings();
    updateFillSettings();
    updateEraserSettings();
    updateBackgroundColor();

    m_drawViewContainer = platform::ViewController::create<CustomScrollViewController>();
    addChildViewController(m_drawViewContainer);
    QWidget* container = m_drawViewContainer->view();
    // setParent hides a widget, so the geometry and show calls must follow it.
    container->setParent(view());
    container->setGeometry(view()->rect().adjusted(2, 4, -2, -4));
    container->show();
    m_drawViewContainer->displayView(canvas);
    m_drawViewContainer->drawView = canvas;
    canvas->setDelegate(this);
    // The change is made on this canvas's own fill tool, so it has to be repeated for each new
    // canvas.
    canvas->fillDrawTool()->setDisableDynamicTolerance(true);
    // The new container would otherwise cover the border and the buttons left from an earlier
    // build.
    container->lower();

    createButton(QStringLiteral("redo"), QStringLiteral("redo-icon.png"), [this] { redoTapped(); });
    createButton(QStringLiteral("undo"), QStringLiteral("undo-icon.png"), [this] { undoTapped(); });
    createButton(QStringLiteral("backX"), QStringLiteral("back-x-icon.png"), [this] { backXTapped(); });
    // Created with add false: its long press hides the buttons in m_uiElements, and it must stay
    // on screen to bring them back.
    if (!m_buttons.contains(QStringLiteral("backgroundColor")))
        createButton(QStringLiteral("backgroundColor"), QStringLiteral("change-background.png"), [this] { changeBackgroundTapped(); }, false,
                     [this] { backgroundColorButtonLongTapped(); });
    createButton(QStringLiteral("imageCopy"), QStringLiteral("copy-icon.png"), [this] { copyTapped(); }, true,
                 [this] { copyButtonLongTapped(); });
    createButton(QStringLiteral("startOver"), QStringLiteral("trash-icon.png"), [this] { startOverTapped(); });
    createButton(QStringLiteral("brush"), QStringLiteral("brush-icon.png"), [this] { brushTapped(); });
    createButton(QStringLiteral("fill"), QStringLiteral("fill-icon.png"), [this] { fillTapped(); });
    createButton(QStringLiteral("eraser"), QStringLiteral("eraser-icon.png"), [this] { eraserTapped(); });
    placeButtons();
    updateSelectedDrawTool();
    // A reopened page can bring an undo history with it, so the buttons are set from the canvas
    // now and do not wait for the first stroke.
    updateUndoRedo();
}

namespace {

// Returns a usable width and stores the fallback when there is none. A missing "BrushWidth" reads
// as 0, so 6 is written and returned, and later calls find 6.
double widthSetting(platform::Defaults& d, const QString& key, double fallback)
{
    double w = d.contains(key) ? d.doubleForKey(key) : 0;
    // Written as a negated test so that NaN is replaced as well as zero and negative values; "w <=
    // 0" would let NaN through.
    if (!(w > 0)) {
        w = fallback;
        d.setDouble(key, w);
    }
    return w;
}

// An empty setting is filled in with black. Text that does not parse as a colour also gives black,
// but the stored text is left as it is.
platform::Color colorSetting(platform::Defaults& d, const QString& key)
{
    const QString text = d.stringForKey(key);
    if (text.isEmpty()) {
        d.setString(key, ColorValues::hexStringFromColor(platform::Color::blackColor()));
        return platform::Color::blackColor();
    }
    return ColorValues::colorWithHexString(text).value_or(platform::Color::blackColor());
}

} // namespace

// The defaults are the source and the pen takes its width and colour from them. brushTapped calls
// this before it opens the picker, so the picker starts from the stored values.
void InkoraKeyboardExtensionViewController::updateBrushSettings()
{
    if (!m_drawView || !m_defaults)
        return;
    m_drawView->penDrawTool()->setWidth(widthSetting(*m_defaults, QStringLiteral("BrushWidth"), 6));
    m_drawView->penDrawTool()->setColor(colorSetting(*m_defaults, QStringLiteral("BrushColor")));
    m_defaults->synchronize();
}

// Only the colour is a setting here; the fill tool's width is left alone.
void InkoraKeyboardExtensionViewController::updateFillSettings()
{
    if (!m_drawView || !m_defaults)
        return;
    m_drawView->fillDrawTool()->setColor(colorSetting(*m_defaults, QStringLiteral("FillColor")));
    m_defaults->synchronize();
}

// The eraser has a width and no colour; 20 is used until the user picks another.
void InkoraKeyboardExtensionViewController::updateEraserSettings()
{
    if (!m_drawView || !m_defaults)
        return;
    m_drawView->eraserDrawTool()->setWidth(widthSetting(*m_defaults, QStringLiteral("EraserWidth"), 20));
    m_defaults->synchronize();
}

// Repaints the background layer in place, leaving the drawing layer untouched. Without a stored
// colour the page keeps the background it has, which is white on a new page.
void InkoraKeyboardExtensionViewController::updateBackgroundColor()
{
    if (!m_drawView || !m_defaults)
        return;
    const QString text = m_defaults->stringForKey(QStringLiteral("BackgroundColor"));
    if (text.isEmpty())
        return;
    const std::optional<platform::Color> color = ColorValues::colorWithHexString(text);
    const auto& background = m_drawView->info()->background();
    if (!background)
        return;
    // A colour that does not parse is treated like one with alpha 0: the layer is cleared and not
    // filled.
    if (color && color->alpha() != 0) {
        // The context draws straight into the layer's own pixel memory, so width, height and row
        // stride must all come from this same image.
        platform::GraphicsContext ctx(background->rawData(), background->width(), background->height(),
                                      int(background->bytesPerRow()));
        ctx.saveGState();
        ctx.setFillColorWithColor(*color);
        ctx.fillRect(QRectF(0, 0, background->width(), background->height()));
        ctx.restoreGState();
        // Drawing still pending must reach the pixels before the image goes to the canvas below.
        ctx.flush();
    } else {
        background->clear();
    }
    // The pixels changed without the canvas taking part, so the same image is handed back to make
    // it pick them up.
    m_drawView->setBackgroundImage(background);
}

// Shows the yellow bar under the current tool's button and hides it under the others. When the
// current tool is none of the three, the bars stay as they were.
void InkoraKeyboardExtensionViewController::updateSelectedDrawTool()
{
    if (!m_drawView)
        return;
    BaseDrawTool* current = m_drawView->currentDrawTool();
    const std::pair<QString, BaseDrawTool*> tools[] = {
        {QStringLiteral("brush"), m_drawView->penDrawTool().get()},
        {QStringLiteral("fill"), m_drawView->fillDrawTool().get()},
        {QStringLiteral("eraser"), m_drawView->eraserDrawTool().get()},
    };
    // This pass must finish before a bar is touched; a single loop would clear all the bars for an
    // unknown tool before finding out that nothing matches.
    bool known = false;
    for (const auto& t : tools)
        known = known || t.second == current;
    if (!known)
        return;
    for (const auto& t : tools)
        if (QPushButton* b = m_buttons.value(t.first))
            if (auto* bar = b->findChild<QWidget*>(QStringLiteral("selectionBar")))
                bar->setVisible(t.second == current);
}

// Without a canvas both buttons are switched off.
void InkoraKeyboardExtensionViewController::updateUndoRedo()
{
    const auto apply = [this](const QString& name, bool on) {
        if (QPushButton* b = m_buttons.value(name)) {
            // Setting a dynamic property does not repaint the button, but the change of the
            // enabled state does. Both follow the same flag, so the new opacity gets drawn.
            b->setProperty("alpha", on ? 1.0 : 0.5);
            b->setEnabled(on);
        }
    };
    apply(QStringLiteral("undo"), m_drawView && m_drawView->canUndo());
    apply(QStringLiteral("redo"), m_drawView && m_drawView->canRedo());
}

// The first tap selects the pen, and a tap while the pen is already current opens its picker.
// Selecting it again at the end is harmless in that second case.
void InkoraKeyboardExtensionViewController::brushTapped()
{
    if (!m_drawView)
        return;
    if (m_drawView->currentDrawTool() == static_cast<BaseDrawTool*>(m_drawView->penDrawTool().get())) {
        updateBrushSettings();
        // The block runs when the picker closes, perhaps after this controller is gone, so it
        // holds a guarded pointer. It also fetches the pen again, because the canvas may have been
        // replaced meanwhile.
        QPointer<InkoraKeyboardExtensionViewController> self(this);
        showColorAndSizePicker(m_buttons.value(QStringLiteral("brush")), QStringLiteral("Label_BrushSize"),
                               QSizeF(400, 200), false, false, m_drawView->penDrawTool()->color(),
                               m_drawView->penDrawTool()->width(), [self](ColorAndSizeViewController& picker, bool) {
                                   if (!self || !self->m_drawView || !self->m_defaults)
                                       return;
                                   // The choice goes to the pen for the next stroke and to the
                                   // defaults, from which a later canvas takes it.
                                   auto pen = self->m_drawView->penDrawTool();
                                   pen->setColor(picker.pickedColor());
                                   pen->setWidth(picker.pickedSize());
                                   self->m_defaults->setString(QStringLiteral("BrushColor"),
                                                               ColorValues::hexStringFromColor(picker.pickedColor()));
                                   self->m_defaults->setDouble(QStringLiteral("BrushWidth"), picker.pickedSize());
                                   self->m_defaults->synchronize();
                               });
    }
    m_drawView->setCurrentDrawTool(m_drawView->penDrawTool());
    updateSelectedDrawTool();
}

// Works as brushTapped does, with the size picker hidden: the width is passed along, but only the
// colour is read back.
void InkoraKeyboardExtensionViewController::fillTapped()
{
    if (!m_drawView)
        return;
    if (m_drawView->currentDrawTool() == static_cast<BaseDrawTool*>(m_drawView->fillDrawTool().get())) {
        updateFillSettings();
        QPointer<InkoraKeyboardExtensionViewController> self(this);
        showColorAndSizePicker(m_buttons.value(QStringLiteral("fill")), QStringLiteral("Fill"), QSizeF(300, 150), false,
                               true, m_drawView->fillDrawTool()->color(), m_drawView->fillDrawTool()->width(),
                               [self](ColorAndSizeViewController& picker, bool) {
                                   if (!self || !self->m_drawView || !self->m_defaults)
                                       return;
                                   self->m_drawView->fillDrawTool()->setColor(picker.pickedColor());
                                   self->m_defaults->setString(QStringLiteral("FillColor"),
                                                               ColorValues::hexStringFromColor(picker.pickedColor()));
                                   self->m_defaults->synchronize();
                               });
    }
    m_drawView->setCurrentDrawTool(m_drawView->fillDrawTool());
    updateSelectedDrawTool();
}

// Works as brushTapped does, with the colour picker hidden and no colour given; only the width is
// read back and stored.
void InkoraKeyboardExtensionViewController::eraserTapped()
{
    if (!m_drawView)
        return;
    if (m_drawView->currentDrawTool() == static_cast<BaseDrawTool*>(m_drawView->eraserDrawTool().get())) {
        updateEraserSettings();
        QPointer<InkoraKeyboardExtensionViewController> self(this);
        showColorAndSizePicker(m_buttons.value(QStringLiteral("eraser")), QStringLiteral("Label_EraserSize"),
                               QSizeF(300, 100), true, false, std::nullopt, m_drawView->eraserDrawTool()->width(),
                               [self](ColorAndSizeViewController& picker, bool) {
                                   if (!self || !self->m_drawView || !self->m_defaults)
                                       return;
                                   self->m_drawView->eraserDrawTool()->setWidth(picker.pickedSize());
                                   self->m_defaults->setDouble(QStringLiteral("EraserWidth"), picker.pickedSize());
                                   self->m_defaults->synchronize();
                               });
    }
    m_drawView->setCurrentDrawTool(m_drawView->eraserDrawTool());
    updateSelectedDrawTool();
}

// Opens the picker on the first tap, since the background is not a tool to select. No canvas is
// needed: the colour is stored anyway, and the next showDrawView applies it.
void InkoraKeyboardExtensionViewController::changeBackgroundTapped()
{
    if (!m_defaults)
        return;
    const QString stored = m_defaults->stringForKey(QStringLiteral("BackgroundColor"));
    const std::optional<platform::Color> color =
        stored.isEmpty() ? std::nullopt : ColorValues::colorWithHexString(stored);
    QPointer<InkoraKeyboardExtensionViewController> self(this);
    showColorAndSizePicker(m_buttons.value(QStringLiteral("backgroundColor")), QStringLiteral("Label_BackgroundColor"),
                           QSizeF(300, 150), false, true, color, 0, [self](ColorAndSizeViewController& picker, bool) {
                               if (!self || !self->m_defaults)
                                   return;
                               // Has to be stored before updateBackgroundColor runs, because that
                               // method reads the colour from the defaults.
                               self->m_defaults->setString(QStringLiteral("BackgroundColor"),
                                                           ColorValues::hexStringFromColor(picker.pickedColor()));
                               self->m_defaults->synchronize();
                               self->updateBackgroundColor();
                           });
}

// Shows one picker and calls dismissBlock only when the user did not cancel; the block reads the
// picked values from the picker itself. Its second argument is false in every call made here.
void InkoraKeyboardExtensionViewController::showColorAndSizePicker(QWidget* anchor, const QString& titleKey,
                                                                   const QSizeF& size, bool hideColorPicker,
                                                                   bool hideSizePicker,
                                                                   const std::optional<platform::Color>& pickedColor,
                                                                   double pickedSize, PickerDismissBlock dismissBlock)
{
    // Only one screen at a time: a tap while something is presented opens nothing, though the tool
    // methods still go on to select their tool.
    if (presentedViewController())
        return;
    auto picker = platform::ViewController::create<ColorAndSizeViewController>();
    picker->setHideColorPicker(hideColorPicker);
    picker->setHideSizePicker(hideSizePicker);
    if (pickedColor)
        picker->setPickedColor(*pickedColor);
    picker->setPickedSize(pickedSize);
    picker->setPreferredContentSize(size);
    picker->setTitle(platform::localized(titleKey));
    // On a phone the picker takes over the current context and the anchor is not used; elsewhere
    // it is a popover pointing at the tapped button.
    const bool popover = !DeviceHardware::isPhone();
    picker->setModalPresentationStyle(popover ? platform::ModalPresentationStyle::Popover
                                              : platform::ModalPresentationStyle::CurrentContext);
    if (popover && anchor)
        ViewControllerExtensions::applyPopoverWithAnchor(*picker, platform::Anchor(anchor), this);
    // The picker stores this callback, so a strong pointer to it inside would be a cycle that
    // keeps it alive for good.
    std::weak_ptr<ColorAndSizeViewController> weak = picker;
    picker->setDismissed([weak, dismissBlock = std::move(dismissBlock)](BaseViewController&, bool cancelled) {
        auto screen = weak.lock();
        if (!screen)
            return;
        // A picker can report its end while it is still on screen or when it is already going
        // away; only the first case needs a dismissal from here.
        if (!screen->isBeingDismissed() && screen->presentingViewController())
            screen->dismissViewController(true);
        // "screen" is a strong pointer, so the picker and its values last until the block has
        // returned, even though its dismissal has begun.
        if (!cancelled && dismissBlock)
            dismissBlock(*screen, false);
    });
    m_picker = picker;
    presentViewController(picker, true);
}

void InkoraKeyboardExtensionViewController::undoTapped()
{
    if (m_drawView)
        m_drawView->undo();
    updateUndoRedo();
}

void InkoraKeyboardExtensionViewController::redoTapped()
{
    if (m_drawView)
        m_drawView->redo();
    updateUndoRedo();
}

// Deletes a character in the host's text, not anything in the drawing.
void InkoraKeyboardExtensionViewController::backXTapped()
{
    if (m_proxy)
        m_proxy->deleteBackward();
}

// True only when the shared container has a path, exists and can in fact be opened for listing.
bool InkoraKeyboardExtensionViewController::isOpenAccessGranted() const
{
    const QString container = platform::Paths::appGroupContainer(AppGroupName());
    // Turned away early because QDir takes an empty path for the current folder, which would say
    // nothing about the container.
    if (container.isEmpty())
        return false;
    // Listing the folder is the test: it fails without access to the container.
    QDir dir(container);
    return dir.exists() && dir.isReadable() && listable(container);
}

// Gives the layers merged into one picture, or null. Null means either that access is missing, in
// which case the help page is now showing, or that there is no canvas; callers simply stop.
MutableUIImagePtr InkoraKeyboardExtensionViewController::drawingToShare()
{
    if (!isOpenAccessGranted()) {
        showHelpWebView();
        return nullptr;
    }
    return m_drawView ? m_drawView->compositedImage() : nullptr;
}

void InkoraKeyboardExtensionViewController::copyTapped()
{
    auto image = drawingToShare();
    if (!image)
        return;
    // PNG keeps transparency; a fully opaque picture goes as JPEG at full quality.
    const bool opaque = !hasTransparentPixel(image->uprightQImage());
    // Made without a parent because setMimeData passes ownership to the clipboard.
    auto* mime = new QMimeData;
    if (opaque)
        mime->setData(QStringLiteral("image/jpeg"), platform::ImageJPEGRepresentation(*image, 1.0));
    else
        mime->setData(QStringLiteral("image/png"), platform::ImagePNGRepresentation(*image));
    QApplication::clipboard()->setMimeData(mime);
    ToastView::showToast(view(), platform::localized(QStringLiteral("Text_ImageCopiedTapToPaste")), 3.0);
}

// Saves the picture to the album. It goes through drawingToShare, so it needs the same access as
// copying and shows the same help page without it.
void InkoraKeyboardExtensionViewController::copyButtonLongTapped()
{
    auto image = drawingToShare();
    if (!image)
        return;
    QPointer<InkoraKeyboardExtensionViewController> self(this);
    // The second argument carries the same transparency test that decides between PNG and JPEG in
    // copyTapped. The callback may come late, hence the guarded pointer before the view is used.
    CustomPhotoAlbum::saveImageToPhotoLibrary(*image, hasTransparentPixel(image->uprightQImage()),
                                              QString::fromLatin1(kAlbum), [self](const platform::OptionalError& error) {
                                                  // A failed save shows nothing.
                                                  if (!self || error)
                                                      return;
                                                  ToastView::showToast(self->view(),
                                                                       platform::localized(QStringLiteral("Saved")), 3.0);
                                              });
}

// Lays a page over the whole keyboard explaining the access it needs. While one is open further
// calls do nothing, so repeated taps do not stack pages.
void InkoraKeyboardExtensionViewController::showHelpWebView()
{
    if (m_fullAccessView)
        return;
    // The strings table keeps the platform's "%@" placeholder.
    QString text = platform::localized(QStringLiteral("Text_KeyboardFullAccess"));
    text.replace(QStringLiteral("%@"), platform::DeviceProfile::current().displayName);
    const QString style = DeviceHardware::isIPad() ? QStringLiteral("padding: 20px; 10px 50px 10px;")
                                                   : QStringLiteral("margin-left: 10px; margin-right: 10px; margin-bottom: 50px;");
    // The two-argument arg fills both places in one pass, so a "%1" or "%2" inside the localized
    // text would stay as text. Chained calls could replace it by mistake.
    const QString html = QStringLiteral("<html><head></head><body style='font-family: Helvetica Neue; %1'><div "
                                        "style='text-align: center;'><div style='display: inline-block; text-align: "
                                        "left; max-width: 400px;'>%2</div></div></body></html>")
                             .arg(style, text);
    auto* page = new QTextBrowser(view());
    page->setObjectName(QStringLiteral("fullAccessView"));
    // A tapped link must not lead the browser away from this page.
    page->setOpenLinks(false);
    page->setHtml(html);
    page->setGeometry(view()->rect());
    page->setStyleSheet(QStringLiteral("background: white; border: 2px solid red;"));
    // A child of the page, so it is deleted along with it. It is not entered in m_buttons, and
    // placeButtons leaves it where it is.
    auto* close = new IconButton(QStringLiteral("x-icon.png"), page);
    close->setObjectName(QStringLiteral("closeHelp"));
    close->setGeometry(int(view()->width() - side()), 0, int(side()), int(side()));
    connect(close, &QPushButton::clicked, this, [this] { closeHelpWebView(); });
    page->show();
    page->raise();
    m_fullAccessView = page;
}

// Runs from the click of a button inside the page, so deleting the page at once would destroy the
// button during its own signal. The pointer is cleared right away so that the help can be opened
// again before the deletion happens.
void InkoraKeyboardExtensionViewController::closeHelpWebView()
{
    if (m_fullAccessView)
        m_fullAccessView->deleteLater();
    m_fullAccessView = nullptr;
}

// Only asks: nothing is erased until balloonetDidSelectItem is called. The balloon points at the
// centre of the button, given in the coordinates of the view.
void InkoraKeyboardExtensionViewController::startOverTapped()
{
    QPushButton* b = m_buttons.value(QStringLiteral("startOver"));
    if (!b)
        return;
    Balloonet::showPopoverAtPoint(QRectF(b->geometry()).center(), view(),
                                  platform::localized(QStringLiteral("Text_StartOver")),
                                  QStringList{platform::localized(QStringLiteral("OK"))}, QList<int>{3}, this);
}

// OK is the only item offered, so any selection is a confirmation and the text need not be
// checked.
void InkoraKeyboardExtensionViewController::balloonetDidSelectItem(Balloonet& balloonet, const QString&)
{
    startOver();
    balloonet.dismiss(true);
}

// The file has to go before showDrawView runs, or the old page would be opened again. The undo
// history is reset while the old canvas still exists. Tool settings and background colour are in
// the defaults, so the blank page gets them back.
void InkoraKeyboardExtensionViewController::startOver()
{
    QFile::remove(autosavePath());
    if (m_drawView)
        m_drawView->resetUndoState();
    showDrawView();
}

void InkoraKeyboardExtensionViewController::storeDrawing()
{
    if (!m_drawView || !m_drawView->info())
        return;
    auto info = m_drawView->info();
    // Must come before the flush, which is what makes the properties current on disk. It is the
    // same key that showDrawView removes when the keyboard's undo folder does not exist.
    info->props().insert(QStringLiteral("undoState"), m_drawView->getUndoState());
    platform::Paths::ensureDir(platform::Paths::documents());
    // The pixels are in the mapped file already: its pages, header and properties
    // (the undo history) are made current, as the application stores its working
    // document when it pauses. A page that could not be mapped is written whole.
    info->flush();
}

// Hides the buttons in m_uiElements to clear the canvas, or brings them back.
void InkoraKeyboardExtensionViewController::backgroundColorButtonLongTapped()
{
    QPushButton* brush = m_buttons.value(QStringLiteral("brush"));
    // The brush button decides for the whole group, so the buttons cannot drift apart. isHidden
    // looks at the button's own state, so a hidden parent is not mistaken for hidden tools.
    const bool show = brush && brush->isHidden();
    for (const auto& v : m_uiElements)
        if (v)
            v->setVisible(show);
}

// Loads each pad once and leaves it hidden; later appearances keep the loaded pads. A pad that
// fails to load stays null, and showing or hiding it does nothing.
void InkoraKeyboardExtensionViewController::createNumberView()
{
    s_keyboardFontName = QStringLiteral("Chalkduster");
    QPointer<InkoraKeyboardExtensionViewController> self(this);
    // The callbacks hold a guarded pointer, so a key event that arrives after the controller is
    // gone is dropped.
    const auto wire = [self](KeyboardView* pad) {
        pad->specialBlock = [self](qint64 code) {
            if (self)
                self->handleSpecialButton(code);
        };
        pad->textBlock = [self](const QString& text) {
            if (self)
                self->handleText(text);
        };
        pad->hide();
    };
    if (!m_numberView) {
        // The cast is not checked at run time, so the name passed to load and the class named here
        // must agree; the same goes for the letter pad.
        m_numberView = static_cast<KeyboardDecimalView*>(KeyboardView::load(QStringLiteral("KeyboardDecimalView"), view()));
        if (m_numberView)
            wire(m_numberView);
    }
    if (!m_letterView) {
        m_letterView = static_cast<KeyboardLetterView*>(KeyboardView::load(QStringLiteral("KeyboardLetterView"), view()));
        if (m_letterView)
            wire(m_letterView);
    }
    // Called last, once both pads exist, so that a number field gets its pad straight away.
    textDidChange();
}

// Brings up the number pad for number and decimal fields. For other fields it changes nothing, so
// a pad already open stays open.
void InkoraKeyboardExtensionViewController::textDidChange()
{
    if (m_proxy && (m_proxy->keyboardType() == TextDocumentProxy::NumberPad ||
                    m_proxy->keyboardType() == TextDocumentProxy::DecimalPad))
        showNumberView();
}

// Takes the size of the view anew at every showing, since it may have changed while the pad was
// hidden, and raises the pad above canvas and buttons. The cast needs the argument to be a
// KeyboardView.
void InkoraKeyboardExtensionViewController::showPad(QWidget* pad)
{
    if (!pad)
        return;
    static_cast<KeyboardView*>(pad)->setFrame(view()->rect());
    pad->show();
    pad->raise();
}

void InkoraKeyboardExtensionViewController::hidePad(QWidget* pad)
{
    if (pad)
        pad->hide();
}

// Showing one pad does not hide the other; handleSpecialButton takes care of that when switching.
void InkoraKeyboardExtensionViewController::showNumberView() { showPad(m_numberView); }
void InkoraKeyboardExtensionViewController::hideNumberView() { hidePad(m_numberView); }
void InkoraKeyboardExtensionViewController::showLetterView() { showPad(m_letterView); }
void InkoraKeyboardExtensionViewController::hideLetterView() { hidePad(m_letterView); }

// Carries out the pads' control keys by code. Code 4, like any other code not listed, is ignored.
void InkoraKeyboardExtensionViewController::handleSpecialButton(qint64 code)
{
    QPointer<InkoraKeyboardExtensionViewController> self(this);
    switch (code) {
    case 1:
        showNumberView();
        // The new pad already covers the old one, which is hidden 0.3 seconds later, so the canvas
        // is not bared during the switch. The controller may be gone by then, hence the guarded
        // pointer.
        platform::Dispatch::mainAfter(0.3, [self] {
            if (self)
                self->hideLetterView();
        });
        break;
    case 2:
        showLetterView();
        platform::Dispatch::mainAfter(0.3, [self] {
            if (self)
                self->hideNumberView();
        });
        break;
    case 3:
        if (m_proxy)
            m_proxy->deleteBackward();
        break;
    case 5:
        handleText(QStringLiteral("\n"));
        break;
    case 6:
        // Hides both pads without asking which one is open, which uncovers the canvas.
        hideNumberView();
        hideLetterView();
        break;
    case 7:
        handleText(QStringLiteral(" "));
        break;
    default:
        break;
    }
}

// Letters, the line break and the space all go to the host through here; without a proxy the text
// is dropped.
void InkoraKeyboardExtensionViewController::handleText(const QString& text)
{
    if (m_proxy)
        m_proxy->insertText(text);
}

} // namespace inkora
