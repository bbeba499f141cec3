#pragma once
#include "overlays/TextOverlay.h"
#include "platform/uikit/BarButtonItem.h"
#include "shell/BaseHelper.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace inkora {

class DrawableImageView;
class TextOverlay;
class TextViewController;

// The text mode of the drawing screen: text overlays over the drawing, the current
// one edited in the text panel of the side panel; Done burns all of them into the
// drawing as one undo step, Cancel removes them.
class TextHelper : public BaseHelper {
    Q_OBJECT
public:
    static constexpr double kOverlaySizePad = 300;
    static constexpr double kOverlaySizePhone = 200;
    // What a new box keeps free at the edges of the canvas that shows, in screen points.
    static constexpr double kOverlayMargin = 4;

    using BaseHelper::BaseHelper;
    ~TextHelper() override;

    // Enters text mode (the text is not read) with the fonts folder of the
    // file-hosting service.
    void startText(const QString& text, const QString& fontsPath);

    void addTextOverlay();
    void addTextOverlayInternal();
    void textOverlayTapped(TextOverlay* overlay);
    void findNextTextOverlay();
    void removeTextOverlay(QWidget* view);

    // Toolbar and panel actions.
    void textDone();
    void textCancel();
    void addTapped();
    void textVCDone();

    void burnTextOverlays();
    void finishText();
    void confirmTextCancel();

    bool isActive() const { return bool(m_textVC); }
    const std::shared_ptr<TextViewController>& textVC() const { return m_textVC; }
    TextOverlay* currentTextOverlay() const { return m_current; }
    double fitScale() const { return m_fitScale; }
    const QString& fontsPath() const { return m_fontsPath; }
    // The text overlays over the drawing, back to front.
    std::vector<TextOverlay*> textOverlays() const;
    // The overlay's largest scale on this device.
    static double maxScale();

private:
    DrawableImageView* canvas() const;
    void makeCurrent(TextOverlay* overlay);

    std::shared_ptr<TextViewController> m_textVC;
    QPointer<TextOverlay> m_current;
    double m_fitScale = 1;
    QString m_fontsPath;
};

} // namespace inkora
