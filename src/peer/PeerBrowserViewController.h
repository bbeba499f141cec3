#pragma once
// The host's list of nearby peers: each found peer's name (plain text) with an
// Invite button and its state; Done starts the session with the peers that
// accepted, Cancel ends it.
#include "ui/BaseViewController.h"

#include <QPointer>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace inkora {

class MultiPeerHelper;

class PeerBrowserViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit PeerBrowserViewController(std::weak_ptr<MultiPeerHelper> helper);

    void firstWillAppear() override;
    void doneTapped() override;
    void cancelTapped() override;
    void setStatusText(const QString& text);
    // Rebuilds the rows from the helper's list.
    void reload();
    // Presses Invite in the row showing this name (for tests and scripts).
    bool inviteDisplayName(const QString& name);
    QStringList shownNames() const;
    bool isDoneEnabled() const;

private:
    std::weak_ptr<MultiPeerHelper> m_helper;
    QPointer<QLabel> m_status;
    QPointer<QVBoxLayout> m_rows;
    QPointer<QWidget> m_rowsHost;
    platform::BarButtonItem::Ptr m_done;
    QString m_statusOverride;
};

} // namespace inkora
