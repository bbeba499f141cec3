#pragma once
// The drawing keyboard's key pads: keys laid out in a 320 × 200 design and
// stretched to the pad's size, pressed on touch-down, repeated while held, pressed
// after a short rest when a finger slides onto them, with a trail behind the
// finger. A pad only reports: the text of a typing key, or the code of an acting
// key (1 numbers, 2 letters, 3 delete, 5 return, 6 back to the drawing, 7 space).
#include "platform/graphics/Color.h"

#include <QHash>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace inkora {

// The key font's family, read when each key is made (empty: the label's own font).
extern QString s_keyboardFontName;

class KeyboardButtonView : public QLabel {
    Q_OBJECT
public:
    explicit KeyboardButtonView(const QString& text = {}, int tag = 0, QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    const platform::Color& bgColor() const { return m_bgColor; }
    const platform::Color& highlightColor() const { return m_highlightColor; }
    // The background shown now (animated over 0.15 s between the two).
    platform::Color currentBackground() const { return m_current; }
    bool isHighlighted() const { return m_highlighted; }
    void showHighlightedBackground();
    void hideHighlightedBackground();
    void setBorder(const platform::Color& color, double width);
    double borderWidth() const { return m_borderWidth; }
    const platform::Color& borderColor() const { return m_borderColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animateTo(const platform::Color& to);

    int m_tag = 0;
    platform::Color m_bgColor;
    platform::Color m_highlightColor;
    platform::Color m_current;
    platform::Color m_borderColor;
    double m_borderWidth = 1;
    bool m_highlighted = false;
};

class KeyboardView : public QWidget {
    Q_OBJECT
public:
    using TextBlock = std::function<void(const QString&)>;
    using SpecialBlock = std::function<void(qint64)>;

    static constexpr double kDesignWidth = 320;
    static constexpr double kDesignHeight = 200;
    static constexpr double kRepeatDelay = 0.4;
    static constexpr double kRepeatInterval = 0.1;
    static constexpr double kSlideRest = 0.2;

    explicit KeyboardView(QWidget* parent = nullptr);

    // A pad from its layout file ("KeyboardDecimalView", "KeyboardLetterView");
    // nullptr when the file is missing or malformed.
    static KeyboardView* load(const QString& name, QWidget* parent = nullptr);

    TextBlock textBlock;
    SpecialBlock specialBlock;
    QPointer<QWidget> panView;

    // Adds a key framed in the design (what loading does for each key).
    KeyboardButtonView* addKey(const QString& text, int tag, const QRectF& designFrame);
    QList<KeyboardButtonView*> keys() const;
    KeyboardButtonView* keyWithText(const QString& text) const;
    KeyboardButtonView* keyWithTag(int tag) const;
    QRectF originalFrame(QWidget* key) const { return m_originalFrames.value(key); }
    KeyboardButtonView* highlightedKey() const { return m_highlightedKey; }
    qint64 repeatToken() const { return m_repeatToken; }
    bool trailVisible() const { return m_trailVisible; }
    const QPainterPath& trail() const { return m_trail; }

    // Lays the keys out for the size, each axis stretched by itself.
    void setFrame(const QRectF& frame);

    // What touches do (also reached by mouse and touch events).
    void touchBegan(const QPointF& location);
    void touchMoved(const QPointF& location);
    void endTouches();

    virtual void pressKey(KeyboardButtonView* key);
    void repeatPress(qint64 token, KeyboardButtonView* key, double interval1, double interval2);
    static bool canRepeat(const KeyboardButtonView* key);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    KeyboardButtonView* keyAt(const QPointF& location) const;
    void layoutKeys();

    QHash<QWidget*, QRectF> m_originalFrames;
    QPointer<KeyboardButtonView> m_highlightedKey;
    qint64 m_repeatToken = 0;
    QPainterPath m_trail;
    bool m_trailVisible = false;
};

class KeyboardDecimalView : public KeyboardView {
    Q_OBJECT
public:
    using KeyboardView::KeyboardView;
};

class KeyboardLetterView : public KeyboardView {
    Q_OBJECT
public:
    using KeyboardView::KeyboardView;

    bool shiftOn() const { return m_shiftOn; }
    QPointer<KeyboardButtonView> leftShift;
    QPointer<KeyboardButtonView> rightShift;

    void pressKey(KeyboardButtonView* key) override;
    void setLetterTextUppercase(bool upper);

private:
    bool m_shiftOn = false;
};

} // namespace inkora
