/*
 * Lists the registry's fonts as table rows and turns a tap into a recorded choice followed by
 * doneTapped(). Rows are not cached here: the row count, the cells and deletion read
 * fonts().fontInfo() when asked, so a change of the registry has to be followed by a table reload.
 * In the application variant row 0 is no font, and firstFontRow() carries that shift of one
 * between rows and list indexes. Both imports, the font package and the remote folder, end in
 * refreshFonts() and then reloadData(). Their callbacks hold the controller weakly because they
 * may run after it is gone.
 */
#include "text/FontPickerViewController.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "text/FontHelper.h"
#ifndef INKORA_EXTENSION
#include "base/Analytics.h"
#include "services/HttpRequest.h"
#include "text/FontPackRequest.h"
#include "text/FontsTableViewController.h"
#include "services/DropboxService.h"
#include "platform/foundation/Dispatch.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"
#endif

#include <QLabel>
#include <QResizeEvent>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace inkora {

namespace {

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

#ifndef INKORA_EXTENSION
constexpr qint64 kThemeImageHudCancel = 48;
#endif

// A one-line label that cuts a name too long for its width at the tail, with an
// ellipsis, at every width it is given.
class TailTruncatingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole name apart from the shown text. text() may already be cut, so each new width
    // has to start from m_fullText or a widened label would stay short.
    void setFullText(const QString& text)
    {
        m_fullText = text;
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    void elide()
    {
        // The clamp covers a label narrower than its own margins, where the contents width would
        // be negative.
        setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, contentsRect().width())));
    }
    QString m_fullText;
};

} // namespace

// Decided twice: by the build when INKORA_EXTENSION is defined, otherwise at run time, so a full
// build loaded by the extension program still gets the plain list.
FontPickerViewController::Variant FontPickerViewController::defaultVariant()
{
#ifdef INKORA_EXTENSION
    return Variant::PhotoEdit;
#else
    return platform::Paths::isExtensionProgram() ? Variant::PhotoEdit : Variant::Application;
#endif
}

// An extension build overrides even an explicit Application argument. The tap handling for row 0
// is compiled out there, so that variant would show a first row that does nothing.
FontPickerViewController::FontPickerViewController(Variant variant)
    : BaseTableViewController(TableViewStyle::Plain)
    , m_variant(variant)
{
#ifdef INKORA_EXTENSION
    // The photo-editing program carries no font downloads.
    m_variant = Variant::PhotoEdit;
#endif
    setTitle(L("Font"));
}

// The request is shared and may live on after this cancel; the blocks given to it find a null weak
// pointer then.
FontPickerViewController::~FontPickerViewController()
{
#ifndef INKORA_EXTENSION
    if (m_fontPackRequest)
        m_fontPackRequest->cancel();
#endif
}

// m_fonts is borrowed, so a helper given to setFontHelper() has to outlive the picker.
FontHelper& FontPickerViewController::fonts() const
{
    return m_fonts ? *m_fonts : FontHelper::sharedInstance();
}

void FontPickerViewController::setSelectedFontName(const QString& name)
{
    m_selectedFontName = name;
    fonts().recordFontAsUsed(name);
}

void FontPickerViewController::firstWillAppear()
{
    BaseTableViewController::firstWillAppear();
    tableView()->setSeparatorStyle(TableViewCellSeparatorStyle::None);
#ifndef INKORA_EXTENSION
    // Leaving here keeps m_editItem null in the plain variant, which is what updateEditItem()
    // tests.
    if (m_variant != Variant::Application)
        return;
    QPointer<FontPickerViewController> self(this);
    auto dropbox = platform::BarButtonItem::withTitle(L("Dropbox"), platform::BarButtonItem::Style::Plain,
                                                      [self](platform::BarButtonItem&) {
                                                          if (self)
                                                              self->dropboxTapped();
                                                      });
    dropbox->setObjectName(QStringLiteral("fontPickerDropbox"));
    // The desktop's form of the delete gesture: the table's editing mode.
    m_editItem = platform::BarButtonItem::withTitle(L("Edit"), platform::BarButtonItem::Style::Plain,
                                                    [self](platform::BarButtonItem&) {
                                                        if (self)
                                                            self->editTapped();
                                                    });
    m_editItem->setObjectName(QStringLiteral("fontPickerEdit"));
    navigationItem().setRightBarButtonItems({dropbox, m_editItem});
    updateEditItem();
#endif
}

void FontPickerViewController::editTapped()
{
    if (m_variant != Variant::Application || !tableView())
        return;
    tableView()->setEditing(!tableView()->isEditing(), true);
    updateEditItem();
}

// Title and style are derived from the table's own state, not from a flag, so this has to run
// after each setEditing() call.
void FontPickerViewController::updateEditItem()
{
    if (!m_editItem)
        return;
    const bool editing = tableView() && tableView()->isEditing();
    m_editItem->setTitle(L(editing ? "Done" : "Edit"));
    m_editItem->setStyle(editing ? platform::BarButtonItem::Style::Done : platform::BarButtonItem::Style::Plain);
}

void FontPickerViewController::viewWillAppear(bool animated)
{
    BaseTableViewController::viewWillAppear(animated);
    // Every visit starts out of editing mode.
    if (tableView()->isEditing())
        tableView()->setEditing(false);
    updateEditItem();
    // Picking a font records it as used, which can change order and tints since the last visit.
    // The reload shows that, and scrolling to the top brings the recent fonts into view.
    tableView()->reloadData();
    tableView()->verticalScrollBar()->setValue(0);
}

void FontPickerViewController::viewDidLayoutSubviews()
{
    BaseTableViewController::viewDidLayoutSubviews();
    // Rows made before the table had its final width are made anew.
    QWidget* v = viewIfLoaded();
    // m_rowsWidth starts at -1, so the first layout with a view reloads. Later passes reload only
    // on a new width: 320, 320, 480 reloads at the first and third.
    if (v && v->width() != m_rowsWidth) {
        // Stored before the reload, so a layout pass set off by the reload sees an unchanged width
        // and does not reload again.
        m_rowsWidth = v->width();
        tableView()->reloadData();
    }
}

int FontPickerViewController::numberOfRowsInSection(TableView&, int)
{
    return int(fonts().fontInfo().size()) + firstFontRow();
}

// Returns a pointer into the registry's list, good only until that list changes. In the
// application variant row 3 gives index 2, and row 0 gives -1 and therefore null, as does a row
// past the end.
const FontInfo* FontPickerViewController::fontInfoForRow(int row) const
{
    const auto& list = fonts().fontInfo();
    const int i = row - firstFontRow();
    return i >= 0 && i < list.size() ? &list[i] : nullptr;
}

bool FontPickerViewController::canDeleteRow(int row) const
{
    if (m_variant != Variant::Application)
        return false;
    const FontInfo* info = fontInfoForRow(row);
    return info && info->hasFile();
}

// Does not reload the table, because one of its callers is the table's own delete, which reloads
// by itself; commitDeleteRow() does it for direct calls. True means that the row was deletable and
// unregisterFont() was called.
bool FontPickerViewController::removeFontAtRow(int row)
{
    if (!canDeleteRow(row))
        return false;
    // Copied, since the record lies in the list that unregisterFont() is about to change.
    const FontInfo info = *fontInfoForRow(row);
    fonts().unregisterFont(info);
    return true;
}

void FontPickerViewController::commitDeleteRow(int row)
{
    if (removeFontAtRow(row) && tableView())
        tableView()->reloadData();
}

TableViewCell* FontPickerViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    cell->setSelectionStyle(TableViewCellSelectionStyle::Gray);
    const int row = indexPath.row;
    if (row < firstFontRow()) {
        labelForCell(cell, L("Text_MoreFonts"));
        return cell;
    }
    const FontInfo* found = fontInfoForRow(row);
    // A row without a record still returns the base cell, since the table needs a cell for it.
    if (!found)
        return cell;
    const FontInfo& info = *found;
    // The recent names come from the shared settings even when setFontHelper() supplied another
    // registry.
    if (UserSettings::sharedInstance().recentFontNames().contains(info.fontName)) {
        auto* tint = new QWidget;
        // A plain QWidget does not paint its palette's Window colour unless this is on; the alpha
        // of 0.1 keeps the tint faint.
        tint->setAutoFillBackground(true);
        QPalette p = tint->palette();
        p.setColor(QPalette::Window, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.1f));
        tint->setPalette(p);
        cell->setBackgroundView(tint);
    }
    // A plain label (the themed cell labels keep the theme's font): the name in its font.
    auto* label = new TailTruncatingLabel(cell->contentView());
    label->setObjectName(QStringLiteral("fontNameLabel"));
    // Otherwise Qt guesses the format, and a name containing tags could be shown as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground, true);
    label->setGeometry(getCellItemFrame(cell).toRect());
    ViewAutoresizing::setMask(label, ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
    label->setFont(fonts().fontWithNameOrDefault(info.fontName, kFontSize));
    label->setAlignment(Qt::AlignCenter);
    QPalette pal = label->palette();
    if (auto c = GetThemePlainTableCellLabelColor())
        pal.setColor(QPalette::WindowText, c->toQColor());
    label->setPalette(pal);
    // Comes after the geometry and the font because the cut is measured with both. A later
    // setFont() alone would not cut the name again.
    label->setFullText(info.fontName);
    label->show();
    return cell;
}

void FontPickerViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    BaseTableViewController::didSelectRowAtIndexPath(table, indexPath);
    // In editing mode a row is for its delete control only.
    if (table.isEditing())
        return;
    const int row = indexPath.row;
#ifndef INKORA_EXTENSION
    // In the plain variant firstFontRow() is 0, so no valid row enters this branch.
    if (row < firstFontRow()) {
        selectMoreFonts();
        return;
    }
#endif
    const FontInfo* info = fontInfoForRow(row);
    if (!info)
        return;
    // Copied before the name is recorded as used: info points into the registry's list, and
    // reordering that list could leave it on another font or on nothing.
    const QString name = info->fontName;
    setSelectedFontName(name);
#ifndef INKORA_EXTENSION
    if (m_variant == Variant::Application)
        Analytics::logEvent(QStringLiteral("FontPicked"), QVariantMap{{QStringLiteral("FontName"), name}});
#endif
    // Comes last, so that whoever is told of the end already finds the new selectedFontName().
    doneTapped();
}

#ifndef INKORA_EXTENSION
// --- more fonts ---

void FontPickerViewController::selectMoreFonts()
{
    if (HttpRequest::internetAvailable())
        showMoreFontsViewController();
}

void FontPickerViewController::showMoreFontsViewController()
{
    // One package download at a time. The pointer is cleared by the completion block and not by
    // cancelling, so after a cancel this row stays without effect until that block has run.
    if (m_fontPackRequest)
        return;
    auto request = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts().fontsDirectory());
    // Stored before the request starts, so that even a block run at once would clear the pointer
    // for good.
    m_fontPackRequest = request;
    QPointer<FontPickerViewController> self(this);
    ProgressHud* hud = ProgressHudExtension::showHUDAnimated(true);
    if (hud) {
        platform::ImagePtr cancel = GetThemeImage(kThemeImageHudCancel);
        ProgressHudExtension::makeHUDProgress(
            hud, this,
            [self] {
                if (self)
                    self->fontPackCancelled();
            },
            L("Downloading"), cancel ? cancel->uprightQImage() : QImage());
    }
    request->setHud(hud);
    // Takes the request from the argument; capturing the shared pointer would let the request keep
    // itself alive through its own block. The cast holds because this block is given to a
    // FontPackRequest only.
    request->makeRequestWithBlock([self](const ServiceRequest::Ptr& r) {
        auto* pack = static_cast<FontPackRequest*>(r.get());
        // Runs without looking at the outcome, since a cancelled or partly failed run may still
        // have written some files.
        if (self)
            self->fonts().refreshFonts();
        // The HUD is reached through the request and hidden before the check of self, so it goes
        // away even if the picker has been closed meanwhile.
        if (ProgressHud* h = pack->hud())
            h->hide(true);
        if (!self)
            return;
        self->m_fontPackRequest.reset();
        self->tableView()->reloadData();
    });
}

void FontPickerViewController::fontPackCancelled()
{
    if (m_fontPackRequest)
        m_fontPackRequest->cancel();
}

void FontPickerViewController::dropboxTapped()
{
    if (!HttpRequest::internetAvailable())
        return;
    QPointer<FontPickerViewController> self(this);
    DropboxService& dropbox = DropboxService::sharedInstance();
    dropbox.authenticateWithBlock(
        [self, &dropbox] {
            // Being called back is not taken as success: without a login no list is pushed.
            if (self && dropbox.isLoggedIn())
                self->showDropboxFonts();
        },
        PopupManager::sharedInstance().rootViewController().get());
}

void FontPickerViewController::showDropboxFonts()
{
    auto list = platform::ViewController::create<FontsTableViewController>();
    list->setTitle(L("Dropbox"));
    // The localized text carries %@ as a placeholder, filled with m_fontsPath; setFontsPath()
    // therefore has to be called before the list is opened.
    list->setEmptyInstructions(L("Text_DropboxFontInstructions").replace(QStringLiteral("%@"), m_fontsPath));
    // The service lives as long as the program: shared without owning it.
    list->setFilesDataSource(std::shared_ptr<RemoteFilesDataSource>(std::shared_ptr<RemoteFilesDataSource>(),
                                                                    &DropboxService::sharedInstance()));
    if (platform::ImagePtr cancel = GetThemeImage(kThemeImageHudCancel))
        list->setHudCancelImage(cancel->uprightQImage());
    QPointer<FontPickerViewController> self(this);
    // Called for failed downloads too. Both arguments are ignored, as the refresh works from the
    // registry and not from the one path.
    list->setFontPicked([self](const platform::OptionalError&, const QString&) {
        ProgressHud* hud = ProgressHudExtension::showHUDAnimated(true);
        QPointer<ProgressHud> weakHud(hud);
        // Picker and HUD are both held weakly, since either may be gone when the posted block
        // runs. The HUD is hidden even without the picker.
        platform::Dispatch::main([self, weakHud] {
            if (self) {
                self->fonts().refreshFonts();
                self->tableView()->reloadData();
            }
            if (weakHud)
                weakHud->hide(true);
        });
    });
    // Outside a navigation controller the list is not shown.
    if (platform::NavigationController* nav = navigationController())
        nav->pushViewController(list, true);
}

#endif // INKORA_EXTENSION

} // namespace inkora
