#include "text/FontPickerViewController.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "services/Analytics.h"
#ifndef INKORA_EXTENSION
#include "services/HttpRequest.h"
#endif
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "text/FontHelper.h"
#ifndef INKORA_EXTENSION
#include "text/FontPackRequest.h"
#include "text/FontsTableViewController.h"
#endif
#include "ui/PopupManager.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"

#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include "platform/uikit/ViewAutoresizing.h"

namespace inkora {

namespace {

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

constexpr qint64 kThemeImageHudCancel = 48;

// The photo-editing program has no network: no row offering more fonts, no
// import button, no deletion.
#ifdef INKORA_EXTENSION
constexpr int kFirstFontRow = 0;
#else
constexpr int kFirstFontRow = 1;
#endif

} // namespace

FontPickerViewController::FontPickerViewController() : BaseTableViewController(TableViewStyle::Plain)
{
    setTitle(L("Font"));
}

FontPickerViewController::~FontPickerViewController()
{
#ifndef INKORA_EXTENSION
    if (m_fontPackRequest)
        m_fontPackRequest->cancel();
#endif
}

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
    if (kFirstFontRow == 0)
        return;
    QPointer<FontPickerViewController> self(this);
    navigationItem().setRightBarButtonItem(
        platform::BarButtonItem::withTitle(L("Dropbox"), platform::BarButtonItem::Style::Plain,
                                           [self](platform::BarButtonItem&) {
                                               if (self)
                                                   self->dropboxTapped();
                                           }));
}

void FontPickerViewController::viewWillAppear(bool animated)
{
    BaseTableViewController::viewWillAppear(animated);
    tableView()->reloadData();
    tableView()->verticalScrollBar()->setValue(0);
}

void FontPickerViewController::viewDidLayoutSubviews()
{
    BaseTableViewController::viewDidLayoutSubviews();
    // Rows made before the table had its final width are made anew.
    QWidget* v = viewIfLoaded();
    if (v && v->width() != m_rowsWidth) {
        m_rowsWidth = v->width();
        tableView()->reloadData();
    }
}

int FontPickerViewController::numberOfRowsInSection(TableView&, int)
{
    return int(fonts().fontInfo().size()) + kFirstFontRow;
}

bool FontPickerViewController::canDeleteRow(int row) const
{
    if (kFirstFontRow == 0)
        return false;
    const auto& list = fonts().fontInfo();
    return row >= 1 && row <= list.size() && list[row - 1].hasFile();
}

void FontPickerViewController::commitDeleteRow(int row)
{
    if (!canDeleteRow(row))
        return;
    const FontInfo info = fonts().fontInfo()[row - 1];
    fonts().unregisterFont(info);
    tableView()->reloadData();
}

TableViewCell* FontPickerViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    cell->setSelectionStyle(TableViewCellSelectionStyle::Gray);
    const int row = indexPath.row;
    if (row < kFirstFontRow) {
        labelForCell(cell, L("Text_MoreFonts"));
        return cell;
    }
    const auto& list = fonts().fontInfo();
    if (row - kFirstFontRow >= list.size())
        return cell;
    const FontInfo& info = list[row - kFirstFontRow];
    if (UserSettings::sharedInstance().recentFontNames().contains(info.fontName)) {
        auto* tint = new QWidget;
        tint->setAutoFillBackground(true);
        QPalette p = tint->palette();
        p.setColor(QPalette::Window, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.1f));
        tint->setPalette(p);
        cell->setBackgroundView(tint);
    }
    // A plain label (the themed cell labels keep the theme's font): the name in its font.
    const QRect content = cell->contentView()->rect();
    auto* label = new QLabel(cell->contentView());
    label->setObjectName(QStringLiteral("fontNameLabel"));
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
    label->setText(info.fontName);
    label->show();
    if (info.hasFile() && kFirstFontRow > 0) {
        // Fonts from files can be deleted; installed and built-in ones cannot.
        auto* del = new QToolButton(cell->contentView());
        del->setObjectName(QStringLiteral("fontDeleteButton"));
        del->setText(L("Delete"));
        del->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgb(220, 50, 40); border-radius: 4px; padding: 2px 6px; }"));
        del->adjustSize();
        del->move(content.width() - del->width() - 4, (content.height() - del->height()) / 2);
        ViewAutoresizing::setMask(del, ViewAutoresizing::FlexibleLeftMargin);
        QPointer<FontPickerViewController> self(this);
        const QString name = info.fontName;
        connect(del, &QToolButton::clicked, this, [self, name] {
            if (!self)
                return;
            const auto& now = self->fonts().fontInfo();
            for (int i = 0; i < now.size(); ++i)
                if (now[i].fontName == name) {
                    // Deleting the row rebuilds the table, this button with it: later.
                    const int r = i + 1;
                    platform::Dispatch::main([self, r] {
                        if (self)
                            self->commitDeleteRow(r);
                    });
                    return;
                }
        });
        del->show();
    }
    return cell;
}

void FontPickerViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    BaseTableViewController::didSelectRowAtIndexPath(table, indexPath);
    const int row = indexPath.row;
    if (row < kFirstFontRow) {
        selectMoreFonts();
        return;
    }
    const auto& list = fonts().fontInfo();
    if (row - kFirstFontRow >= list.size())
        return;
    const QString name = list[row - kFirstFontRow].fontName;
    setSelectedFontName(name);
    if (kFirstFontRow > 0)
        Analytics::logEvent(QStringLiteral("FontPicked"), QVariantMap{{QStringLiteral("FontName"), name}});
    doneTapped();
}

// --- more fonts ---

#ifdef INKORA_EXTENSION
void FontPickerViewController::selectMoreFonts() {}
void FontPickerViewController::showMoreFontsViewController() {}
void FontPickerViewController::fontPackCancelled() {}
void FontPickerViewController::dropboxTapped() {}
#else
void FontPickerViewController::selectMoreFonts()
{
    if (HttpRequest::internetAvailable())
        showMoreFontsViewController();
}

void FontPickerViewController::showMoreFontsViewController()
{
    if (m_fontPackRequest)
        return;
    auto request = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), fonts().fontsDirectory());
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
    request->makeRequestWithBlock([self](const ServiceRequest::Ptr& r) {
        auto* pack = static_cast<FontPackRequest*>(r.get());
        if (self)
            self->fonts().refreshFonts();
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
    // The file-hosting client is not part of the program yet: say so.
    PopupManager::sharedInstance().showMessage(L("Text_FeatureNotAvailableYet").replace(QStringLiteral("%@"), L("Dropbox")));
}

#endif

} // namespace inkora
