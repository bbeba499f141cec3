#pragma once
// The chat screen of a running peer session: the chat lines ("name: text"), the
// bar with the text field and Send, Done (left), and on the right Peers (the
// people screen) and Session (ask for control or leave). Lines live as long as
// the screen; nothing is stored.
#include "peer/MultiPeerInterface.h"
#include "peer/SendMessageView.h"
#include "ui/BaseTableViewController.h"

#include <QDateTime>
#include <QFont>
#include <QPointer>

#include <memory>
#include <vector>

namespace inkora {

// One chat line as shown, with its sender (the local peer for own lines).
struct MultiPeerMessage {
    QDateTime dateReceived;
    QString message;
    MultiPeerPeerPtr peer;
};

class MessagesViewController : public BaseTableViewController {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 50;

    MessagesViewController();
    ~MessagesViewController() override;

    QFont messageFont() const { return m_messageFont; }
    const std::shared_ptr<MultiPeerInterface>& peerInterface() const { return m_interface; }
    const std::vector<MultiPeerMessage>& messages() const { return m_messages; }
    SendMessageView* sendMessageView() const { return m_sendView; }
    platform::BarButtonItem::Ptr peersItem() const { return m_peersItem; }
    platform::BarButtonItem::Ptr sessionItem() const { return m_sessionItem; }

    void attachMultiPeerInterface(const std::shared_ptr<MultiPeerInterface>& peerInterface);
    void detachMultiPeerInterface();

    void handleMessageReceivedFromPeer(const MultiPeerPeerPtr& peer, const char* bytes, std::uint32_t length);
    void sendMessage(const QString& text);
    void addMessage(const MultiPeerMessage& message);
    void scrollToBottom();

    // A received chat payload as it is shown: invalid UTF-8 replaced, control
    // characters dropped, cut by the field's length rule.
    static QString textFromPayload(const char* bytes, std::uint32_t length);
    // "name: text", "?" for a peer without a name.
    static QString lineFor(const MultiPeerPeerPtr& peer, const QString& text);

    // --- actions ---
    void sendTapped();
    void peersTapped();
    void sessionTapped();
    // What the Session sheet offers: only leaving for the peer in control.
    QStringList sessionActionTitles() const;
    // The Session sheet's answer, recognised by its title.
    void sessionActionChosen(const QString& title);

    // --- table ---
    int numberOfRowsInSection(TableView&, int) override { return int(m_messages.size()); }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int) override { return 1; }
    double heightForFooterInSection(TableView&, int) override { return 1; }

    void firstWillAppear() override;

protected:
    void viewDidLayoutSubviews() override;

private:
    void layoutBar();

    QFont m_messageFont;
    std::shared_ptr<MultiPeerInterface> m_interface;
    MultiPeerInterface::MessageBlockPtr m_peerMessageBlock;
    std::vector<MultiPeerMessage> m_messages;
    QPointer<SendMessageView> m_sendView;
    platform::BarButtonItem::Ptr m_peersItem, m_sessionItem;
};

} // namespace inkora
