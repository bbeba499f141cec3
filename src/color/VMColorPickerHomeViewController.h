#pragma once
// The full picker's home screen: the current colour, an optional opacity
// slider, add-to-favourites with a flying swatch, one page of standard colours,
// a toolbar to the other screens, Cancel and Done. Only this screen hands a
// result to the caller; a release without Done or Cancel counts as Done.
#include "color/VMColorPickerColorView.h"
#include "color/VMColorPickerGridView.h"
#include "color/VMColorPickerViewController.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/BarButtonItem.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>

class QLabel;
class QSlider;

namespace inkora {

// A button that shows a picture stretched over it (darker while pressed), or
// hosts a view behind everything.
class VMColorPickerImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit VMColorPickerImageButton(QWidget* parent = nullptr);
    const QImage& image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; update(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_image;
};

class VMColorPickerHomeView : public QWidget {
    Q_OBJECT
public:
    explicit VMColorPickerHomeView(QWidget* parent = nullptr);

    const VMColorPickerColor::Ptr& color() const { return m_color; }
    void setColor(const VMColorPickerColor::Ptr& color);
    bool showAlphaSlider() const { return m_showAlphaSlider; }
    void setShowAlphaSlider(bool on);
    QImage addToFavoritesImage() const { return m_addToFavoritesButton->image(); }
    void setAddToFavoritesImage(const QImage& image) { m_addToFavoritesButton->setImage(image); }
    QWidget* favoritesView() const { return m_favoritesView; }
    void setFavoritesView(QWidget* view) { m_favoritesView = view; }

    VMColorPickerGridView* standardColors() const { return m_standardColors; }
    QLabel* alphaLabel() const { return m_alphaLabel; }
    QLabel* currentColorLabel() const { return m_currentColorLabel; }
    QSlider* alphaSlider() const { return m_alphaSlider; }
    VMColorPickerColorView* currentColorView() const { return m_currentColorView; }
    VMColorPickerImageButton* addToFavoritesButton() const { return m_addToFavoritesButton; }
    QWidget* topDivider() const { return m_topDivider; }
    VMColorPickerColorView* animateView() const { return m_animateView; }

    void addToFavoritesButtonTapped();
    void alphaSliderValueChanged(double value);
    void animateAddToFavorites();
    void doLayout();
    void createStandardColors();
    // The standard colours for n items per page.
    static std::vector<VMColorPickerColor::Ptr> standardColorsFor(int itemsPerPage);
    // The margin: 10 on a tablet, 4 otherwise.
    static double margin();

protected:
    void resizeEvent(QResizeEvent*) override { doLayout(); }

private:
    void animationDidStop();

    VMColorPickerColor::Ptr m_color;
    VMColorPickerGridView* m_standardColors = nullptr;
    QPointer<QWidget> m_favoritesView;
    bool m_showAlphaSlider = true;
    QLabel* m_alphaLabel = nullptr;
    QLabel* m_currentColorLabel = nullptr;
    QSlider* m_alphaSlider = nullptr;
    VMColorPickerColorView* m_currentColorView = nullptr;
    VMColorPickerImageButton* m_addToFavoritesButton = nullptr;
    QWidget* m_topDivider = nullptr;
    QPointer<VMColorPickerColorView> m_animateView;
    platform::Animation::Handle m_pathAnimation;
    platform::Animation::Handle m_shrinkAnimation;
};

class VMColorPickerHomeViewController : public VMColorPickerBaseViewController {
    Q_OBJECT
public:
    using ImportBlock = std::function<void(platform::NavigationController*, VMColorPickerHomeViewController*, const QString& title)>;
    using DismissBlock = std::function<void(bool cancelled)>;

    VMColorPickerHomeViewController();
    ~VMColorPickerHomeViewController() override;

    ImportBlock importBlock;
    DismissBlock dismissBlock;
    bool callDoneTappedInDealloc = true;
    bool showAlphaSlider() const { return m_homeView && m_homeView->showAlphaSlider(); }
    void setShowAlphaSlider(bool on)
    {
        if (m_homeView)
            m_homeView->setShowAlphaSlider(on);
    }
    QImage addToFavoritesImage() const { return m_addToFavoritesImage; }
    void setAddToFavoritesImage(const QImage& image);
    QImage favoritesImage, hueImage, wheelImage, importImage;
    bool cancel() const { return m_cancel; }

    VMColorPickerHomeView* homeView() const { return m_homeView; }
    const platform::BarButtonItem::Ptr& favoritesButton() const { return m_favoritesButton; }
    VMColorPickerColorView* recentColorView() const { return m_recentColorView; }
    const platform::BarButtonItem::Ptr& cancelButton() const { return m_cancelButton; }
    const platform::BarButtonItem::Ptr& doneButton() const { return m_doneButton; }
    // The toolbar's buttons, by the names favorites, recent, hue, wheel, import.
    QAbstractButton* toolbarButton(const QString& name) const;

    VMColorPickerColor::Ptr color() const override { return m_homeView ? m_homeView->color() : nullptr; }
    void setColor(const VMColorPickerColor::Ptr& color) override
    {
        if (m_homeView)
            m_homeView->setColor(color);
    }

    void favoritesTapped();
    void recentTapped();
    void hueTapped();
    void wheelTapped();
    void importTapped();
    void pushViewController(const std::shared_ptr<VMColorPickerBaseViewController>& vc);
    // A picked picture becomes the current colour; nullptr is ignored.
    void finishImport(const platform::ConstImagePtr& image);
    platform::ImagePtr image() const;
    void cancelTapped();
    void doneTapped();
    void callDismissBlock(bool cancelled);
    // The busy indicator while Done works (nullptr when none is up).
    QWidget* activityIndicator() const { return m_indicator; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willRelease() override;

private:
    void buildToolbar();

    QPointer<VMColorPickerHomeView> m_homeView;
    QImage m_addToFavoritesImage;
    bool m_cancel = false;
    platform::BarButtonItem::Ptr m_favoritesButton;
    QPointer<VMColorPickerColorView> m_recentColorView;
    platform::BarButtonItem::Ptr m_cancelButton;
    platform::BarButtonItem::Ptr m_doneButton;
    QList<QPointer<QAbstractButton>> m_toolbarButtons;
    QPointer<QWidget> m_indicator;
};

} // namespace inkora
