/*
 * Builds a pad of arrow buttons and turns presses into steps passed to the `block` callback. A
 * short press reaches arrowButtonTapped on release; a long one fires the button's hold timer,
 * which calls startRepeating, and repeatLoop then calls arrowButtonTapped until the release calls
 * stopRepeating. Both routes share the button's tag, which fixes its cell, its angle and its step.
 * The repetition's state lives in the pad, not in the button, so one repetition runs at a time.
 */
#include "overlays/NineArrowView.h"

#include "platform/foundation/Dispatch.h"
#include "settings/Theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTransform>

namespace inkora {

namespace {

// An arrow button: the theme's arrow picture turned to its direction; a press held
// past the long-press delay starts the repetition, the release ends it.
class ArrowButton : public QPushButton {
public:
    ArrowButton(NineArrowView* pad, int tag, const QImage& arrow) : QPushButton(pad), m_pad(pad), m_tag(tag)
    {
        setFlat(true);
        setFocusPolicy(Qt::NoFocus);
        if (!arrow.isNull())
            m_image = arrow.transformed(QTransform().rotate(NineArrowView::angleForTag(tag)),
                                        Qt::SmoothTransformation);
        m_hold.setSingleShot(true);
        m_hold.setInterval(int(NineArrowView::kLongPressDelay * 1000));
        // Setting the flag here tells the release handler that this press has already been
        // reported by the repetition.
        connect(&m_hold, &QTimer::timeout, this, [this] {
            m_longPressed = true;
            m_pad->startRepeating(m_tag);
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(isDown() ? 0.6 : 1.0);
        if (m_image.isNull()) {
            p.fillRect(rect(), QColor(128, 128, 128, 128));
            return;
        }
        const QSizeF s = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), m_image);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        QPushButton::mousePressEvent(e);
        m_longPressed = false;
        m_hold.start();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Stopped first, so that a press shorter than the delay can't start repeating after the
        // release.
        m_hold.stop();
        const bool wasLong = m_longPressed;
        m_pad->stopRepeating();
        if (wasLong) {
            // The base release handler is skipped after a long press, so no click or extra step
            // follows; the pressed look must therefore be cleared by hand.
            setDown(false);
            return;
        }
        // Sliding off the button before letting go cancels the tap.
        const bool inside = rect().contains(e->position().toPoint());
        QPushButton::mouseReleaseEvent(e);
        if (inside)
            m_pad->arrowButtonTapped(m_tag);
    }

private:
    NineArrowView* m_pad;
    int m_tag;
    QImage m_image;
    QTimer m_hold;
    bool m_longPressed = false;
};

} // namespace

NineArrowView::NineArrowView(const QRectF& frame, QWidget* parent) : QWidget(parent)
{
    move(frame.topLeft().toPoint());
    createArrows();
}

// Each angle matches stepForTag: tag 5 is column 1, row 2, step (0, 1), and the up-left arrow
// turned 135 degrees anticlockwise points down.
double NineArrowView::angleForTag(int tag)
{
    switch (tag) {
    case 0: return 0;
    case 1: return -45;
    case 2: return -90;
    case 3: return 45;
    case 5: return -135;
    case 6: return 90;
    case 7: return 135;
    case 8: return 180;
    default: return 0;
    }
}

void NineArrowView::createArrows()
{
    setFixedSize(180, 180);
    const platform::ImagePtr arrow = GetThemeImage(42);
    const QImage arrowImage = arrow ? arrow->qimage() : QImage();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The outer loop is the column: three 50-pixel cells plus a 15-pixel margin on both
            // sides fill the 180 pixels.
            const QRect cell(15 + 50 * i, 15 + 50 * j, 50, 50);
            if (i == 1 && j == 1) {
                auto* centre = new QLabel(this);
                centre->setGeometry(cell.adjusted(4, 4, -4, -4));
                centre->setScaledContents(true);
                if (platform::ImagePtr smile = GetThemeImage(75))
                    centre->setPixmap(QPixmap::fromImage(smile->qimage()));
                continue;
            }
            const int tag = 3 * i + j;
            auto* b = new ArrowButton(this, tag, arrowImage);
            // buttonWithTag looks buttons up by this name, so the two must keep the same pattern.
            b->setObjectName(QStringLiteral("arrow%1").arg(tag));
            b->setProperty("tag", tag);
            b->setGeometry(cell);
        }
}

// Null for tag 4 and for tags outside 0 to 8, as no button bears such a name.
QPushButton* NineArrowView::buttonWithTag(int tag) const
{
    return findChild<QPushButton*>(QStringLiteral("arrow%1").arg(tag));
}

void NineArrowView::arrowButtonTapped(int tag)
{
    // Tag 4 is the centre, whose step would be (0, 0).
    if (tag < 0 || tag > 8 || tag == 4 || !block)
        return;
    // Tag 7 gives 7 / 3 − 1 = 1 and 7 % 3 − 1 = 0, one step to the right.
    const QPointF s = stepForTag(tag);
    block(*this, s.x(), s.y());
}

void NineArrowView::startRepeating(int tag)
{
    m_repeatTag = tag;
    // Each start takes a new number, which its queued calls carry along.
    const unsigned generation = ++m_generation;
    QPointer<NineArrowView> self(this);
    platform::Dispatch::main([self, generation] {
        if (self)
            self->repeatLoop(generation);
    });
}

void NineArrowView::stopRepeating()
{
    m_repeatTag = -1;
    // Makes calls already queued stale: a loop started as 1 finds 2 here and ends without a step.
    ++m_generation;
}

void NineArrowView::repeatLoop(unsigned generation)
{
    if (generation != m_generation || m_repeatTag < 0)
        return;
    arrowButtonTapped(m_repeatTag);
    // The pad may be destroyed before the delayed call runs; the guarded pointer is then null.
    QPointer<NineArrowView> self(this);
    platform::Dispatch::mainAfter(kRepeatInterval, [self, generation] {
        if (self)
            self->repeatLoop(generation);
    });
}

} // namespace inkora
