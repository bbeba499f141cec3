#pragma once
// The photo editor's screen: one photo as the background of a two-layer drawing,
// the brush and the eraser with their settings, at most one text overlay edited in
// the side panel, undo and redo; finishing flattens everything into one JPEG.
#include "canvas/DrawableImageViewDelegate.h"
#include "extensions/ContentEditing.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"
#include "ui/RootViewController.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLabel;

namespace inkora {

class DrawableImageView;
class TextOverlay;
class TextViewController;
class BaseTableViewController;

class InkoraExtensionViewController : public RootViewController, public DrawableImageViewDelegate {
    Q_OBJECT
public:
    using TextPanel = TextViewController;
    using FinishBlock = std::function<void(std::shared_ptr<ContentEditingOutput>)>;

    static constexpr double kHighlightHeight = 4;
    static constexpr int kHighlightTag = 2345;
    static constexpr const char* kAdjustmentVersion = "1.0f";

    InkoraExtensionViewController();
    ~InkoraExtensionViewController() override;

    // --- the editing calls ---
    // Begins the edit. False (with the reason in loadError) when the photo
    // cannot be read: no canvas is made then.
    bool startContentEditing(const ContentEditingInput& input, const platform::ImagePtr& placeholderImage);
    // In the next main-loop turn: bakes and hands over the output.
    void finishContentEditing(FinishBlock completion);
    void cancelContentEditing();
    bool canHandleAdjustmentData(const AdjustmentData&) const { return false; }
    // Resigns the focused field, then answers whether discarding loses anything.
    bool shouldShowCancelConfirmation();
    const QString& loadError() const { return m_loadError; }
    // Where the output's picture goes (the host decides it before finishing).
    void setRenderedContentURL(const QString& url) { m_input.renderedContentURL = url; }

    // --- toolbar actions ---
    void undoTapped();
    void redoTapped();
    void brushTapped();
    void eraserTapped();
    void textTapped();
    void textVCToggle();

    // --- what the screen holds ---
    DrawableImageView* drawableImage() const { return m_drawableImage; }
    TextOverlay* currentTextOverlay() const { return m_currentTextOverlay; }
    const std::shared_ptr<TextPanel>& textVC() const { return m_textVC; }
    platform::BarButtonItem::Ptr undoItem() const { return m_undo; }
    platform::BarButtonItem::Ptr redoItem() const { return m_redo; }
    platform::BarButtonItem::Ptr brushItem() const { return m_brush; }
    platform::BarButtonItem::Ptr eraserItem() const { return m_eraser; }
    platform::BarButtonItem::Ptr textItem() const { return m_text; }
    QWidget* line() const { return m_line; }
    // The brush or eraser settings screen while it is open.
    std::shared_ptr<BaseTableViewController> openSettings() const { return m_openSettings.lock(); }

    // --- steps ---
    void displayFullImage();
    void createDrawableImage();
    void updateUndoRedo();
    void highlightBarButtonItem(const platform::BarButtonItem::Ptr& item);
    void showBrushSettings();
    void showEraserSettings();
    void showTextSettings();
    void addTextOverlay();
    void addTextOverlayInternal();
    void textOverlayTapped(TextOverlay& overlay);
    std::shared_ptr<ContentEditingOutput> bakeFinalImage();
    void cleanup();

    // DrawableImageViewDelegate
    void drawableImageViewDidSaveUndo(DrawableImageView&) override { updateUndoRedo(); }
    void drawableImageViewDidUndo(DrawableImageView&, bool) override { updateUndoRedo(); }
    void drawableImageViewDidRedo(DrawableImageView&, bool) override { updateUndoRedo(); }

protected:
    void viewDidLayoutSubviews() override;

private:
    void updateBrushButtonImage();

    ContentEditingInput m_input;
    platform::ImagePtr m_image;
    QPointer<QLabel> m_placeHolder;
    QPointer<DrawableImageView> m_drawableImage;
    platform::BarButtonItem::Ptr m_undo, m_redo, m_brush, m_eraser, m_text;
    QPointer<QWidget> m_line;
    std::shared_ptr<TextPanel> m_textVC;
    QPointer<TextOverlay> m_currentTextOverlay;
    std::weak_ptr<BaseTableViewController> m_openSettings;
    QString m_loadError;
    bool m_finishing = false;
};

// What the photo-editing program creates; adds nothing.
class PhotoEditingViewController : public InkoraExtensionViewController {
    Q_OBJECT
};

} // namespace inkora
