#pragma once
// The hue screen: twelve pages of generated shades, one per 30 degrees of hue
// (columns step the saturation, rows the brightness), with a hue bar that
// follows the scroll and jumps to the page under the finger.
#include "color/VMColorPickerGridView.h"
#include "color/VMColorPickerViewController.h"

#include <QLabel>
#include <QPointer>

namespace inkora {

class VMColorPickerHueView : public QWidget {
    Q_OBJECT
public:
    explicit VMColorPickerHueView(QWidget* parent = nullptr);

    VMColorPickerGridView* hueGrid() const { return m_hueGrid; }
    QLabel* hueBar() const { return m_hueBar; }
    QLabel* hueIndicator() const { return m_hueIndicator; }
    const std::vector<VMColorPickerColor::Ptr>& hueColors() const { return m_hueColors; }
    int lastPage() const { return m_lastPage; }

    void handleFrameChange();
    void createDataSource();
    void updatePage();
    void scrollFromColorBarPoint(const QPointF& pointInBar);
    // The colours of the twelve pages for a grid of rows × columns.
    static std::vector<VMColorPickerColor::Ptr> hueColorsFor(int rows, int columns, int itemsPerPage);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QPointer<VMColorPickerGridView> m_hueGrid;
    QLabel* m_hueBar = nullptr;
    QLabel* m_hueIndicator = nullptr;
    std::vector<VMColorPickerColor::Ptr> m_hueColors;
    int m_lastPage = 0;
};

class VMColorPickerHueViewController : public VMColorPickerBaseViewController {
    Q_OBJECT
public:
    VMColorPickerHueView* hueView() const { return m_hueView; }

protected:
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    QPointer<VMColorPickerHueView> m_hueView;
};

} // namespace inkora
