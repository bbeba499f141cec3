/*
 * Exercises the text and picture overlays through the calls an editor makes: build the overlay,
 * give it a parent widget, then scale it, pick a custom option or replace its picture, and read
 * back frames and matrices. Text overlays get their label from a settings panel binding, picture
 * overlays from an image set on them. The device profile is global state, so tests that depend on
 * it install one for their own scope. Overlays are heap objects that pass to the canvas widget
 * with setParent and are freed by it.
 */
#include "effects/ImageEditorViewController.h"
#include "effects/ImageRotateScaleMoveView.h"
#include "overlays/TextOverlay.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "TestSupport.h"
#include "ui/OutlineLabel.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace inkora;
using platform::localized;

namespace {

platform::ImagePtr picture(int w, int h, QColor c = QColor(200, 40, 40))
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return platform::Image::fromQImage(img);
}

// Installs a device profile for one scope and puts the desktop profile back on exit, so a phone
// run can't leak into the next test. Declare it before the widgets: they are then destroyed while
// their profile is still current.
struct Profile {
    explicit Profile(bool phone)
    {
        platform::DeviceProfile d = platform::DeviceProfile::desktop();
        if (phone) {
            d.idiom = platform::DeviceProfile::Idiom::Phone;
            d.screenBounds = QSizeF(320, 568);
        }
        platform::DeviceProfile::setCurrent(d);
    }
    ~Profile() { platform::DeviceProfile::resetToDesktop(); }
};

// Stands in for the settings panel. It remembers the overlay it was bound to and counts updates,
// and its update writes a known text into the label so the test can see that the overlay called
// through. Before binding, the null check makes the update a bare count.
struct RecordingPanel : TextOverlayEditor {
    TextOverlay* bound = nullptr;
    int updates = 0;
    void setOverlay(TextOverlay* overlay) override { bound = overlay; }
    void updateOverlay() override
    {
        ++updates;
        if (bound && bound->label())
            bound->label()->setText(QStringLiteral("from the panel"));
    }
};

} // namespace

TEST(TextOverlay, LabelSettingsPanelBindingAndScalingByBounds)
{
    for (bool phone : {false, true}) {
        Profile profile(phone);
        QWidget canvas;
        canvas.resize(800, 600);
        auto* overlay = new TextOverlay(QRectF(100, 100, 200, 100));
        EXPECT_EQ(overlay->perspectiveModifier(), 500);
        EXPECT_TRUE(overlay->borderExpands);
        EXPECT_EQ(overlay->label(), nullptr);
        RecordingPanel panel;
        overlay->viewControllerCreated(&panel);
        OutlineLabel* label = overlay->label();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(panel.bound, overlay);
        EXPECT_EQ(overlay->contentView(), label);
        EXPECT_TRUE(overlay->useBoundsForScale());
        EXPECT_DOUBLE_EQ(label->updateDelay(), 0.5);
        EXPECT_DOUBLE_EQ(label->padding(), phone ? 4 : 10);
        EXPECT_DOUBLE_EQ(label->outlineFlatness(), 4);
        overlay->viewControllerCreated(&panel);
        EXPECT_EQ(overlay->label(), label) << "a second binding keeps the label";
        overlay->viewControllerChanged(&panel);
        EXPECT_EQ(panel.updates, 1);
        EXPECT_EQ(label->text(), QStringLiteral("from the panel"));

        overlay->setParent(&canvas);
        overlay->disableAutoCentering = true;
        overlay->didMoveToSuperview();
        const QRectF reference = overlay->referenceBounds();
        ASSERT_GT(reference.width(), 0);
        // The deltas multiply these start values, so 2 and 1 give scales of exactly 2 and 1.
        overlay->scaleStartX = overlay->scaleStartY = 1;
        ASSERT_TRUE(overlay->applyDeltaScaleX(2));
        ASSERT_TRUE(overlay->applyDeltaScaleY(1));
        overlay->updateTransform();
        // Scaling by bounds puts the factor into the content frame, so the matrix diagonal stays
        // at 1. Only the perspective term follows the scale: 500 × 2 = 1000, hence -1/1000.
        const Matrix4& m = overlay->contentTransform();
        EXPECT_NEAR(m(0, 0), 1, 1e-12) << "no scale in the layer transform";
        EXPECT_NEAR(m(1, 1), 1, 1e-12);
        EXPECT_NEAR(m(2, 3), -1.0 / 1000, 1e-12) << "distance 500 × max(2, 1)";
        EXPECT_NEAR(overlay->contentFrame().width(), 2 * reference.width(), 1.0);
        EXPECT_NEAR(overlay->contentFrame().height(), reference.height(), 1.0);
        EXPECT_NEAR(overlay->contentFrame().center().x(), overlay->bounds().center().x(), 1.0);
        EXPECT_DOUBLE_EQ(overlay->borderAlpha(), 1.0) << "the frame line hangs on the label at full alpha";
        EXPECT_EQ(overlay->borderRect(), overlay->contentBounds());
    }
}

TEST(PictureOverlay, FreshPictureFitsTheDefaultBoxAndKeepsExplicitBounds)
{
    Profile phone(true);
    QWidget canvas;
    canvas.resize(800, 600);
    auto* fresh = new ImageRotateScaleMoveView;
    fresh->setUiScale(1);
    fresh->setImage(picture(400, 100));
    fresh->setParent(&canvas);
    // The default box is 150 points times the UI scale: 150 at scale 1 here, 600 at scale 4 below.
    EXPECT_EQ(fresh->bounds().size(), QSizeF(150, 150));
    EXPECT_NEAR(fresh->contentFrame().width(), 150, 1e-9);
    // 400 × 100 fitted to a width of 150 is 37.5 high, so the tolerance of 1 admits rounding
    // either way.
    EXPECT_NEAR(fresh->contentFrame().height(), 37, 1.0) << "the picture's own proportions";
    EXPECT_NEAR(fresh->contentFrame().center().y(), 75, 1.0);
    EXPECT_EQ(fresh->borderRect(), fresh->bounds()) << "the frame line goes round the box";

    // Content bounds given beforehand (a picture kept at its pixel size) stay.
    auto* pasted = new ImageRotateScaleMoveView;
    pasted->setUiScale(4);
    pasted->setImage(picture(321, 123));
    // This has to come before setParent, since a picture without content bounds is fitted to the
    // box once it joins the canvas.
    pasted->setContentFrame(QRectF(0, 0, 321, 123));
    pasted->setParent(&canvas);
    EXPECT_EQ(pasted->bounds().size(), QSizeF(600, 600));
    EXPECT_EQ(pasted->contentFrame().size(), QSizeF(321, 123));

    // A null picture makes no content.
    auto* empty = new ImageRotateScaleMoveView;
    // Never given a parent, so the test deletes this view itself.
    empty->setImage(nullptr);
    EXPECT_EQ(empty->imageView(), nullptr);
    delete empty;
}

TEST(PictureOverlay, CustomOptionsDispatchEditAndGlowOnly)
{
    QWidget canvas;
    canvas.resize(800, 600);
    auto* v = new ImageRotateScaleMoveView;
    v->setImage(picture(100, 100));
    v->setParent(&canvas);
    ASSERT_EQ(v->customOptions, (QStringList{localized(QStringLiteral("Edit")), localized(QStringLiteral("Glow"))}));
    ASSERT_TRUE(v->customOptionBlock);
    // An unknown option must open neither the glow popover nor the editor.
    v->customOptionBlock(*v, QStringLiteral("Something else"));
    EXPECT_EQ(v->shadowPopover(), nullptr);
    EXPECT_EQ(v->editor(), nullptr);
    v->customOptionBlock(*v, localized(QStringLiteral("Glow")));
    EXPECT_NE(v->shadowPopover(), nullptr);
}

TEST(PictureOverlay, EditReplacesThePictureAndKeepsFrameAndTransform)
{
    QWidget canvas;
    canvas.resize(800, 600);
    auto* v = new ImageRotateScaleMoveView;
    v->setImage(picture(400, 100));
    v->setParent(&canvas);
    v->rotateY(30);
    // Frames and matrix are held as copies, taken after the rotation and before the edit, so the
    // later comparison is with the old state.
    const QRectF frame = v->frame(), content = v->contentFrame();
    const Matrix4 transform = v->contentTransform();
    v->customOptionBlock(*v, localized(QStringLiteral("Edit")));
    std::shared_ptr<ImageEditorViewController> editor = v->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->options(), 0);
    const platform::ImagePtr square = picture(100, 100, QColor(10, 200, 30));
    // The new picture is square while the old one was 4:1, so any refitting would change the
    // content frame. Calling the block by hand plays the part of the editor finishing.
    editor->setImage(square);
    ASSERT_TRUE(editor->imageEditedBlock());
    editor->imageEditedBlock()(*editor);
    EXPECT_EQ(v->image(), square);
    EXPECT_EQ(v->frame(), frame);
    EXPECT_EQ(v->contentFrame(), content) << "the content keeps the size fitted for the old picture";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_DOUBLE_EQ(v->contentTransform()(r, c), transform(r, c));
    // Closes the editor and lets the event loop run before the canvas goes out of scope.
    editor->cancelTapped();
    inkora::test::runFor(0.5);
}
