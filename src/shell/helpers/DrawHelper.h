#pragma once
#include "canvas/DrawableImageViewDelegate.h"
#include "shell/helpers/DrawPeerHelper.h"
#include "platform/graphics/Image.h"
#include "shell/BaseHelper.h"
#include "ui/ScrollViewController.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <memory>

namespace inkora {

class DrawingInfo;
class DrawableImageView;
class ImageScrollView;
class StylusHandlerProtocol;
class MultiPeerInterface;

// The canvas helper: the open drawing (always the memory-mapped working document
// at UserSettings autosaveFile), the canvas that shows and changes it, the
// canvas's part of the session (start, pause, resume, stop), the layer commands,
// the status label, the canvas's change reports and the peer session.
class DrawHelper : public BaseHelper, public DrawableImageViewDelegate, public DrawPeerHelperDelegate {
    Q_OBJECT
public:
    static constexpr quint64 kLowDiskSpaceMB = 350;

    explicit DrawHelper(MainViewController* vc);
    ~DrawHelper() override;

    // --- life cycle ---
    // Opens the working document (a document that cannot be opened is moved
    // aside and the user told), or makes the blank page; then the launch picture
    // or the one-time get-started message; then the free disk space check.
    void start();
    // Once per background stay: the canvas pauses (its file reflects the drawing).
    void pause();
    // Only when paused: running again, then the free disk space is checked.
    void resume();
    // The program terminates.
    void stop();

    bool isStarted() const { return m_started; }
    bool isPaused() const { return m_paused; }

    // --- documents ---
    bool setupDrawableImageWithFileName(const QString& path);
    void setupDrawableImageWithInfo(const std::shared_ptr<DrawingInfo>& info) { setupDrawableImageWithInfo(info, false); }
    void setupDrawableImageWithInfo(const std::shared_ptr<DrawingInfo>& info, bool fromPeer);
    void removeDrawableImage();
    void resetDrawableImage();
    static QString tempImageFileName();
    bool saveTempImage();
    // Moves the collage snapshot back over the working document and opens it. The
    // snapshot is checked first and replaces the document in one rename; on any
    // failure the working document stays as it is and the user is told. False when
    // nothing was restored (also when there is no snapshot).
    bool loadTempImage();
    // Moves a file over another in one step (a test may replace it).
    std::function<bool(const QString& from, const QString& to)> replaceFile;
    // Where a working document that could not be opened was moved (empty when none).
    QString movedAsidePath() const { return m_movedAside; }

    // The open document (null without a canvas).
    std::shared_ptr<DrawingInfo> info() const;
    QVariantMap getUndoState() const;
    DrawableImageView* drawableImage() const;

    // New drawings from the image sources: the current one is kept as the
    // previous drawing first. False when the document cannot be written.
    bool newDrawingWithForeground(const platform::ImagePtr& image, const QString& fileName = {});
    bool newDrawingWithBackground(const platform::ImagePtr& image, const QString& fileName = {});

    // --- input and modes ---
    void tapped(const TapInfo& tap);
    void longTap(const TapInfo& where, GestureState state);
    void enableDrawing(bool enable);
    void enableScrolling(bool enable);
    void enableDrawingAndScrolling(bool drawing, bool scrolling);

    // --- status label ("%ldx%ld - %ld%%") ---
    void updateStatusLabelWithDrawInfo();
    void scrollViewZoomed(int phase);
    void updateStatusLabelForPhone(int phase);
    QString statusLabelText() const { return m_statusText; }
    double statusLabelAlpha() const { return m_statusAlpha; }
    // The text for a document size, zoom and screen scale (empty below 2 by 2).
    static QString statusText(int width, int height, double zoomScale, double screenScale);

    // --- toolbar undo and redo buttons ---
    bool isUndoEnabled() const { return m_undoEnabled; }
    bool isRedoEnabled() const { return m_redoEnabled; }

    // --- layer commands ---
    void mergeToForegroundWithConfirm(bool confirm);
    void mergeToForeground();
    void mergeToBackgroundWithConfirm(bool confirm);
    void mergeToBackground();
    void maskToForeground();
    void flipHorizontal(bool flipH, bool flipV, double rotateDegrees, const QRectF& crop, const QSizeF& resize);

    // --- tools ---
    // Makes the tool numbered UserSettings currentTool current (other numbers
    // leave the current tool); with `refresh` the tool is refreshed.
    void updateCurrentDrawToolAndRefresh(bool refresh);
    // Copies the user's tool settings into the canvas's tools, then makes the
    // current tool current again.
    void updateDrawToolsFromSettings();

    // --- storage ---
    // Warns when less than 350 MB are free; the warning goes through `warn`
    // (title, message), an alert unless a test replaces it.
    void checkDiskSpace();
    std::function<void(const QString& title, const QString& message)> warn;
    // The free space the check reads, nothing when it cannot be read (a test may
    // replace it).
    std::function<std::optional<quint64>()> freeDiskSpaceMB;

    // --- peers ---
    void showMultiPeer();
    void setupMultiPeer();
    void cleanup();
    DrawPeerHelper* drawPeerHelper() const { return m_drawPeerHelper.get(); }
    // Makes the session's transport (a test may replace it).
    std::function<std::shared_ptr<MultiPeerInterface>()> makePeerTransport;

    // --- DrawableImageViewDelegate ---
    void drawableImageViewDidSelectColor(DrawableImageView&, const platform::Color& color) override;
    void drawableImageViewDidSaveUndo(DrawableImageView&) override;
    void drawableImageViewDidUndo(DrawableImageView&, bool moreUndoAvailable) override;
    void drawableImageViewDidRedo(DrawableImageView&, bool moreRedoAvailable) override;
    void drawableImageViewDidMergeToForeground(DrawableImageView&) override;
    void drawableImageViewDidMergeToBackground(DrawableImageView&) override;
    void drawableImageViewForegroundDidChange(DrawableImageView&, const platform::ImagePtr& image) override;
    void drawableImageViewBackgroundDidChange(DrawableImageView&, const platform::ImagePtr& image) override;
    void drawableImageViewDidChangeForegroundWithRect(DrawableImageView&, const QRectF& rect,
                                                      const platform::ImagePtr& image) override;
    void drawableImageViewDidSwapForegroundAndBackground(DrawableImageView&) override;
    void drawableImageViewDidMaskToForeground(DrawableImageView&) override;
    void drawableImageViewBackgroundOnTopDidChange(DrawableImageView& canvas) override;
    void drawableImageViewFlipped(DrawableImageView&, bool flippedHorizontal, bool flippedVertical,
                                  double rotatedDegrees, const QRectF& cropped, const QSizeF& resized) override;

    // --- DrawPeerHelperDelegate ---
    void drawPeerHelperNewInfoAvailable(DrawPeerHelper& helper, const std::shared_ptr<DrawingInfo>& info) override;
    void drawPeerHelperMergeToForeground(DrawPeerHelper&) override { mergeToForegroundWithConfirm(false); }
    void drawPeerHelperMergeToBackground(DrawPeerHelper&) override { mergeToBackgroundWithConfirm(false); }
    void drawPeerHelperEdit(DrawPeerHelper&, bool flipH, bool flipV, double degrees, const QRectF& crop,
                            const QSizeF& resize) override
    {
        flipHorizontal(flipH, flipV, degrees, crop, resize);
    }

private:
    void handleLaunchImage();
    bool makeBlankDrawing();
    bool newDrawing(const platform::ImagePtr& background, const platform::ImagePtr& foreground,
                    const QString& fileName = {});
    void installReceivedInfo(const std::shared_ptr<DrawingInfo>& info);
    ImageScrollView* imageScrollView() const;
    void setUndoEnabled(bool on);
    void setRedoEnabled(bool on);
    template <class F>
    void peers(F&& f)
    {
        if (m_drawPeerHelper)
            f(*m_drawPeerHelper);
    }

    QPointer<DrawableImageView> m_view;
    bool m_started = false;
    bool m_paused = false;
    bool m_undoEnabled = false;
    bool m_redoEnabled = false;
    QString m_statusText;
    // The tablet pen handler this helper put in place at its start.
    std::shared_ptr<StylusHandlerProtocol> m_tabletHandler;
    double m_statusAlpha = 1.0;
    QString m_movedAside;
    std::unique_ptr<DrawPeerHelper> m_drawPeerHelper;
    std::shared_ptr<std::function<bool(MultiPeerInterface&)>> m_sessionStartedBlock;
    std::shared_ptr<std::function<bool(MultiPeerInterface&)>> m_sessionEndedBlock;
};

} // namespace inkora
