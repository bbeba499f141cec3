// The image editor and the crop overlay as the photo-editing program carries them:
// the same screen without the effects button, the typed size and the message for an
// empty picture, and working sizes that never take the high-resolution step.
#include "effects/EffectsTestSupport.h"

#include "effects/CropOverlayView.h"
#include "effects/ImageEditorViewController.h"
#include "platform/uikit/AlertView.h"

#include <QLabel>

using namespace inkora;
using platform::DeviceProfile;

#ifndef INKORA_EXTENSION
#error "built against the photo-editing program's library"
#endif

namespace {

// A pad that the application would give the high-resolution step (model, system
// and memory all allow it).
DeviceProfile highResPad(quint64 mb)
{
    DeviceProfile p = test::padWithMemory(mb);
    p.idiom = DeviceProfile::Idiom::Pad;
    p.machine = QStringLiteral("iPad4,1");
    p.systemVersion = QStringLiteral("8.4");
    return p;
}

struct PhotoEditEditor : test::ShownRoot {
    std::shared_ptr<ImageEditorViewController> open(const platform::ImagePtr& image, qint64 options = 0)
    {
        auto results = m_results;
        auto editor = ImageEditorViewController::showImageEditorWithImage(
            image, options, 0, std::nullopt, [results](ImageEditorViewController& e) { results->edited = e.image(); });
        test::runFor(0.5);
        return editor;
    }
    struct Results {
        platform::ImagePtr edited;
    };
    std::shared_ptr<Results> m_results = std::make_shared<Results>();
};

} // namespace

TEST(PhotoEditImageEditorLimits, TheHighResolutionStepIsNeverAdded)
{
    DeviceHardware::setHighResolutionEnabled(true);
    struct Case {
        quint64 mb;
        double max;
    };
    for (const Case& c : {Case{400, 1024}, Case{899, 1536}, Case{1800, 2048}, Case{4096, 3072}}) {
        SCOPED_TRACE(c.mb);
        DeviceProfile::setCurrent(highResPad(c.mb));
        ASSERT_TRUE(DeviceHardware::supportsHighResImages() || c.mb < 901);
        EXPECT_EQ(ImageEditorViewController::maxImageSize(), QSizeF(c.max, c.max));
        EXPECT_EQ(ImageEditorViewController::blankImage()->size(), QSizeF(c.max, c.max));
    }
    DeviceHardware::setHighResolutionEnabled(false);
    DeviceProfile::resetToDesktop();
}

TEST_F(PhotoEditEditor, NoEffectsNoTypedSizeAndTheRestAsInTheApplication)
{
    DeviceHardware::setHighResolutionEnabled(true);
    DeviceProfile::setCurrent(highResPad(1024));
    window->resize(1024, 768);
    auto editor = open(test::quadrantImage(4000, 3000));
    EXPECT_FALSE(editor->effectsButton());
    EXPECT_TRUE(editor->rotateButton() && editor->flipHorizontalButton() && editor->flipVerticalButton());
    EXPECT_TRUE(editor->aspectRatioButton());

    // The triple tap's entry is not there.
    editor->widthHeightGesture();
    EXPECT_FALSE(editor->alert());
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());

    // Ratios, turns and Done as in the application: 16:9 of a quarter-turned picture,
    // brought down to the working side without the high-resolution step.
    EXPECT_EQ(GetAspectRatioFromString(GetAspectRatioString(5)), 5);
    editor->imageRotateTapped();
    EXPECT_EQ(editor->dimensionsLabel()->text(), QStringLiteral("3000x4000"));
    editor->doneTapped();
    test::runFor(1.0);
    ASSERT_TRUE(m_results->edited);
    EXPECT_EQ(m_results->edited->size(), QSizeF(1536, 2048));
    DeviceHardware::setHighResolutionEnabled(false);
}

TEST_F(PhotoEditEditor, AnEmptyPictureBecomesTheBlankPageWithoutAMessage)
{
    auto editor = open(platform::ImagePtr());
    ASSERT_TRUE(editor->image());
    EXPECT_EQ(editor->image()->size(), ImageEditorViewController::maxImageSize());
    EXPECT_EQ(test::pixelAt(editor->image(), 5, 5), QColor(Qt::white));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    editor->cancelTapped();
    test::runFor(0.5);
}
