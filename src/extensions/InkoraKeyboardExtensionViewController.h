#pragma once
// The drawing keyboard: a small canvas with the pen, the fill and the eraser,
// undo and redo, a background colour, copying the picture, starting over, and a
// letter and a number pad that type into the host's field. A desktop has no
// keyboard extension point: the controller is built into the application and
// nothing creates it there.
#include "canvas/DrawableImageViewDelegate.h"
#include "base/MutableUIImage.h"
#include "extensions/TextDocumentProxy.h"
#include "platform/graphics/Color.h"
#include "platform/uikit/Popover.h"
#include "ui/Balloonet.h"
#include "ui/BaseViewController.h"
#include "ui/ScrollViewController.h"

#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>

#include <functional>
#include <memory>
#include <optional>

namespace inkora {

class ColorAndSizeViewController;
class DrawableImageView;
class KeyboardDecimalView;
class KeyboardLetterView;
namespace platform {
class Defaults;
}

// The zoomable container: taps and long presses go to the canvas's tool.
class CustomScrollViewController : public ScrollViewController {
    Q_OBJECT
public:
    QPointer<DrawableImageView> drawView;
    void tapped(const TapInfo& tap) override;
    void longTapState(const TapInfo& where, GestureState state) override;
};

class InkoraKeyboardExtensionViewController : public BaseViewController,
                                              public DrawableImageViewDelegate,
                                              public BalloonetDelegate,
                                              public platform::PopoverPresentationDelegate {
    Q_OBJECT
public:
    static constexpr int kMaxPageSide = 1024;
    static constexpr double kMaxScale = 2;
    // The photo-library album that long-pressing the copy button saves into.
    static constexpr const char* kAlbum = "Keyboard";
    using PickerDismissBlock = std::function<void(ColorAndSizeViewController& picker, bool cancelled)>;

    InkoraKeyboardExtensionViewController();
    ~InkoraKeyboardExtensionViewController() override;

    void setTextDocumentProxy(TextDocumentProxy* proxy) { m_proxy = proxy; }
    TextDocumentProxy* textDocumentProxy() const { return m_proxy; }

    // Documents/"autosave.img".
    static QString autosavePath();
    // The folder under Documents for the keyboard's undo records and crash marker:
    // its own, as the application keeps its history in the same Documents folder.
    static QString undoFolderName();

    DrawableImageView* drawView() const { return m_drawView; }
    KeyboardDecimalView* numberView() const { return m_numberView; }
    KeyboardLetterView* letterView() const { return m_letterView; }
    QTextBrowser* fullAccessView() const { return m_fullAccessView; }
    QPushButton* button(const QString& name) const;
    // A picture of the program's resources; failing that, of the containing
    // program's (the name under "../../").
    static platform::ImagePtr getImage(const QString& name);

    // --- actions ---
    void brushTapped();
    void fillTapped();
    void eraserTapped();
    void undoTapped();
    void redoTapped();
    void backXTapped();
    void copyTapped();
    void copyButtonLongTapped();
    void changeBackgroundTapped();
    void startOverTapped();
    void startOver(); // the start-over popover's "OK"
    void backgroundColorButtonLongTapped();
    void handleSpecialButton(qint64 code);
    void handleText(const QString& text);
    void textDidChange();
    void showNumberView();
    void hideNumberView();
    void showLetterView();
    void hideLetterView();

    // --- steps ---
    void setupTheme();
    void showDrawView();
    void createNumberView();
    void updateBrushSettings();
    void updateFillSettings();
    void updateEraserSettings();
    void updateBackgroundColor();
    void updateSelectedDrawTool();
    void updateUndoRedo();
    bool isOpenAccessGranted() const;
    // The drawing to copy or save; without open access the help page shows instead.
    MutableUIImagePtr drawingToShare();
    void showHelpWebView();
    void closeHelpWebView();
    // Opens the colour-and-size picker anchored at `anchor`; `dismissBlock` runs
    // when it closes with its check button (cancelled NO).
    void showColorAndSizePicker(QWidget* anchor, const QString& titleKey, const QSizeF& size, bool hideColorPicker,
                                bool hideSizePicker, const std::optional<platform::Color>& pickedColor,
                                double pickedSize, PickerDismissBlock dismissBlock);
    // The picker while it is open.
    std::shared_ptr<ColorAndSizeViewController> openPicker() const { return m_picker.lock(); }
    // Stores the drawing with its undo history (what releasing the controller
    // does). The drawing is in its mapped file all along; this makes the file
    // current and writes the undo history into it.
    void storeDrawing();

    // DrawableImageViewDelegate
    void drawableImageViewDidSaveUndo(DrawableImageView&) override { updateUndoRedo(); }
    void drawableImageViewDidUndo(DrawableImageView&, bool) override { updateUndoRedo(); }
    void drawableImageViewDidRedo(DrawableImageView&, bool) override { updateUndoRedo(); }
    // BalloonetDelegate
    void balloonetDidSelectItem(Balloonet& balloonet, const QString& item) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    QPushButton* createButton(const QString& name, const QString& imageName, std::function<void()> action, bool add = true,
                              std::function<void()> longPress = {});
    void placeButtons();
    void showPad(QWidget* pad);
    void hidePad(QWidget* pad);

    TextDocumentProxy* m_proxy = nullptr;
    platform::Defaults* m_defaults = nullptr;
    QPointer<DrawableImageView> m_drawView;
    std::shared_ptr<CustomScrollViewController> m_drawViewContainer;
    QPointer<KeyboardDecimalView> m_numberView;
    QPointer<KeyboardLetterView> m_letterView;
    QList<QPointer<QWidget>> m_uiElements;
    QPointer<QWidget> m_topBorder;
    QPointer<QTextBrowser> m_fullAccessView;
    QHash<QString, QPointer<QPushButton>> m_buttons;
    std::weak_ptr<ColorAndSizeViewController> m_picker;
};

} // namespace inkora
