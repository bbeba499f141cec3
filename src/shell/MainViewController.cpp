/*
 * Creates the feature helpers in a fixed order, passes canvas touches to the draw helper and
 * starts the session when the screen first appears. Each helper receives this controller and
 * reaches the others through its getters, so creation order decides what a helper's constructor
 * may use.
 */
#include "shell/MainViewController.h"

#include "ui/RootViewController.h"
#include "shell/helpers/BlenderHelper.h"
#include "shell/helpers/CollageHelper.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/EffectHelper.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "shell/helpers/InsertHelper.h"
#include "shell/helpers/ShapeHelper.h"
#include "shell/helpers/ShareHelper.h"
#include "shell/helpers/StampHelper.h"
#include "shell/helpers/StateHelper.h"
#include "shell/helpers/TextHelper.h"
#include "shell/helpers/ToolHelper.h"

#include <QPalette>
#include <QWidget>

namespace inkora {

namespace {
// Shared by all controllers and read during construction, so it has to be set before the
// controller it should watch is made.
std::function<void(MainViewController&, QObject&)> g_helperCreated;
}

void MainViewController::setHelperCreatedHook(std::function<void(MainViewController&, QObject&)> hook)
{
    g_helperCreated = std::move(hook);
}

template <class T>
std::unique_ptr<T> MainViewController::make()
{
    auto helper = std::make_unique<T>(this);
    // The hook runs before the constructor stores the result, so the getter for this helper still
    // returns null inside it.
    if (g_helperCreated)
        g_helperCreated(*this, *helper);
    return helper;
}

MainViewController::MainViewController(RootViewController* root) : m_root(root)
{
    // Strictly in this order: a helper may reach the ones made before it.
    m_stateHelper = make<StateHelper>();
    m_drawHelper = make<DrawHelper>();
    m_toolHelper = make<ToolHelper>();
    m_shareHelper = make<ShareHelper>();
    m_textHelper = make<TextHelper>();
    m_collageHelper = make<CollageHelper>();
    m_stampHelper = make<StampHelper>();
    m_shapeHelper = make<ShapeHelper>();
    m_effectHelper = make<EffectHelper>();
    m_insertHelper = make<InsertHelper>();
    m_imageHelper = make<ImagePickerHelper>();
    m_blenderHelper = make<BlenderHelper>();
}

// The other helpers are destroyed after this body, in reverse order of declaration, and
// drawHelper() already returns null for them.
MainViewController::~MainViewController()
{
    // The canvas helper's view lives in the scroll view: let it go first.
    m_drawHelper.reset();
}

RootViewController* MainViewController::rootViewController() const
{
    return m_root.data();
}

void MainViewController::tapped(const TapInfo& tap)
{
    m_drawHelper->tapped(tap);
}

void MainViewController::longTapState(const TapInfo& where, GestureState state)
{
    m_drawHelper->longTap(where, state);
}

void MainViewController::firstWillAppear()
{
    ScrollViewController::firstWillAppear();
    QWidget* v = view();
    // Without this a child widget does not paint its palette's window colour, and the white set
    // below would not show.
    v->setAutoFillBackground(true);
    QPalette p = v->palette();
    p.setColor(QPalette::Window, Qt::white);
    v->setPalette(p);
    // Comes last, so the session starts on a view that the base class and the lines above have
    // already set up.
    m_stateHelper->start();
}

} // namespace inkora
