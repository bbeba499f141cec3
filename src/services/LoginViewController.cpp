/*
 * Shows a table with a user name and a password field and runs a login supplied by its owner.
 * Return in the last field or the done button leads to doneTapped, which shows the progress
 * display and calls m_loginBlock; the login must then report through loginCompletedWithError,
 * which closes the screen or keeps it open with the error.
 */
#include "services/LoginViewController.h"

#ifndef INKORA_EXTENSION

#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "ui/FieldPlacer.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHud.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ViewControllerExtensions.h"

namespace inkora {

namespace {

constexpr double kFieldFontSize = 22;
constexpr int kFieldInset = 8;

} // namespace

LoginViewController::LoginViewController() : BaseTableViewController(TableViewStyle::Grouped) {}

void LoginViewController::viewDidLoad()
{
    BaseTableViewController::viewDidLoad();
    ViewControllerExtensions::addDoneButtonWithTitle(*this, platform::localized(QStringLiteral("Login")));
    ViewControllerExtensions::addCancelButton(*this);
    // A caption set before the view loads is kept.
    if (m_usernameCaption.isEmpty())
        m_usernameCaption = platform::localized(QStringLiteral("Email"));
}

// Until the field exists the preset name is returned, afterwards whatever the field holds.
QString LoginViewController::username() const
{
    return m_usernameField ? m_usernameField->text() : m_username;
}

QString LoginViewController::password() const
{
    return m_passwordField ? m_passwordField->text() : QString();
}

QLineEdit* LoginViewController::makeField(bool secure)
{
    auto* field = new QLineEdit;
    field->setFont(GetThemeFontOfSize(kFieldFontSize));
    field->setFrame(false);
    if (secure) {
        field->setEchoMode(QLineEdit::Password);
        field->setObjectName(QStringLiteral("passwordField"));
    } else {
        field->setText(m_username);
        field->setObjectName(QStringLiteral("usernameField"));
    }
    // The QPointer turns null when the screen is destroyed, so a Return in a field that outlives
    // it does nothing.
    QPointer<LoginViewController> self(this);
    connect(field, &QLineEdit::returnPressed, field, [self, field] {
        if (self)
            self->textFieldShouldReturn(field);
    });
    return field;
}

QLineEdit* LoginViewController::usernameField()
{
    // The field is made on first use and then reused, so typed text survives when the table asks
    // for the row again.
    if (!m_usernameField)
        m_usernameField = makeField(false);
    return m_usernameField;
}

QLineEdit* LoginViewController::passwordField()
{
    if (!m_passwordField)
        m_passwordField = makeField(true);
    return m_passwordField;
}

TableViewCell* LoginViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    if (!cell)
        return cell;
    QLineEdit* field = indexPath.section == 0 ? usernameField() : passwordField();
    // The field moves only when the table supplies a different cell; otherwise each call would add
    // another FieldPlacer. Qt hides a widget when its parent changes, hence the show().
    if (field->parentWidget() != cell->contentView()) {
        field->setParent(cell->contentView());
        new FieldPlacer(field, cell->contentView(), QMargins(kFieldInset, 0, kFieldInset, 0));
        field->show();
    }
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
}

QWidget* LoginViewController::viewForHeaderInSection(TableView&, int section)
{
    SectionView* header = viewForHeader();
    labelForSectionHeader(header, section == 0 ? m_usernameCaption : platform::localized(QStringLiteral("Password")));
    return header;
}

void LoginViewController::firstDidAppear()
{
    BaseTableViewController::firstDidAppear();
    usernameField()->setFocus();
}

bool LoginViewController::textFieldShouldReturn(QLineEdit* field)
{
    if (field && field == m_usernameField) {
        passwordField()->setFocus();
        return true;
    }
    if (field && field == m_passwordField) {
        doneTapped();
        return false;
    }
    return true;
}

void LoginViewController::doneTapped()
{
    // The display is stored before the block runs, so a login that completes at once can still
    // hide it.
    m_hud = ProgressHudExtension::showHUDAnimated(true);
    if (m_loginBlock)
        m_loginBlock(*this);
}

void LoginViewController::loginCompletedWithError(const platform::OptionalError& error)
{
    if (m_hud)
        m_hud->hide(true);
    m_hud = nullptr;
    if (error) {
        PopupManager::sharedInstance().showError(error);
        return;
    }
    // The base version is called by name because this class's own doneTapped would start another
    // login.
    BaseTableViewController::doneTapped();
}

} // namespace inkora

#endif // INKORA_EXTENSION
