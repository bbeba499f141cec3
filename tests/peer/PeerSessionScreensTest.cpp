// The chat and people screens of a peer session, the control hand-over on the
// drawing screen and the peer button, on the launched program. The program's
// session interface is joined in this process to one other peer (Ann).
#include "shell/ShellTestSupport.h"

#include "LinkedPeer.h"

#include "canvas/DrawableImageView.h"
#include "shell/helpers/DrawPeerHelper.h"
#include "peer/DrawPeerProtocol.h"
#include "peer/MessagesViewController.h"
#include "peer/PeersViewController.h"
#include "peer/SendMessageView.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "settings/UserSettings.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "tools/BaseDrawTool.h"
#include "ui/PopupManager.h"
#include "ui/ToastView.h"
#include "ui/UIToolbarWrapper.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace inkora;
using inkora::test::Linked;
using inkora::test::runFor;

namespace {

QString L(const char* key) { return platform::localized(QString::fromLatin1(key)); }

platform::ActionSheet* openSheet()
{
    for (const auto& c : PopupManager::sharedInstance().containers())
        if (c->actionSheet)
            return c->actionSheet.get();
    return nullptr;
}

QStringList titlesOf(const platform::ActionSheet* sheet)
{
    QStringList out;
    for (int i = 0; sheet && i < sheet->numberOfButtons(); ++i)
        out << sheet->buttonTitleAtIndex(i);
    return out;
}

// Presses the button of the open sheet with this title.
bool choose(const QString& title)
{
    platform::ActionSheet* sheet = openSheet();
    if (!sheet)
        return false;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitleAtIndex(i) == title) {
            sheet->dismissWithClickedButtonIndex(i, false);
            runFor(1.0);
            return true;
        }
    return false;
}

platform::AlertView* alertSaying(const QString& message)
{
    for (auto* a : platform::AlertView::visibleAlerts())
        if (a->message() == message)
            return a;
    return nullptr;
}

} // namespace

TEST(SendMessageView, UpTo2048UnitsEveryEditIsAcceptedThenTheTextIsCutAtAWholeCharacter)
{
    const QString a2046(2046, QLatin1Char('a'));
    const QString pair = QString::fromUcs4(U"\U0001F600"); // two UTF-16 units
    const struct {
        const char* name;
        QString current;
        bool accepted;
        QString cut;
    } rows[] = {
        {"empty", QString(), true, {}},
        {"2048 units", QString(2048, QLatin1Char('a')), true, {}},
        {"2049 units", QString(2049, QLatin1Char('b')), false, QString(2047, QLatin1Char('b'))},
        {"a pair across the cut", a2046 + pair + QStringLiteral("c"), false, a2046},
        {"a pair just inside the cut", a2046.left(2045) + pair + QStringLiteral("cc"), false, a2046.left(2045) + pair},
    };
    for (const auto& r : rows) {
        QString cut;
        EXPECT_EQ(SendMessageView::shouldChangeText(r.current, &cut), r.accepted) << r.name;
        if (!r.accepted) {
            EXPECT_EQ(cut, r.cut) << r.name;
        }
    }

    // The real field: typing into one that holds 2049 characters is refused and
    // leaves the first 2047.
    SendMessageView bar;
    bar.resize(400, 50);
    bar.show();
    QLineEdit* field = bar.messageTextField();
    field->setText(QString(2049, QLatin1Char('x')));
    QTest::keyClicks(field, QStringLiteral("y"));
    EXPECT_EQ(field->text(), QString(2047, QLatin1Char('x')));
    field->setText(QString(2047, QLatin1Char('x')));
    QTest::keyClicks(field, QStringLiteral("yz"));
    EXPECT_EQ(field->text(), QString(2047, QLatin1Char('x')) + QStringLiteral("yz"));
}

namespace {

class PeerSessionTest : public inkora::test::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        inkora::test::useVirtualClock();
        UserSettings::sharedInstance().setShowTutorial(false);
        launch();
        runFor(1.0);
        close();
        transport = std::make_shared<Linked>(QStringLiteral("Hana"));
        ann = std::make_shared<Linked>(QStringLiteral("Ann"));
        // Ann answers a whole drawing, so that the host's upload ends.
        ann->addPeerMessageBlock(std::make_shared<MultiPeerInterface::MessageBlock>(
            [a = ann.get()](MultiPeerInterface&, const MultiPeerPeerPtr& from, std::uint32_t type, std::uint32_t,
                            const char*) {
                if (type == DrawPeerProtocol::kNewDrawing)
                    a->sendType(DrawPeerProtocol::kDrawingReceived, 0, nullptr, MultiPeerPeers{from});
                return false;
            }));
        std::shared_ptr<Linked> t = transport;
        main()->drawHelper()->makePeerTransport = [t] { return t; };
    }
    void TearDown() override
    {
        close();
        // Otherwise the program closes with the session still running.
        if (!closeWithSession && main() && main()->drawHelper())
            main()->drawHelper()->cleanup();
        runFor(1.0);
        ShellTest::TearDown();
        inkora::test::runPending();
    }
    void close()
    {
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        PopupManager::sharedInstance().dismissViewControllers();
        for (auto* a : platform::AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
        runFor(1.0);
    }
    // The program hosts (or joins Ann's) session, which then starts.
    void startSession(bool host)
    {
        transport->link(*ann);
        ann->link(*transport);
        const MultiPeerPeerPtr hostPeer = host ? transport->me : ann->me;
        transport->setRole(host, hostPeer);
        ann->setRole(!host, hostPeer);
        main()->drawHelper()->setupMultiPeer();
        ASSERT_TRUE(helper());
        transport->notifySessionStarted();
        runFor(1.0);
    }
    DrawPeerHelper* helper() const { return main()->drawHelper()->drawPeerHelper(); }
    MessagesViewController* chat() const { return helper() ? helper()->messagesViewController().get() : nullptr; }
    void openChat()
    {
        ASSERT_TRUE(helper() && helper()->peerButton());
        helper()->peerButton()->click();
        runFor(1.0);
        // The chat screen's own stack keeps a people screen opened last time.
        if (auto* nav = helper()->messagesNavigationController().get())
            nav->popToRootViewController(false);
        runFor(0.5);
        ASSERT_TRUE(PopupManager::sharedInstance().isModal(chat()));
        ASSERT_TRUE(chat()->sendMessageView());
    }
    PeersViewController* openPeople()
    {
        openChat();
        chat()->peersTapped();
        runFor(1.0);
        auto* nav = chat()->navigationController();
        return nav ? dynamic_cast<PeersViewController*>(nav->topViewController()) : nullptr;
    }
    QStringList toasts() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList out;
        for (auto* t : main()->view()->findChildren<ToastView*>())
            out << t->text();
        return out;
    }
    platform::Toolbar* toolbar() const { return main()->toolHelper()->toolbar()->toolbar(); }
    bool locked() const
    {
        const auto look = toolbar()->barAppearance();
        bool anyItemEnabled = false;
        const auto& item = main()->navigationItem();
        for (const auto& b : item.leftBarButtonItems() + item.rightBarButtonItems())
            anyItemEnabled = anyItemEnabled || b->isEnabled();
        const bool red = look.barTintColor == QColor::fromRgbF(0.8f, 0.2f, 0.2f, 0.4f)
            && look.backgroundColor == QColor::fromRgbF(0.8f, 0.2f, 0.2f, 0.4f);
        const bool off = !toolbar()->isEnabled() && !anyItemEnabled
            && !main()->drawHelper()->drawableImage()->enableDrawing();
        EXPECT_EQ(red, off) << "the red tint and the locks go together";
        return red && off;
    }

    std::shared_ptr<Linked> transport;
    std::shared_ptr<Linked> ann;
    bool closeWithSession = false;
};

} // namespace

TEST_F(PeerSessionTest, ChatLinesArePlainAndTheBarSendsTrimmedText)
{
    startSession(true);
    openChat();
    MessagesViewController* screen = chat();
    EXPECT_EQ(screen->title(), L("Title_DrawWithPeers"));

    ann->sendMessage(QStringLiteral("hi"));
    Linked nameless{QString()};
    nameless.link(*transport);
    nameless.sendMessage(QStringLiteral("hi"));
    ann->sendType(9, 0, nullptr); // not chat
    // Invalid bytes, markup and control characters, and a line past the length rule.
    const QByteArray hostile("<b>\xff\x01x\x07</b>\n");
    ann->sendMessage(QString()); // nothing: still a line with empty text
    ann->deliver(kMultiPeerChat, std::uint32_t(hostile.size()), hostile.constData(), {}, false);
    const QByteArray longText(3000, 'z');
    ann->deliver(kMultiPeerChat, std::uint32_t(longText.size()), longText.constData(), {}, false);
    runFor(1.0);
    QStringList lines;
    for (const auto& m : screen->messages())
        lines << m.message;
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Ann: hi"));
    EXPECT_TRUE(screen->messages()[0].peer->isEqual(ann->me.get()));
    EXPECT_EQ(lines[1], QStringLiteral("?: hi"));
    EXPECT_EQ(lines[3], QStringLiteral("Ann: <b>") + QChar(0xFFFD) + QStringLiteral("x</b>"));
    EXPECT_EQ(lines[4], QStringLiteral("Ann: ") + QString(2047, QLatin1Char('z')));
    // Shown as text, never as markup.
    TableViewCell* cell = screen->savedTableView()->cellForRowAtIndexPath({0, 3});
    ASSERT_TRUE(cell);
    auto* label = cell->findChild<BaseLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), lines[3]);

    // Sending: trimmed, shown at once as the local peer's line, the field emptied.
    QLineEdit* field = screen->sendMessageView()->messageTextField();
    transport->sent.clear();
    field->setText(QStringLiteral("   "));
    screen->sendMessageView()->messageSendButton()->click();
    EXPECT_TRUE(transport->sent.empty());
    field->setText(QStringLiteral("  hello there \t "));
    screen->sendMessageView()->messageSendButton()->click();
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0].type, std::uint32_t(kMultiPeerChat));
    EXPECT_EQ(transport->sent[0].bytes, QByteArray("hello there"));
    EXPECT_EQ(screen->messages().back().message, QStringLiteral("Hana: hello there"));
    EXPECT_TRUE(field->text().isEmpty());
    // Return sends as well.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("yo"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(transport->sent[1].bytes, QByteArray("yo"));
    runFor(1.0);
    // Ann receives it as "Hana: yo" on her side; the other peer was never linked back.
    nameless.links.clear();
}

TEST_F(PeerSessionTest, TheSessionSheetAndThePeopleScreenFollowControl)
{
    startSession(true);
    ASSERT_TRUE(transport->isInControl());
    EXPECT_FALSE(locked());
    // The host starts in control: one action under Session.
    openChat();
    chat()->sessionTapped();
    runFor(0.5);
    EXPECT_EQ(titlesOf(openSheet()), (QStringList{L("Text_LeaveSession"), L("Cancel")}));
    // Leaving and answering No changes nothing.
    ASSERT_TRUE(choose(L("Text_LeaveSession")));
    platform::AlertView* confirm = alertSaying(L("Text_ConfirmLeaveSession"));
    ASSERT_TRUE(confirm);
    confirm->dismissWithClickedButtonIndex(0, false);
    runFor(1.0);
    ASSERT_TRUE(helper());
    close();

    // The people: the host, then Ann; the host highlighted.
    PeersViewController* people = openPeople();
    ASSERT_TRUE(people);
    TableView* table = people->savedTableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->findChild<BaseLabel*>()->text(), QStringLiteral("Hana"));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->findChild<BaseLabel*>()->text(), QStringLiteral("Ann"));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->backgroundColor(), QColor(Qt::lightGray));

    // Giving Ann control: the guests are told, and this screen locks up.
    table->tapRowAtIndexPath({0, 1});
    runFor(0.5);
    EXPECT_EQ(titlesOf(openSheet()), (QStringList{L("Title_AssignControl"), L("Title_Ban"), L("Cancel")}));
    const QStringList before = toasts();
    ASSERT_TRUE(choose(L("Title_AssignControl")));
    EXPECT_EQ(transport->count(kMultiPeerPeerInControl), 1);
    EXPECT_TRUE(transport->peerInControl()->isEqual(ann->me.get()));
    EXPECT_TRUE(locked());
    EXPECT_FALSE(PopupManager::sharedInstance().isModalVisible());
    EXPECT_FALSE(PopupManager::sharedInstance().isPopupVisible());
    EXPECT_EQ(toasts(), before + QStringList{L("Text_YouLostControl")});
    // The toast stays five seconds.
    runFor(3.5);
    EXPECT_TRUE(toasts().contains(L("Text_YouLostControl")));
    runFor(2.5);
    EXPECT_FALSE(toasts().contains(L("Text_YouLostControl")));
    // The same state again shows nothing.
    helper()->handlePeerInControl(false, false);
    runFor(0.5);
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_TRUE(locked());

    // Not in control: two actions under Session.
    openChat();
    chat()->sessionTapped();
    runFor(0.5);
    EXPECT_EQ(titlesOf(openSheet()), (QStringList{L("Text_AskForControl"), L("Text_LeaveSession"), L("Cancel")}));
    // The host asking takes control back at once.
    ASSERT_TRUE(choose(L("Text_AskForControl")));
    EXPECT_TRUE(transport->isInControl());
    EXPECT_FALSE(locked());
    EXPECT_EQ(toolbar()->barAppearance().barTintColor, platform::Toolbar::appearance().barTintColor);
    EXPECT_TRUE(toasts().contains(L("Text_YouHaveControl")));
    close();

    // Ann asks; the host grants.
    transport->notifyPeerWantsControl(ann->me);
    runFor(1.0);
    platform::AlertView* ask = alertSaying(L("Text_XWantsControl").replace(QStringLiteral("%@"), QStringLiteral("Ann")));
    ASSERT_TRUE(ask);
    ask->dismissWithClickedButtonIndex(1, false);
    runFor(1.0);
    EXPECT_TRUE(transport->peerInControl()->isEqual(ann->me.get()));
    EXPECT_TRUE(locked());

    // The host's own row: give control to itself, or cancel.
    people = openPeople();
    ASSERT_TRUE(people);
    table = people->savedTableView();
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->backgroundColor(), QColor(Qt::lightGray));
    table->tapRowAtIndexPath({0, 0});
    runFor(0.5);
    EXPECT_EQ(titlesOf(openSheet()), (QStringList{L("Title_AssignControl"), L("Cancel")}));
    ASSERT_TRUE(choose(L("Title_AssignControl")));
    EXPECT_TRUE(transport->isInControl());
    // The screen stays open when control comes back, and follows the change.
    table = people->savedTableView();
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->backgroundColor(), QColor(Qt::lightGray));

    // Removing Ann asks first; No keeps her, Yes removes her and the rows follow.
    const QString banQuestion = L("Title_Ban") + QStringLiteral("\nAnn");
    table->tapRowAtIndexPath({0, 1});
    runFor(0.5);
    ASSERT_TRUE(choose(L("Title_Ban")));
    ASSERT_TRUE(alertSaying(banQuestion));
    alertSaying(banQuestion)->dismissWithClickedButtonIndex(0, false);
    runFor(1.0);
    EXPECT_EQ(transport->connectedPeerCount(), 1);
    table->tapRowAtIndexPath({0, 1});
    runFor(0.5);
    ASSERT_TRUE(choose(L("Title_Ban")));
    ASSERT_TRUE(alertSaying(banQuestion));
    alertSaying(banQuestion)->dismissWithClickedButtonIndex(1, false);
    runFor(1.0);
    EXPECT_EQ(transport->connectedPeerCount(), 0);
    EXPECT_EQ(people->savedTableView()->numberOfRowsInSection(0), 1);

    // A request of a peer that has left meanwhile grants nothing.
    transport->notifyPeerWantsControl(ann->me);
    runFor(1.0);
    ask = alertSaying(L("Text_XWantsControl").replace(QStringLiteral("%@"), QStringLiteral("Ann")));
    ASSERT_TRUE(ask);
    ask->dismissWithClickedButtonIndex(1, false);
    runFor(1.0);
    EXPECT_TRUE(transport->isInControl());
}

TEST_F(PeerSessionTest, AGuestSeesAReadOnlyListAndIgnoresRequests)
{
    startSession(false);
    EXPECT_FALSE(transport->isInControl());
    EXPECT_TRUE(locked());
    // Starting without control is no change of control: no toast.
    EXPECT_TRUE(toasts().isEmpty());
    // The host's drawing arrives as a new canvas, which is locked as well.
    DrawableImageView* before = main()->drawHelper()->drawableImage();
    const QByteArray drawing = DrawPeerHelper::newDrawingPayload(*main()->drawHelper()->info());
    ann->sendStreamWithType(DrawPeerProtocol::kNewDrawing, std::uint32_t(drawing.size()), drawing.constData());
    runFor(2.0);
    EXPECT_NE(main()->drawHelper()->drawableImage(), before);
    EXPECT_TRUE(locked());
    PeersViewController* people = openPeople();
    ASSERT_TRUE(people);
    TableView* table = people->savedTableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(table->cellForRowAtIndexPath({0, row})->accessoryType(), TableViewCellAccessoryType::None);
        table->tapRowAtIndexPath({0, row});
        runFor(0.5);
        EXPECT_FALSE(openSheet());
    }
    transport->notifyPeerWantsControl(ann->me);
    runFor(1.0);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    // Ann leaving reloads the rows.
    transport->removePeer(ann->me);
    runFor(1.0);
    EXPECT_EQ(people->savedTableView()->numberOfRowsInSection(0), 1);
    closeWithSession = true;
}

TEST_F(PeerSessionTest, ThePeerButtonOpensTheChatBouncesOnChatAndGoesWithTheSession)
{
    startSession(true);
    QPushButton* button = helper()->peerButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->geometry(), QRect(10, 10, 64, 64));
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    ASSERT_TRUE(opacity);
    EXPECT_NEAR(opacity->opacity(), 0.85, 1e-6);
    // Every tool reports to the helper.
    for (const auto& tool : main()->drawHelper()->drawableImage()->allDrawTools())
        if (tool) {
            EXPECT_TRUE(tool->drawDelegate());
        }

    // Closing the chat screen twice in a row works both times.
    for (int i = 0; i < 2; ++i) {
        openChat();
        chat()->doneTapped();
        runFor(1.0);
        EXPECT_FALSE(PopupManager::sharedInstance().isModalVisible()) << i;
    }

    // A chat text makes the button hop three times within 32/30 s and reaches the chat.
    {
        platform::Animation::setImmediate(false);
        ann->sendMessage(QStringLiteral("hi"));
        runFor(0.05);
        runFor(0.2);
        EXPECT_LT(button->y(), 10 - 40);
        runFor(1.0);
        EXPECT_EQ(button->y(), 10);
        platform::Animation::setImmediate(true);
    }
    EXPECT_EQ(chat()->messages().back().message, QStringLiteral("Ann: hi"));

    // The session's end: the button goes, the screen is unlocked, and it says so.
    helper()->handlePeerInControl(false, false);
    ASSERT_TRUE(locked());
    QPointer<QPushButton> gone(button);
    transport->notifySessionEnded();
    runFor(1.0);
    inkora::test::runPending();
    EXPECT_FALSE(main()->drawHelper()->drawPeerHelper());
    EXPECT_FALSE(gone);
    EXPECT_FALSE(locked());
    EXPECT_TRUE(alertSaying(L("Text_SessionEnded")));
    EXPECT_EQ(transport->peerMessageBlockCount(), 0u);
}
