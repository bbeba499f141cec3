/*
 * Asks the data source once for a folder's files, shows them as rows and downloads the tapped one.
 * The source has to be set before the first appearance, or only the instructions are shown. One
 * m_hud serves both listing and download, and each completion hides and clears it. A failed
 * listing leaves m_files empty, so it looks the same as an empty folder. Results, a refused name
 * included, go out through m_fontPicked; refreshing the registry is left to its receiver.
 */
#include "text/FontsTableViewController.h"

#include "platform/foundation/Strings.h"
#include "services/ServiceRequest.h"
#include "settings/Theme.h"
#include "ui/BaseLabel.h"
#include "text/FontHelper.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"

#include <QFileInfo>
#include <QLabel>
#include "platform/uikit/ViewAutoresizing.h"
#include <QScrollBar>

namespace inkora {

namespace {

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

} // namespace

FontsTableViewController::FontsTableViewController() : BaseTableViewController(TableViewStyle::Plain) {}

FontsTableViewController::~FontsTableViewController()
{
    if (m_downloadRequest)
        m_downloadRequest->cancel();
}

FontHelper& FontsTableViewController::fonts() const
{
    return m_fonts ? *m_fonts : FontHelper::sharedInstance();
}

// Without a title the last part of the remote path is used: /fonts/Sample.ttf gives Sample.ttf.
// The cells also look up the installed font by this text.
QString FontsTableViewController::titleForFile(const UserFile& file)
{
    if (!file.title.isEmpty())
        return file.title;
    return QFileInfo(file.remotePath).fileName();
}

bool FontsTableViewController::emptyViewShowing() const
{
    // isHidden() tells whether the label itself was hidden, so the answer stays right while the
    // whole view is off screen, where isVisible() would be false.
    return m_emptyView && !m_emptyView->isHidden();
}

void FontsTableViewController::firstWillAppear()
{
    BaseTableViewController::firstWillAppear();
    if (!m_source) {
        showEmptyView();
        return;
    }
    m_hud = ProgressHudExtension::showHUDAnimated(true, {}, {}, 0, ProgressHudExtension::mainQueue(), view());
    QPointer<FontsTableViewController> self(this);
    m_source->getFilesMetadata(
        [self](const platform::OptionalError& error, const QList<UserFile>& files) {
            if (!self)
                return;
            if (self->m_hud)
                self->m_hud->hide(true);
            self->m_hud = nullptr;
            self->m_files = error ? QList<UserFile>() : files;
            if (!self->m_files.isEmpty()) {
                self->hideEmptyView();
                self->tableView()->reloadData();
            } else {
                // The emptied table is reloaded first; showEmptyView() then raises the label above
                // it.
                self->tableView()->reloadData();
                self->showEmptyView();
            }
        },
        QStringLiteral("/fonts"));
}

void FontsTableViewController::showEmptyView()
{
    // The label is made on first use and kept; the weak pointer turns null if the view deletes it,
    // and the next call makes a new one.
    if (!m_emptyView) {
        m_emptyView = new BaseLabel(view());
        m_emptyView->setObjectName(QStringLiteral("fontsEmptyInstructions"));
        m_emptyView->setNumberOfLines(0);
        m_emptyView->setLineBreakMode(0);
        m_emptyView->setTextAlignment(1);
        m_emptyView->setFont(GetThemeFontOfSize(20));
        ViewAutoresizing::setMask(m_emptyView, ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
        ViewAutoresizing::follow(view());
    }
    // Set again on every call to fit the current view, with a margin of 10: a 320 by 480 view
    // gives a 300 by 460 label.
    m_emptyView->setFrame(QRectF(view()->rect()).adjusted(10, 10, -10, -10));
    m_emptyView->setText(m_emptyInstructions);
    m_emptyView->setHidden(false);
    m_emptyView->show();
    m_emptyView->raise();
}

void FontsTableViewController::hideEmptyView()
{
    if (m_emptyView)
        m_emptyView->setHidden(true);
}

TableViewCell* FontsTableViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    if (indexPath.row < 0 || indexPath.row >= m_files.size())
        return cell;
    const UserFile& file = m_files[indexPath.row];
    const QString title = titleForFile(file);
    // The themed label is made in both cases: when the file has a font here, it supplies geometry
    // and palette for the plain one and is then hidden, so the two do not overlap.
    BaseLabel* label = labelForCell(cell, title, TableViewCellAccessoryType::DisclosureIndicator);
    const QString fontName = fonts().fontNameForFileName(title);
    if (!fontName.isEmpty()) {
        // A file already in the fonts folder is drawn in its font (a plain label:
        // the themed cell labels keep the theme's font).
        auto* own = new QLabel(cell->contentView());
        own->setObjectName(QStringLiteral("fontFileLabel"));
        own->setTextFormat(Qt::PlainText);
        own->setAttribute(Qt::WA_TranslucentBackground, true);
        own->setGeometry(label->geometry());
        ViewAutoresizing::setMask(own, ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
        own->setFont(fonts().fontWithNameOrDefault(fontName, 14));
        own->setPalette(label->palette());
        own->setText(title);
        own->show();
        label->hide();
    }
    return cell;
}

void FontsTableViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    BaseTableViewController::didSelectRowAtIndexPath(table, indexPath);
    if (!m_source || indexPath.row < 0 || indexPath.row >= m_files.size())
        return;
    UserFile& file = m_files[indexPath.row];
    // Only a plain file name may become a file of the fonts folder.
    const QString name = file.fileName.isEmpty() ? QFileInfo(file.remotePath).fileName() : file.fileName;
    // Checked before any path is built, as a name with folder parts could place the file outside
    // the fonts folder. The refusal is reported with an empty path, before a HUD exists that would
    // need hiding.
    if (!FontHelper::isSafeFileName(name)) {
        if (m_fontPicked)
            m_fontPicked(platform::Error{QStringLiteral("inkora"), 1, L("Error_InvalidFileName"), {}}, QString());
        return;
    }
    file.localPath = fonts().fullPathForFileName(name);
    m_hud = ProgressHudExtension::showHUDAnimated(true);
    QPointer<FontsTableViewController> self(this);
    if (m_hud)
        ProgressHudExtension::makeHUDProgress(
            m_hud, this,
            [self] {
                if (self)
                    self->hudCancel();
            },
            L("Downloading"), m_cancelImage);
    // A copy for the completion block, which would otherwise depend on the row's record in m_files
    // still being there.
    const QString localPath = file.localPath;
    m_downloadRequest = m_source->downloadUserFile(
        file,
        [self, localPath](const platform::OptionalError& error, const QString&) {
            if (!self)
                return;
            if (self->m_hud)
                self->m_hud->hide(true);
            self->m_hud = nullptr;
            self->m_downloadRequest.reset();
            // Hands over the intended path on failure as well, so the receiver has to look at
            // error before using it.
            if (self->m_fontPicked)
                self->m_fontPicked(error, localPath);
        },
        [self](const std::shared_ptr<ServiceRequest>&, double fraction) {
            // After a cancel m_hud is null, so late progress is dropped.
            if (self && self->m_hud)
                self->m_hud->setProgress(fraction);
        });
}

// Hides the HUD at once instead of waiting for the transfer to stop. m_hud is cleared before
// cancel(), so a completion that follows finds nothing left to hide.
void FontsTableViewController::hudCancel()
{
    if (m_hud)
        m_hud->hide(true);
    m_hud = nullptr;
    if (m_downloadRequest)
        m_downloadRequest->cancel();
}

} // namespace inkora
