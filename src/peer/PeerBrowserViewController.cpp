/*
 * Shows the host which peers the helper has found nearby and turns taps into calls on that helper.
 * firstWillAppear builds the widgets; after that each nearbyPeersChanged signal leads to reload,
 * which throws the rows away and builds them again from the helper's current list. The helper is
 * held weakly and locked for each use, so this screen does not keep it alive; once it is gone the
 * list comes out empty and taps do nothing.
 */
#include "peer/PeerBrowserViewController.h"

#include "peer/MultiPeerHelper.h"
#include "platform/foundation/Strings.h"
#include "ui/ViewControllerExtensions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace inkora {

using platform::localized;

PeerBrowserViewController::PeerBrowserViewController(std::weak_ptr<MultiPeerHelper> helper)
    : m_helper(std::move(helper))
{
    setTitle(localized(QStringLiteral("Title_NearbyPeers")));
    setPreferredContentSize(QSizeF(420, 480));
}

void PeerBrowserViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    QWidget* v = view();
    v->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(v);
    outer->setContentsMargins(16, 12, 16, 12);
    auto* status = new QLabel(v);
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    outer->addWidget(status);
    m_status = status;
    auto* scroll = new QScrollArea(v);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget;
    auto* rows = new QVBoxLayout(host);
    rows->setContentsMargins(0, 0, 0, 0);
    // The stretch stays the last item of this layout: it pushes the rows to the top, and reload
    // counts on it when clearing and inserting.
    rows->addStretch(1);
    scroll->setWidget(host);
    outer->addWidget(scroll, 1);
    m_rows = rows;
    m_rowsHost = host;

    ViewControllerExtensions::addCancelButton(*this);
    m_done = ViewControllerExtensions::addDoneButton(*this);
    if (auto helper = m_helper.lock())
        connect(helper.get(), &MultiPeerHelper::nearbyPeersChanged, this, &PeerBrowserViewController::reload);
    reload();
}

void PeerBrowserViewController::setStatusText(const QString& text)
{
    // Kept because reload would otherwise overwrite the text with its standard line at the next
    // change of the list. Setting an empty text hands the line back to reload.
    m_statusOverride = text;
    if (m_status)
        m_status->setText(text);
}

void PeerBrowserViewController::reload()
{
    if (!m_rows)
        return;
    // Takes out everything but the stretch: with three rows the count goes 4, 3, 2, 1 and the loop
    // stops. takeAt hands over the layout item only, so the row widget, along with its labels and
    // button, is deleted separately.
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    auto helper = m_helper.lock();
    const auto peers = helper ? helper->nearbyPeers() : std::vector<MultiPeerHelper::NearbyEntry>();
    bool anyConnected = false;
    int at = 0;
    for (const auto& e : peers) {
        auto* row = new QWidget(m_rowsHost);
        row->setObjectName(QStringLiteral("peerRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 6, 0, 6);
        auto* name = new QLabel(row);
        // The name comes from another peer, so it is shown literally; a label's default format
        // would interpret markup in it.
        name->setTextFormat(Qt::PlainText);
        name->setText(e.ad.displayName);
        name->setObjectName(QStringLiteral("peerName"));
        h->addWidget(name, 1);
        using S = MultiPeerHelper::NearbyEntry::State;
        if (e.state == S::Available || e.state == S::Declined) {
            if (e.state == S::Declined) {
                auto* st = new QLabel(localized(QStringLiteral("Text_PeerDeclined")), row);
                st->setTextFormat(Qt::PlainText);
                h->addWidget(st);
            }
            auto* invite = new QPushButton(localized(QStringLiteral("Invite")), row);
            invite->setObjectName(QStringLiteral("inviteButton"));
            // Copied into the click handler, because the entry belongs to a local list that is
            // gone once reload returns.
            const QString instance = e.ad.instanceId;
            connect(invite, &QPushButton::clicked, this, [this, instance] {
                if (auto helper = m_helper.lock())
                    helper->invite(instance);
            });
            h->addWidget(invite);
        } else {
            const bool connected = e.state == S::Connected;
            anyConnected = anyConnected || connected;
            auto* st = new QLabel(localized(connected ? QStringLiteral("Text_PeerConnected")
                                                      : QStringLiteral("Text_PeerInviting")),
                                  row);
            st->setTextFormat(Qt::PlainText);
            h->addWidget(st);
        }
        // Counting up from 0 keeps the helper's order and puts each row before the stretch.
        m_rows->insertWidget(at++, row);
    }
    if (m_status && m_statusOverride.isEmpty())
        m_status->setText(localized(peers.empty() ? QStringLiteral("Text_LookingForPeers")
                                                  : QStringLiteral("Text_NoPeersYet")));
    // Decided afresh on each reload, so Done is disabled again when no connected peer is left in
    // the list.
    if (m_done)
        m_done->setEnabled(anyConnected);
}

bool PeerBrowserViewController::inviteDisplayName(const QString& name)
{
    auto helper = m_helper.lock();
    if (!helper)
        return false;
    // The first entry with this name is taken, whatever its state, and the helper is called
    // directly without going through a button. True means that a match was found, not that the
    // peer accepted.
    for (const auto& e : helper->nearbyPeers())
        if (e.ad.displayName == name) {
            helper->invite(e.ad.instanceId);
            return true;
        }
    return false;
}

QStringList PeerBrowserViewController::shownNames() const
{
    // Read from the helper's list at the time of the call, not from the row labels.
    QStringList out;
    if (auto helper = m_helper.lock())
        for (const auto& e : helper->nearbyPeers())
            out << e.ad.displayName;
    return out;
}

bool PeerBrowserViewController::isDoneEnabled() const
{
    return m_done && m_done->isEnabled();
}

void PeerBrowserViewController::doneTapped()
{
    // Done needs at least one peer that accepted.
    auto helper = m_helper.lock();
    // The helper is asked again because the button only reflects the list as it was at the last
    // reload.
    if (helper && helper->connectedPeerCount() > 0)
        helper->browserDone();
}

void PeerBrowserViewController::cancelTapped()
{
    if (auto helper = m_helper.lock())
        helper->browserCancelled();
}

} // namespace inkora
