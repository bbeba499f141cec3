#pragma once
// A user-name and password screen: Done (or return in the password field)
// shows the HUD and hands the screen to the login block; whoever runs the
// login reports back through loginCompletedWithError, which closes the screen
// on success and keeps it open for another try on failure. The password field
// masks its text; the password is never logged.
#ifndef INKORA_EXTENSION
#include "platform/foundation/Error.h"
#include "ui/BaseTableViewController.h"
#include "ui/ProgressHud.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>

namespace inkora {

class LoginViewController : public BaseTableViewController {
    Q_OBJECT
public:
    using LoginBlock = std::function<void(LoginViewController& screen)>;

    LoginViewController();

    QString usernameCaption() const { return m_usernameCaption; }
    void setUsernameCaption(const QString& caption) { m_usernameCaption = caption; }
    // The kept user name until the field exists, then the field's text.
    QString username() const;
    void setUsername(const QString& name) { m_username = name; }
    QString password() const;
    void setLoginBlock(LoginBlock block) { m_loginBlock = std::move(block); }

    QLineEdit* usernameField();
    QLineEdit* passwordField();
    ProgressHud* hud() const { return m_hud; }

    void viewDidLoad() override;
    void firstDidAppear() override;
    // Return in a field: user name → password field (true); password → the login (false).
    bool textFieldShouldReturn(QLineEdit* field);
    // Shows the HUD and runs the login block; the screen stays open.
    void doneTapped() override;
    void loginCompletedWithError(const platform::OptionalError& error);

    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int) override { return 1; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    QWidget* viewForHeaderInSection(TableView& table, int section) override;
    double heightForFooterInSection(TableView&, int) override { return 1; }

private:
    QLineEdit* makeField(bool secure);

    QString m_usernameCaption;
    QString m_username;
    LoginBlock m_loginBlock;
    QPointer<QLineEdit> m_usernameField;
    QPointer<QLineEdit> m_passwordField;
    QPointer<ProgressHud> m_hud;
};

} // namespace inkora
#endif
