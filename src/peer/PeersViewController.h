#pragma once
// The people of a running peer session: the local peer first, then the connected
// peers in the session's order, the peer in control highlighted. On the host a
// row offers to give that peer control or (not the host's own row) to remove it
// after a confirmation; on a guest the list is read-only.
#include "peer/MultiPeerInterface.h"
#include "ui/BaseTableViewController.h"

#include <map>
#include <memory>

namespace inkora {

class PeersViewController : public BaseTableViewController {
    Q_OBJECT
public:
    explicit PeersViewController(std::shared_ptr<MultiPeerInterface> peerInterface);
    ~PeersViewController() override;

    const std::shared_ptr<MultiPeerInterface>& peerInterface() const { return m_interface; }

    // Row 0 the local peer, row n the connected peer n − 1 (none past the end).
    MultiPeerPeerPtr peerAtRow(int row) const;
    // What the host's sheet offers for a row.
    static QStringList actionTitlesForRow(int row);
    // The host's sheet answered for a row, recognised by the title; the row's peer
    // is looked up again, and a peer gone meanwhile is left alone.
    void actionChosen(int row, const QString& title);

    bool handlePeerDisconnected(const MultiPeerPeerPtr& peer);
    bool handlePeerInControl(const MultiPeerPeerPtr& peer);

    int numberOfSectionsInTableView(TableView&) override;
    int numberOfRowsInSection(TableView&, int) override;
    QWidget* viewForHeaderInSection(TableView& table, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

private:
    void reload();

    std::shared_ptr<MultiPeerInterface> m_interface;
    MultiPeerInterface::PeerBlockPtr m_peerDisconnectedBlock;
    MultiPeerInterface::InControlBlockPtr m_peerInControlBlock;
    std::map<IndexPath, QPointer<TableViewCell>> m_cells;
};

} // namespace inkora
