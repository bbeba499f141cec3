#pragma once
// FontPickerViewController: the list of every font of the registry, each name in
// its own font, recent ones first and tinted. Row 0 downloads the server's font
// package; the navigation bar's "Dropbox" button imports font files; fonts from
// files carry a delete button. Picking a font records it as used and reports
// through `dismissed`.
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

    FontPickerViewController();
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

    // --- more fonts ---
    void selectMoreFonts();
    void showMoreFontsViewController();
    void fontPackCancelled();
    void dropboxTapped();

    // Row n ≥ 1: whether it offers deletion, and the deletion itself.
    bool canDeleteRow(int row) const;
    void commitDeleteRow(int row);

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
    QString m_selectedFontName;
    QString m_fontsPath;
    std::shared_ptr<FontPackRequest> m_fontPackRequest;
    FontHelper* m_fonts = nullptr;
    int m_rowsWidth = -1;
};

} // namespace inkora
