#pragma once
// FontsTableViewController: the font files of a remote folder ("/fonts" of the
// file-hosting service). Lists the folder once, shows instructions when it is
// empty, draws files already in the fonts folder in their own font, and downloads
// a tapped file into the fonts folder with a progress HUD that can cancel.
#include "services/RemoteFilesDataSource.h"
#include "ui/BaseLabel.h"
#include "ui/ProgressHud.h"
#include "ui/BaseTableViewController.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

namespace inkora {

class BaseLabel;
class FontHelper;
class ProgressHud;
class ServiceRequest;

class FontsTableViewController : public BaseTableViewController {
    Q_OBJECT
public:
    using FontPickedBlock = std::function<void(const platform::OptionalError& error, const QString& localPath)>;

    FontsTableViewController();
    ~FontsTableViewController() override;

    void setFilesDataSource(std::shared_ptr<RemoteFilesDataSource> source) { m_source = std::move(source); }
    void setHudCancelImage(const QImage& image) { m_cancelImage = image; }
    void setFontPicked(FontPickedBlock block) { m_fontPicked = std::move(block); }
    const QString& emptyInstructions() const { return m_emptyInstructions; }
    void setEmptyInstructions(const QString& text) { m_emptyInstructions = text; }
    void setFontHelper(FontHelper* helper) { m_fonts = helper; }
    FontHelper& fonts() const;

    const QList<UserFile>& files() const { return m_files; }
    BaseLabel* emptyView() const { return m_emptyView; }
    bool emptyViewShowing() const;
    ProgressHud* hud() const { return m_hud; }

    void showEmptyView();
    void hideEmptyView();
    void hudCancel();
    // The row's title as the list shows it.
    static QString titleForFile(const UserFile& file);

    int numberOfSectionsInTableView(TableView&) override { return m_files.isEmpty() ? 0 : 1; }
    int numberOfRowsInSection(TableView&, int) override { return int(m_files.size()); }
    double heightForHeaderInSection(TableView&, int) override { return 0; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void firstWillAppear() override;

private:
    std::shared_ptr<RemoteFilesDataSource> m_source;
    QImage m_cancelImage;
    FontPickedBlock m_fontPicked;
    QString m_emptyInstructions;
    QList<UserFile> m_files;
    QPointer<BaseLabel> m_emptyView;
    QPointer<ProgressHud> m_hud;
    std::shared_ptr<ServiceRequest> m_downloadRequest;
    FontHelper* m_fonts = nullptr;
};

} // namespace inkora
