/*
 * Fills a paged grid with the drawing screen's commands and reports which one was picked. The
 * command list is one function-local static shared by all instances, and the grid's delegate calls
 * read it by index, so it must not change while a grid is showing. Opening the screen builds the
 * title bar first and then connects the grid. A tapped cell travels as its tag through picked to
 * doneTapped, while the contact and social buttons go out through PopupManager and the static
 * openers of SettingsViewController.
 */
#include "shell/ToolboxViewController.h"

#ifndef INKORA_EXTENSION

#include "peer/MultiPeerHelper.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/BarButtonItem.h"
#include "base/Analytics.h"
#include "settings/AppConstants.h"
#include "shell/SettingsViewController.h"
#include "settings/Theme.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/TransparentViews.h"
#include "ui/ViewControllerExtensions.h"

#include <QPointer>

namespace inkora {

namespace {

enum : qint64 {
    kImageTwitter = 85,
    kImageFacebook = 77,
    kImageInstagram = 94,
};

// The static is filled on the first call, so both conditions are read once at that moment. The
// reference is mutable so that rebuildMenuForTesting can assign a new list over the old one.
QList<ToolInfo>& classMenu()
{
    static QList<ToolInfo> list = ToolboxViewController::buildMenu(AppConstants::appAllowTutorial(),
                                                                   MultiPeerHelper::isAvailable());
    return list;
}

} // namespace

// The flag is only a starting value: setHasPhotoNetworkButton can still change it, but only before
// firstWillAppear, which reads it once to build the bar.
ToolboxViewController::ToolboxViewController() : m_photoNetwork(!AppConstants::appInstagramAppPage().isEmpty()) {}

ToolboxViewController::~ToolboxViewController() = default;

// The order of the appends is the order in the grid, while the command number is independent of
// the position. Without tutorials and peers, Frames sits at index 0 and still reports 1, and Crop
// sits at index 6 and reports 8.
QList<ToolInfo> ToolboxViewController::buildMenu(bool allowTutorial, bool peersAvailable)
{
    QList<ToolInfo> list;
    if (allowTutorial)
        list.append(ToolInfo::toolWithCaption(QStringLiteral("Tutorials"), 59, Tutorials));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Frames"), 18, Frames));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Text"), 19, Text));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Title_Stamps"), 20, Stamps));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Filters"), 21, Filters));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Shapes"), 22, Shapes));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Blender"), 110, Blender));
    if (peersAvailable)
        list.append(ToolInfo::toolWithCaption(QStringLiteral("Title_DrawWithPeers"), 69, DrawWithPeers));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Crop"), 74, Crop));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Resize"), 111, Resize));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Table"), 61, Table));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Legend"), 52, Legend));
    list.append(ToolInfo::toolWithCaption(QStringLiteral("Stylus"), 1, Stylus));
    return list;
}

const QList<ToolInfo>& ToolboxViewController::menu()
{
    return classMenu();
}

void ToolboxViewController::rebuildMenuForTesting(std::optional<bool> allowTutorial, std::optional<bool> peers)
{
    classMenu() = buildMenu(allowTutorial.value_or(AppConstants::appAllowTutorial()),
                            peers.value_or(MultiPeerHelper::isAvailable()));
}

void ToolboxViewController::firstWillAppear()
{
    GridViewController::firstWillAppear();
    ViewControllerExtensions::addCancelButton(*this);

    // The handlers below capture this guarded pointer, which turns null when the screen is
    // destroyed, so a late tap does nothing.
    QPointer<ToolboxViewController> self(this);
    auto contact = platform::BarButtonItem::withTitle(platform::localized(QStringLiteral("Label_ContactUs")),
                                                      platform::BarButtonItem::Style::Plain,
                                                      [self](platform::BarButtonItem&) {
                                                          if (self)
                                                              self->supportTapped();
                                                      });
    navigationItem().setRightBarButtonItem(contact);

    auto button = [self](qint64 image, void (ToolboxViewController::*action)()) {
        return Helpers::barItemWithImage(
            GetThemeImage(image),
            [self, action](platform::BarButtonItem&) {
                if (self)
                    (self.data()->*action)();
            },
            36);
    };
    auto* bar = new TransparentUIToolbar;
    m_titleBar = bar;
    platform::BarButtonItems items{Helpers::flexSpace(),
                                   button(kImageTwitter, &ToolboxViewController::twitterTapped),
                                   Helpers::flexSpace(),
                                   button(kImageFacebook, &ToolboxViewController::facebookTapped),
                                   Helpers::flexSpace()};
    // Without the photo network a spacer of zero width takes the button's place, so the bar has
    // seven items in both cases.
    if (m_photoNetwork)
        items.append(button(kImageInstagram, &ToolboxViewController::instagramTapped));
    else
        items.append(Helpers::fixedSpaceWithWidth(0));
    items.append(Helpers::flexSpace());
    bar->setItems(items);
    bar->setFixedSize(124, 44); // between Cancel and "Contact Us" in a 320-point popover
    navigationItem().setTitleView(bar);

    gridView()->setDelegate(this);
    gridView()->setSelectedBlock([self](PagingGridViewContentView* cell) {
        if (self && cell)
            self->picked(cell->tag());
    });
}

void ToolboxViewController::picked(int tag)
{
    // The number is stored before doneTapped because the receiver of the dismissal reads
    // selectedToolType. 0 is both the starting value and Tutorials, so the number alone does not
    // tell a pick from none.
    m_selectedToolType = tag;
    doneTapped();
}

int ToolboxViewController::numberOfViewsForPagingGridView(PagingGridView&)
{
    return int(menu().size());
}

PagingGridViewContentView* ToolboxViewController::contentViewForPagingGridView(PagingGridView&, int index)
{
    // An index outside the menu yields no cell instead of a read past the end of the list.
    if (index < 0 || index >= menu().size())
        return nullptr;
    const ToolInfo& info = menu()[index];
    // The menu holds caption keys, which are translated here for each cell. The command number
    // goes along as the tag that picked later receives.
    return contentViewForImage(GetThemeImage(info.image), platform::localized(info.caption),
                               ViewContentMode::ScaleAspectFit, info.toolType);
}

void ToolboxViewController::supportTapped()
{
    PopupManager::showSupportViewController();
}

void ToolboxViewController::twitterTapped()
{
    // The toolbox has its own event name, logged before the opener runs and so whether or not a
    // page opens.
    Analytics::trackPageViewWithName(QStringLiteral("FollowUsOnTwitterToolbox"));
    SettingsViewController::followTwitter();
}

void ToolboxViewController::facebookTapped()
{
    Analytics::trackPageViewWithName(QStringLiteral("LikeUsOnFacebookToolbox"));
    SettingsViewController::openFacebookPage();
}

void ToolboxViewController::instagramTapped()
{
    Analytics::trackPageViewWithName(QStringLiteral("FollowUsOnInstagramToolbox"));
    SettingsViewController::openInstagramPage();
}

} // namespace inkora

#endif // INKORA_EXTENSION
