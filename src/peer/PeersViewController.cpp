/*
 * Lists the people of a session in a table and lets the host hand over control or remove someone.
 * Two callbacks registered with the session reload the table when a peer leaves or control moves,
 * and the row count and cells are then read from the session anew. A tap on the host goes from
 * didSelectRowAtIndexPath through an action sheet to actionChosen, and for a removal through a
 * confirmation as well. Both the display and the actions turn a row into a peer through peerAtRow,
 * so its numbering must stay in step with numberOfRowsInSection.
 */
#include "peer/PeersViewController.h"

#include "platform/foundation/Strings.h"
#include "ui/PopupManager.h"

namespace inkora {

using platform::localized;

PeersViewController::PeersViewController(std::shared_ptr<MultiPeerInterface> peerInterface)
    : BaseTableViewController(TableViewStyle::Grouped)
    , m_interface(std::move(peerInterface))
{
    setTitle(localized(QStringLiteral("People")));
    // Without a session no callbacks are registered and the table has no rows; the other methods
    // test for this too.
    if (!m_interface)
        return;
    // The screen is made through ViewController::create, so weak_from_this is not
    // usable yet: the blocks check a guard that the destructor clears.
    QPointer<PeersViewController> self(this);
    m_peerDisconnectedBlock = std::make_shared<MultiPeerInterface::PeerBlock>(
        [self](MultiPeerInterface&, const MultiPeerPeerPtr& peer) {
            return self ? self->handlePeerDisconnected(peer) : false;
        });
    m_peerInControlBlock = std::make_shared<MultiPeerInterface::InControlBlock>(
        [self](MultiPeerInterface&, const MultiPeerPeerPtr& peer, bool) {
            return self ? self->handlePeerInControl(peer) : false;
        });
    m_interface->addPeerDisconnectedBlock(m_peerDisconnectedBlock);
    m_interface->addPeerInControlBlock(m_peerInControlBlock);
}

PeersViewController::~PeersViewController()
{
    if (m_interface) {
        // The session is shared and can outlive this screen, so its callbacks are taken out here.
        // The members hold the very pointers that were registered, which is what removal needs.
        m_interface->removePeerDisconnectedBlock(m_peerDisconnectedBlock);
        m_interface->removePeerInControlBlock(m_peerInControlBlock);
    }
}

MultiPeerPeerPtr PeersViewController::peerAtRow(int row) const
{
    if (!m_interface || row < 0)
        return nullptr;
    if (row == 0)
        return m_interface->peer();
    // Row 1 is index 0 of the connected peers. Negative rows are turned away above, before the
    // cast could make a huge index of them.
    return m_interface->peerAtIndex(unsigned(row - 1));
}

QStringList PeersViewController::actionTitlesForRow(int row)
{
    // The local peer's row offers no removal. The titles must come from the same keys that
    // actionChosen compares with, or a choice would match nothing.
    if (row == 0)
        return {localized(QStringLiteral("Title_AssignControl")), localized(QStringLiteral("Cancel"))};
    return {localized(QStringLiteral("Title_AssignControl")), localized(QStringLiteral("Title_Ban")),
            localized(QStringLiteral("Cancel"))};
}

bool PeersViewController::handlePeerDisconnected(const MultiPeerPeerPtr&)
{
    reload();
    // False leaves the event unconsumed, so callbacks registered after this one still receive it.
    return false;
}

bool PeersViewController::handlePeerInControl(const MultiPeerPeerPtr&)
{
    reload();
    return false;
}

void PeersViewController::reload()
{
    // Session events can arrive before the table has been made; there is nothing to refresh then.
    if (isViewLoaded() && savedTableView())
        savedTableView()->reloadData();
}

int PeersViewController::numberOfSectionsInTableView(TableView&)
{
    // The remembered cells belong to the previous layout; cellForRowAtIndexPath fills the map
    // again as cells are made.
    m_cells.clear();
    return 1;
}

int PeersViewController::numberOfRowsInSection(TableView&, int)
{
    // The extra row is the local peer: three connected peers give four rows, 0 to 3.
    return m_interface ? m_interface->connectedPeerCount() + 1 : 0;
}

QWidget* PeersViewController::viewForHeaderInSection(TableView&, int)
{
    SectionView* header = viewForHeader();
    labelForSectionHeader(header, localized(QStringLiteral("People")));
    return header;
}

TableViewCell* PeersViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    const MultiPeerPeerPtr peer = peerAtRow(indexPath.row);
    // The peer can be null if someone left after the rows were counted; the cell then gets an
    // empty name.
    BaseLabel* label = labelForCell(cell, peer ? peer->displayName() : QString());
    if (!m_interface || !m_interface->isHost()) {
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    }
    const MultiPeerPeerPtr holder = m_interface ? m_interface->peerInControl() : nullptr;
    // Compared by transport identity, so a second peer with the same display name is not
    // highlighted.
    if (holder && peer && holder->isEqual(peer.get())) {
        cell->setBackgroundColor(QColor(Qt::lightGray));
        // Dark themes write in white: keep the name readable on the highlight.
        label->setTextColor(Qt::black);
        label->setStyleSheet(QStringLiteral("color: black;"));
        label->setShadowColor(std::nullopt);
    }
    m_cells[indexPath] = cell;
    return cell;
}

void PeersViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    BaseTableViewController::didSelectRowAtIndexPath(table, indexPath);
    if (!m_interface || !m_interface->isHost())
        return;
    const int row = indexPath.row;
    auto it = m_cells.find(indexPath);
    // The map holds guarded pointers, so a cell destroyed meanwhile reads as null, and no sheet is
    // shown without something to anchor it to.
    QWidget* anchor = it != m_cells.end() ? it->second.data() : nullptr;
    if (!anchor)
        return;
    QPointer<PeersViewController> self(this);
    PopupManager::sharedInstance().showActionSheet(
        platform::Anchor(anchor), actionTitlesForRow(row),
        [self, row](platform::ActionSheet& sheet, int index) {
            // The title is passed on, not the index, because positions differ between rows: index
            // 1 is the removal on row 1 but Cancel on row 0.
            if (self)
                self->actionChosen(row, sheet.buttonTitleAtIndex(index));
        },
        true);
}

void PeersViewController::actionChosen(int row, const QString& title)
{
    // Checked again, since the host role may have changed while the sheet was open.
    if (!m_interface || !m_interface->isHost())
        return;
    const MultiPeerPeerPtr peer = peerAtRow(row);
    if (!peer)
        return;
    if (title == localized(QStringLiteral("Title_AssignControl"))) {
        m_interface->sendPeerInControl(peer);
    } else if (title == localized(QStringLiteral("Title_Ban")) && row > 0) {
        // The weak pointer keeps an open alert from holding the session alive. The peer itself is
        // captured, not its row, so confirming removes the one named in the alert even if rows
        // have shifted.
        std::weak_ptr<MultiPeerInterface> weak = m_interface;
        PopupManager::sharedInstance().showAlertWithConfirm(
            localized(QStringLiteral("Title_Ban")) + QLatin1Char('\n') + peer->displayName(), [weak, peer] {
                // Removing a peer that has left meanwhile changes nothing.
                if (auto iface = weak.lock())
                    iface->removePeer(peer);
            });
    }
}

} // namespace inkora
