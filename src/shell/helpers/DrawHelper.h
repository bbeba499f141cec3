#pragma once
#include "platform/graphics/Image.h"
#include "shell/BaseHelper.h"
#include "shell/ScrollViewController.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace inkora {

class DrawingInfo;
class DrawableImageView;

// The canvas helper: the open drawing (always the memory-mapped autosave file),
// the canvas that shows and changes it, and the canvas's part of the session
// (start, pause, resume, stop).
class DrawHelper : public BaseHelper {
    Q_OBJECT
public:
    static constexpr quint64 kLowDiskSpaceMB = 350;

    explicit DrawHelper(MainViewController* vc);
    ~DrawHelper() override;

    // Reopens the autosave file (or makes a blank page of the largest suggested
    // size), then opens a picture waiting in the screen's launchImageUrl and
    // checks the free disk space.
    void start();
    // Once per background stay: marks the canvas paused and makes the file
    // reflect the drawing.
    void pause();
    // Only when paused: running again, then the free disk space is checked.
    void resume();
    // The program terminates.
    void stop();

    void tapped(const TapInfo& tap);
    void longTap(const TapInfo& where, GestureState state);

    bool isStarted() const { return m_started; }
    bool isPaused() const { return m_paused; }

    // The open document (null before start).
    std::shared_ptr<DrawingInfo> info() const { return m_info; }
    // The undo history of the canvas ("undoFiles", "undoFileIndex",
    // "highestUndoFileIndex", "boundsX", "boundsY", "boundsW", "boundsH").
    QVariantMap getUndoState() const;
    // The canvas (null before start).
    DrawableImageView* drawableImage() const;

    // Makes the tool numbered UserSettings currentTool current (other numbers
    // leave the current tool); with `refresh` the tool is refreshed.
    void updateCurrentDrawToolAndRefresh(bool refresh);
    // Copies the stroke settings into the canvas's pen, calligraphy pen and
    // eraser, then makes the current tool current again.
    void updateDrawToolsFromSettings();

    // Makes a new drawing of the picture as its foreground (white background)
    // or as its background; answers false when the document cannot be written.
    bool newDrawingWithForeground(const platform::ImagePtr& image);
    bool newDrawingWithBackground(const platform::ImagePtr& image);

    // Warns when less than 350 MB are free; the warning goes through `warn`
    // (title, message), which a test may replace.
    void checkDiskSpace();
    std::function<void(const QString& title, const QString& message)> warn;
    // The free space the check reads (a test may replace it).
    std::function<quint64()> freeDiskSpaceMB;

private:
    bool openOrCreateDocument();
    bool resetDocument(const platform::ImagePtr& background, const platform::ImagePtr& foreground);
    void setupDrawableImage();

    std::shared_ptr<DrawingInfo> m_info;
    QPointer<DrawableImageView> m_view;
    bool m_started = false;
    bool m_paused = false;
};

} // namespace inkora
