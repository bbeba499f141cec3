#pragma once
// FontPickerViewController: the list of every font of the registry, each name in
// its own font, recent ones first and tinted. Picking a font records it as used
// and reports through `dismissed`.
// In the application row 0 downloads the server's font package, the navigation
// bar's "Dropbox" button imports font files and its "Edit" button puts the table
// into editing mode, where fonts from files show the delete control. The
// photo-editing program's picker lists the fonts only: no row for more fonts, no
// buttons, no deletion, no analytics (its library leaves out the network parts).
#include "platform/uikit/BarButtonItem.h"
#include "text/FontInfo.h"
#include "ui/BaseTableViewController.h"

#include <memory>

namespace inkora {

class FontHelper;
class FontPackRequest;
class ProgressHud;

class FontPickerViewController : public BaseTableViewController {
    Q_OBJECT
public:
    static constexpr double kFontSize = 18;

    enum class Variant { Application, PhotoEdit };
    // The variant of the program being built (the photo-editing program has only
    // the plain list).
    static Variant defaultVariant();

    explicit FontPickerViewController(Variant variant = defaultVariant());
    ~FontPickerViewController() override;

    const QString& selectedFontName() const { return m_selectedFontName; }
    // Stores the name and records it as used.
    void setSelectedFontName(const QString& name);
    const QString& fontsPath() const { return m_fontsPath; }
    void setFontsPath(const QString& path) { m_fontsPath = path; }
    const std::shared_ptr<FontPackRequest>& fontPackRequest() const { return m_fontPackRequest; }
    bool cancelByDefault() const override { return true; }

    // The registry the picker shows (the shared one unless a test sets another).
    FontHelper& fonts() const;
    void setFontHelper(FontHelper* helper) { m_fonts = helper; }

    Variant variant() const { return m_variant; }
    // The font record a row shows (none for the row offering more fonts).
    const FontInfo* fontInfoForRow(int row) const;

#ifndef INKORA_EXTENSION
    // --- more fonts ---
    void selectMoreFonts();
    void showMoreFontsViewController();
    void fontPackCancelled();
    void dropboxTapped();
    // Pushes the list of font files in the linked file-hosting folder.
    void showDropboxFonts();
#endif
    // The navigation bar's editing switch (application only).
    void editTapped();

    // Whether a row offers deletion, and the deletion itself.
    bool canDeleteRow(int row) const;
    void commitDeleteRow(int row);
    bool canEditRowAtIndexPath(TableView&, const IndexPath& indexPath) override { return canDeleteRow(indexPath.row); }
    // The table reloads itself after a delete it ran.
    void commitDeleteRowAtIndexPath(TableView&, const IndexPath& indexPath) override { removeFontAtRow(indexPath.row); }

    // --- table ---
    int numberOfRowsInSection(TableView&, int) override;
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int) override { return 0; }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void firstWillAppear() override;

protected:
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    // The first row showing a font record (1 when row 0 offers more fonts).
    int firstFontRow() const { return m_variant == Variant::Application ? 1 : 0; }
    void updateEditItem();
    bool removeFontAtRow(int row);

    Variant m_variant;
    platform::BarButtonItem::Ptr m_editItem;
    QString m_selectedFontName;
    QString m_fontsPath;
    std::shared_ptr<FontPackRequest> m_fontPackRequest;
    FontHelper* m_fonts = nullptr;
    int m_rowsWidth = -1;
};

} // namespace inkora
