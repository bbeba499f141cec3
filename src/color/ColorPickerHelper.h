#pragma once
// The one way to open the full colour picker.
//
//     ColorPickerHelper::sharedInstance().presentColorPickerWithBlock(
//         [](VMColorPickerColor::Ptr picked) { ... }, startColour, allowImport, anchorWidget);
//
// The picker opens as a floating panel anchored at `anchor` (through
// OverlayController). The block runs at most once per opening, on the main
// thread: with a copy of the picked colour on Done (a tap outside the panel
// counts as Done), or with nullptr on Cancel; it is cleared after that call.
// Opening a second picker before the first has ended replaces the block, so
// only the latest opener is called back. With allowImport the home screen
// offers importing a picture through the import block installed at start-up.
#include "color/VMColorPickerColor.h"
#include "color/VMColorPickerHomeViewController.h"
#include "color/VMColorPickerViewController.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace inkora {

class ColorPickerHelper : public QObject {
    Q_OBJECT
public:
    using Block = std::function<void(VMColorPickerColor::Ptr picked)>;
    using ImportBlock = VMColorPickerHomeViewController::ImportBlock;

    static ColorPickerHelper& sharedInstance();

    // Stores the four values and opens the picker; answers the picker shown.
    VMColorPickerViewController::Ptr presentColorPickerWithBlock(Block block, const VMColorPickerColor::Ptr& color,
                                                                 bool allowImport, QWidget* anchor);
    VMColorPickerViewController::Ptr showColorPicker();
    void presentInOverlay(const platform::ViewController::Ptr& vc);
    void dismissFromOverlay(platform::ViewController* vc);

    const Block& block() const { return m_block; }
    const VMColorPickerColor::Ptr& color() const { return m_color; }
    bool allowImport() const { return m_allowImport; }
    QWidget* anchor() const { return m_anchor; }
    const ImportBlock& importBlock() const { return m_importBlock; }
    void setImportBlock(ImportBlock block) { m_importBlock = std::move(block); }

    // The five button pictures of a theme (2 dark, 3 light) in the order
    // add to favourites, favourites, hue, wheel, import; empty for other themes.
    static QStringList themeImageNames(qint64 theme);

private:
    ColorPickerHelper() = default;

    Block m_block;
    VMColorPickerColor::Ptr m_color;
    bool m_allowImport = false;
    QPointer<QWidget> m_anchor;
    ImportBlock m_importBlock;
};

} // namespace inkora
