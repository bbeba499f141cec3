/*
 * Shows the chat of a peer session as a table of text lines with an entry bar below it. Received
 * messages come in through a block registered with the MultiPeerInterface, sent ones through the
 * bar; both become entries of m_messages by way of addMessage(), which reloads a loaded table.
 * Rows are drawn and measured from that list with the same font. Callbacks given to the interface,
 * the timer, the bar items and the popups hold a weak pointer and test it before they touch this
 * object.
 */
#include "peer/MessagesViewController.h"

#include "peer/PeersViewController.h"
#include "peer/SendMessageView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "settings/Theme.h"
#include "base/DeviceHardware.h"
#include "ui/PopupManager.h"
#include "ui/ViewControllerExtensions.h"

#include <QFontMetricsF>
#include <QScrollBar>

namespace inkora {

using platform::localized;

MessagesViewController::MessagesViewController() : BaseTableViewController(TableViewStyle::Plain)
{
    setTitle(localized(QStringLiteral("Title_DrawWithPeers")));
    // Kept as a field because heightForRowAtIndexPath() must measure with the font the label draws
    // with.
    m_messageFont = QFont();
    m_messageFont.setPointSizeF(DeviceHardware::isIPad() ? 20 : 16);
}

MessagesViewController::~MessagesViewController()
{
    // The interface is shared and may outlive this object, so the block that captures this must
    // not stay registered.
    detachMultiPeerInterface();
}

void MessagesViewController::attachMultiPeerInterface(const std::shared_ptr<MultiPeerInterface>& peerInterface)
{
    // Must come before the assignment, since it removes the block from the interface still held.
    // Attaching twice would otherwise leave two blocks and show each message twice.
    detachMultiPeerInterface();
    m_interface = peerInterface;
    if (!m_interface)
        return;
    // Needs an object already owned by a shared_ptr. In the constructor the weak pointer would be
    // empty and the block would ignore every message.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    // Kept in a field because removal passes the same pointer again.
    m_peerMessageBlock = std::make_shared<MultiPeerInterface::MessageBlock>(
        [weak, this](MultiPeerInterface&, const MultiPeerPeerPtr& from, std::uint32_t type, std::uint32_t length,
                     const char* bytes) {
            if (type == kMultiPeerChat && weak.lock())
                handleMessageReceivedFromPeer(from, bytes, length);
            return false;
        });
    m_interface->addPeerMessageBlock(m_peerMessageBlock);
}

void MessagesViewController::detachMultiPeerInterface()
{
    if (m_interface && m_peerMessageBlock)
        m_interface->removePeerMessageBlock(m_peerMessageBlock);
    m_peerMessageBlock.reset();
}

QString MessagesViewController::textFromPayload(const char* bytes, std::uint32_t length)
{
    // The length is given, so the bytes need no terminating zero. Invalid UTF-8 turns into
    // replacement characters instead of failing.
    const QString decoded = bytes ? QString::fromUtf8(bytes, qsizetype(length)) : QString();
    QString text;
    text.reserve(decoded.size());
    // Drops control characters, among them tabs and line breaks, so received text cannot begin a
    // new line that looks like another peer's: "ab", a line break and "cd" become "abcd".
    // Surrogate halves have another category, so characters outside the basic plane stay whole.
    for (const QChar c : decoded)
        if (c.category() != QChar::Other_Control)
            text.append(c);
    QString cut;
    // When SendMessageView refuses the text, the version it put in cut is shown instead, so
    // received text meets that class's rule as well.
    if (!SendMessageView::shouldChangeText(text, &cut))
        return cut;
    return text;
}

QString MessagesViewController::lineFor(const MultiPeerPeerPtr& peer, const QString& text)
{
    // A missing peer and an empty name both show as "?", which also covers a local message written
    // with no interface attached.
    const QString name = peer && !peer->displayName().isEmpty() ? peer->displayName() : QStringLiteral("?");
    return name + QStringLiteral(": ") + text;
}

void MessagesViewController::handleMessageReceivedFromPeer(const MultiPeerPeerPtr& peer, const char* bytes,
                                                           std::uint32_t length)
{
    addMessage({QDateTime::currentDateTime(), lineFor(peer, textFromPayload(bytes, length)), peer});
}

void MessagesViewController::sendMessage(const QString& text)
{
    const MultiPeerPeerPtr me = m_interface ? m_interface->peer() : nullptr;
    // The sender's own line is added here and does not wait for the network; without an interface
    // it is shown but sent to nobody.
    addMessage({QDateTime::currentDateTime(), lineFor(me, text), me});
    if (m_interface)
        m_interface->sendMessage(text);
}

void MessagesViewController::addMessage(const MultiPeerMessage& message)
{
    m_messages.push_back(message);
    // The message is already stored, so a table that has not loaded yet will find it in the list
    // when it does.
    if (!isViewLoaded() || !savedTableView() || !savedTableView()->hasLoadedData())
        return;
    savedTableView()->reloadData();
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    // scrollToBottom() reads the scroll bar's maximum, which takes in the new row only after the
    // table has laid it out, hence the delay.
    platform::Dispatch::mainAfter(0.25, [weak, this] {
        if (weak.lock())
            scrollToBottom();
    });
}

void MessagesViewController::scrollToBottom()
{
    TableView* t = savedTableView();
    if (!t)
        return;
    QScrollBar* bar = t->verticalScrollBar();
    bar->setValue(std::max(bar->value(), bar->maximum()));
}

void MessagesViewController::firstWillAppear()
{
    BaseTableViewController::firstWillAppear();
    QWidget* v = view();
    auto* bar = new SendMessageView(v);
    m_sendView = bar;
    connect(bar, &SendMessageView::sendRequested, this, &MessagesViewController::sendTapped);
    bar->show();
    // A layout pass may have run before the bar existed, so it is placed at once.
    layoutBar();

    // Done moves to the left; Peers and Session on the right, Peers outermost.
    platform::BarButtonItem::Ptr done = ViewControllerExtensions::addDoneButton(*this);
    // Cleared before Done is set on the left, so that the button does not sit on both sides.
    navigationItem().setRightBarButtonItems({});
    navigationItem().setLeftBarButtonItem(done);
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    m_peersItem = platform::BarButtonItem::withTitle(localized(QStringLiteral("Peers")),
                                                     platform::BarButtonItem::Style::Done,
                                                     [weak, this](platform::BarButtonItem&) {
                                                         if (weak.lock())
                                                             peersTapped();
                                                     });
    m_sessionItem = platform::BarButtonItem::withTitle(localized(QStringLiteral("Session")),
                                                       platform::BarButtonItem::Style::Done,
                                                       [weak, this](platform::BarButtonItem&) {
                                                           if (weak.lock())
                                                               sessionTapped();
                                                       });
    navigationItem().setRightBarButtonItems({m_peersItem, m_sessionItem});
}

void MessagesViewController::viewDidLayoutSubviews()
{
    BaseTableViewController::viewDidLayoutSubviews();
    layoutBar();
}

void MessagesViewController::layoutBar()
{
    QWidget* v = viewIfLoaded();
    if (!v)
        return;
    // In a view lower than the bar the table gets height 0, not a negative one, and the bar starts
    // at the top.
    const int h = std::max(0, v->height() - kBarHeight);
    if (TableView* t = savedTableView())
        t->setGeometry(0, 0, v->width(), h);
    if (m_sendView) {
        m_sendView->setGeometry(0, h, v->width(), kBarHeight);
        // Keeps the bar above the table, which is its sibling in the same view.
        m_sendView->raise();
    }
}

void MessagesViewController::sendTapped()
{
    if (!m_sendView)
        return;
    QLineEdit* field = m_sendView->messageTextField();
    const QString text = field->text().trimmed();
    // Text of spaces alone sends nothing and stays in the field, as the field is cleared only
    // after a send.
    if (text.isEmpty())
        return;
    sendMessage(text);
    field->clear();
}

void MessagesViewController::peersTapped()
{
    if (!m_interface)
        return;
    // The pushed screen shares this interface, so both screens work on the same session.
    if (platform::NavigationController* nav = navigationController())
        nav->pushViewController(platform::ViewController::create<PeersViewController>(m_interface), true);
}

QStringList MessagesViewController::sessionActionTitles() const
{
    const QString leave = localized(QStringLiteral("Text_LeaveSession"));
    // A device that already has control has nothing to ask for, so it is offered only the way out.
    if (m_interface && m_interface->isInControl())
        return {leave};
    return {localized(QStringLiteral("Text_AskForControl")), leave};
}

void MessagesViewController::sessionTapped()
{
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    PopupManager::sharedInstance().showActionSheet(
        platform::Anchor(m_sessionItem), sessionActionTitles(),
        [weak, this](platform::ActionSheet& sheet, int index) {
            // Passes the title and not the index, because the index of leaving varies: 0 while in
            // control, 1 otherwise. Control may also change hands while the sheet is open.
            if (weak.lock())
                sessionActionChosen(sheet.buttonTitleAtIndex(index));
        },
        true);
}

void MessagesViewController::sessionActionChosen(const QString& title)
{
    if (!m_interface)
        return;
    // Compared with the same localized strings that sessionActionTitles() returned, so the keys
    // must match in both methods. A title that equals neither does nothing.
    if (title == localized(QStringLiteral("Text_AskForControl"))) {
        m_interface->sendPeerWantsControl();
    } else if (title == localized(QStringLiteral("Text_LeaveSession"))) {
        std::weak_ptr<platform::ViewController> weak = weak_from_this();
        PopupManager::sharedInstance().showAlertWithConfirm(localized(QStringLiteral("Text_ConfirmLeaveSession")),
                                                            [weak, this] {
                                                                // The strong pointer is held to the end of the
                                                                // block, since stopping the session or closing the
                                                                // screen may release the last other owner.
                                                                auto keep = weak.lock();
                                                                if (!keep)
                                                                    return;
                                                                if (m_interface)
                                                                    m_interface->stop();
                                                                doneTapped();
                                                            });
    }
}

TableViewCell* MessagesViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    TableViewCell* cell = BaseTableViewController::cellForRowAtIndexPath(table, indexPath);
    // The list can be shorter than the row asked for; such a row keeps the plain cell from the
    // base class.
    if (indexPath.row < 0 || indexPath.row >= int(m_messages.size()))
        return cell;
    BaseLabel* label = labelForCell(cell, m_messages[std::size_t(indexPath.row)].message,
                                    TableViewCellAccessoryType::None);
    label->setFont(m_messageFont);
    // Wrapping and top-left alignment match the flags used to measure the row; a change to one
    // needs the same change in the other.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
}

double MessagesViewController::heightForRowAtIndexPath(TableView& table, const IndexPath& indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= int(m_messages.size()))
        return 0;
    // Padding counts on both sides: a viewport of 320 with a padding of 15 leaves 290 for the
    // text. The floor of 1 keeps the rectangle valid while the table is still very narrow.
    const double width = std::max(1.0, double(table.viewport()->width()) - 2 * horizontalCellPadding());
    const QFontMetricsF fm(m_messageFont);
    // The height of 1e6 only gives the wrapped text room to grow; the result is the height it
    // really takes.
    const QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                     m_messages[std::size_t(indexPath.row)].message);
    // Rounded up so that a fraction does not cut the last line, then 10 is added: a text of 41.2
    // gives 42 + 10 = 52.
    return std::ceil(r.height()) + 10;
}

} // namespace inkora
