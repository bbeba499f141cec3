#pragma once
// The tool panel's thirteen settings panes, named as the panel uses them.
//
// Stand-in until the settings screens land: the classes below are small panes that
// keep the values the panel and its receiver read and write, with a caption and
// sliders for their numbers. When the real settings screens are in, this file
// becomes the list of their headers and these aliases:
//
//   #include "tools/BrushSettingsViewController.h"   (pen, flood fill, spray, chalk, calligraphy)
//   #include "tools/SoftSettingsViewController.h"    (soft brush, eraser, clone stamp, blur, smudge, recolour)
//   #include "tools/ColorPickerSettingsViewController.h"
//   #include "tools/ScissorsSettingsViewController.h"
//   namespace inkora::panes { using BrushSettingsViewController = inkora::BrushSettingsViewController; … }
#include "color/SelectedColor.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Color.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "text/BaseLabel.h"
#include "tools/CustomSlider.h"
#include "ui/BaseViewController.h"

#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace inkora::panes_standin {

// A pane: a caption, then one slider row per number it edits.
class StandInPane : public BaseViewController {
public:
    explicit StandInPane(QString caption) : m_caption(std::move(caption)) {}

    // The sliders, top to bottom, by their caption key.
    CustomSlider* sliderNamed(const QString& key) const
    {
        for (const Row& r : m_rows)
            if (r.key == key)
                return r.slider;
        return nullptr;
    }

protected:
    struct Row {
        QString key;
        float min, max;
        std::function<double()> get;
        std::function<void(double)> set;
        QPointer<CustomSlider> slider;
    };
    void addRow(const QString& key, float min, float max, std::function<double()> get, std::function<void(double)> set)
    {
        m_rows.push_back(Row{key, min, max, std::move(get), std::move(set), nullptr});
    }
    void firstWillAppear() override
    {
        BaseViewController::firstWillAppear();
        QWidget* v = view();
        v->setAutoFillBackground(true);
        QPalette pal = v->palette();
        pal.setBrush(QPalette::Window, QBrush(QColor(250, 250, 250)));
        v->setPalette(pal);
        m_title = new BaseLabel(v);
        m_title->setText(platform::localized(m_caption));
        m_title->setFont(GetThemeFontOfSize(18));
        m_title->setTextColor(platform::Color::darkGrayColor());
        m_title->show();
        for (Row& r : m_rows) {
            auto* slider = new CustomSlider(QRectF(), true, v);
            slider->setText(platform::localized(r.key));
            slider->setMinimumValue(r.min);
            slider->setMaximumValue(r.max);
            slider->setValue(float(r.get()));
            auto set = r.set;
            QObject::connect(slider, &CustomSlider::valueChanged, slider, [set](float value) { set(double(value)); });
            slider->show();
            r.slider = slider;
        }
        layout();
    }
    void viewDidLayoutSubviews() override
    {
        BaseViewController::viewDidLayoutSubviews();
        layout();
    }

private:
    void layout()
    {
        QWidget* v = viewIfLoaded();
        if (!v || !m_title)
            return;
        const double w = v->width();
        m_title->setFrame(QRectF(20, 16, std::max(0.0, w - 40), 32));
        double y = 64;
        for (Row& r : m_rows) {
            if (r.slider)
                r.slider->setFrame(QRectF(20, y, std::max(0.0, w - 40), 44));
            y += 56;
        }
    }

    QString m_caption;
    std::vector<Row> m_rows;
    QPointer<BaseLabel> m_title;
};

// Pen, flood fill, spray, chalk and calligraphy pen.
class BrushSettingsViewController : public StandInPane {
public:
    explicit BrushSettingsViewController(QString caption = QStringLiteral("Brush")) : StandInPane(std::move(caption))
    {
        addRow(QStringLiteral("Size"), 1, 100, [this] { return m_brushWidth; }, [this](double v) { m_brushWidth = v; });
        addRow(QStringLiteral("Opacity"), 0.01f, 1, [this] { return m_brushOpacity; },
               [this](double v) { m_brushOpacity = v; });
    }
    const SelectedColor& selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const SelectedColor& c) { m_selectedColor = c; }
    const platform::Color& brushColor() const { return m_brushColor; }
    void setBrushColor(const platform::Color& c) { m_brushColor = c; }
    double brushWidth() const { return m_brushWidth; }
    void setBrushWidth(double v) { m_brushWidth = v; }
    double brushOpacity() const { return m_brushOpacity; }
    void setBrushOpacity(double v) { m_brushOpacity = v; }
    const SelectedColor& selectedTintColor() const { return m_selectedTintColor; }
    void setSelectedTintColor(const SelectedColor& c) { m_selectedTintColor = c; }
    const std::optional<platform::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(const std::optional<platform::Color>& c) { m_tintColor = c; }
    bool showGlow() const { return m_showGlow; }
    void setShowGlow(bool on) { m_showGlow = on; }
    bool showTint() const { return m_showTint; }
    void setShowTint(bool on) { m_showTint = on; }

    virtual void updateFromSettings(const UserSettings& s)
    {
        m_selectedColor = s.brushColor();
        m_brushWidth = s.brushWidth();
        m_brushOpacity = s.brushOpacity();
    }
    virtual void updateSettings(UserSettings& s) const
    {
        s.setBrushColor(m_selectedColor);
        s.setBrushWidth(float(m_brushWidth));
        s.setBrushOpacity(float(m_brushOpacity));
    }

protected:
    SelectedColor m_selectedColor;
    platform::Color m_brushColor = platform::Color::blackColor();
    double m_brushWidth = 10;
    double m_brushOpacity = 1;
    SelectedColor m_selectedTintColor;
    std::optional<platform::Color> m_tintColor;
    bool m_showGlow = false;
    bool m_showTint = false;
};

class FloodFillSettingsViewController : public BrushSettingsViewController {
public:
    FloodFillSettingsViewController() : BrushSettingsViewController(QStringLiteral("Fill")) {}
    void updateFromSettings(const UserSettings& s) override
    {
        m_selectedColor = s.fillColor();
        m_brushWidth = s.fillTolerance();
        m_brushOpacity = s.fillOpacity();
    }
    void updateSettings(UserSettings& s) const override
    {
        s.setFillColor(m_selectedColor);
        s.setFillTolerance(float(m_brushWidth));
        s.setFillOpacity(float(m_brushOpacity));
    }
};

class SpraySettingsViewController : public BrushSettingsViewController {
public:
    explicit SpraySettingsViewController(QString caption = QStringLiteral("Spray"))
        : BrushSettingsViewController(std::move(caption))
    {
    }
};

class ChalkSettingsViewController : public SpraySettingsViewController {
public:
    ChalkSettingsViewController() : SpraySettingsViewController(QStringLiteral("Chalk")) {}
};

class CalligraphyPenSettingsViewController : public BrushSettingsViewController {
public:
    CalligraphyPenSettingsViewController() : BrushSettingsViewController(QStringLiteral("Calligraphy")) {}
    void updateFromSettings(const UserSettings& s) override
    {
        m_selectedColor = s.calligraphyColor();
        m_brushOpacity = s.calligraphyOpacity();
    }
    void updateSettings(UserSettings& s) const override
    {
        s.setCalligraphyColor(m_selectedColor);
        s.setCalligraphyOpacity(float(m_brushOpacity));
    }
};

// Soft brush, eraser, clone stamp, blur, smudge and recolour.
class SoftSettingsViewController : public StandInPane {
public:
    explicit SoftSettingsViewController(QString caption = QStringLiteral("Soft"), QString softnessKey = QStringLiteral("Softness"),
                                        float maxSoftness = 1)
        : StandInPane(std::move(caption))
    {
        addRow(QStringLiteral("Size"), 1, 100, [this] { return m_brushWidth; }, [this](double v) { m_brushWidth = v; });
        addRow(softnessKey, 0, maxSoftness, [this] { return m_brushSoftness; },
               [this](double v) { m_brushSoftness = v; });
        addRow(QStringLiteral("Opacity"), 0, 1, [this] { return m_brushOpacity; },
               [this](double v) { m_brushOpacity = v; });
    }
    const SelectedColor& selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const SelectedColor& c) { m_selectedColor = c; }
    const platform::Color& brushColor() const { return m_brushColor; }
    void setBrushColor(const platform::Color& c) { m_brushColor = c; }
    double brushWidth() const { return m_brushWidth; }
    void setBrushWidth(double v) { m_brushWidth = v; }
    double brushSoftness() const { return m_brushSoftness; }
    void setBrushSoftness(double v) { m_brushSoftness = v; }
    double brushOpacity() const { return m_brushOpacity; }
    void setBrushOpacity(double v) { m_brushOpacity = v; }

protected:
    SelectedColor m_selectedColor;
    platform::Color m_brushColor = platform::Color::blackColor();
    double m_brushWidth = 10;
    double m_brushSoftness = 0.5;
    double m_brushOpacity = 1;
};

class EraserSettingsViewController : public SoftSettingsViewController {
public:
    EraserSettingsViewController() : SoftSettingsViewController(QStringLiteral("Eraser")) {}
    void updateFromSettings(const UserSettings& s)
    {
        m_brushWidth = s.eraserWidth();
        m_brushSoftness = s.eraserSoftness();
        m_brushOpacity = s.eraserOpacity();
    }
    void updateSettings(UserSettings& s) const
    {
        s.setEraserWidth(float(m_brushWidth));
        s.setEraserSoftness(float(m_brushSoftness));
        s.setEraserOpacity(float(m_brushOpacity));
    }
};

class CloneStampSettingsViewController : public SoftSettingsViewController {
public:
    CloneStampSettingsViewController() : SoftSettingsViewController(QStringLiteral("Clone")) {}
    int cloneStampMode() const { return m_cloneStampMode; }
    void setCloneStampMode(int mode) { m_cloneStampMode = mode; }

private:
    int m_cloneStampMode = 0;
};

class BlurSettingsViewController : public SoftSettingsViewController {
public:
    BlurSettingsViewController() : SoftSettingsViewController(QStringLiteral("Blur"), QStringLiteral("Intensity"), 50) {}
};

class SmudgeSettingsViewController : public SoftSettingsViewController {
public:
    SmudgeSettingsViewController() : SoftSettingsViewController(QStringLiteral("Smudge")) {}
};

class RecolorSettingsViewController : public SoftSettingsViewController {
public:
    RecolorSettingsViewController() : SoftSettingsViewController(QStringLiteral("Recolor"), QStringLiteral("Tolerance")) {}
};

// The help pages of the eye dropper and the scissors.
class ColorPickerSettingsViewController : public StandInPane {
public:
    ColorPickerSettingsViewController() : StandInPane(QStringLiteral("Text_EyeDropperHelp")) {}
};

class ScissorsSettingsViewController : public StandInPane {
public:
    ScissorsSettingsViewController() : StandInPane(QStringLiteral("Text_ScissorsHelp")) {}
};

} // namespace inkora::panes_standin

namespace inkora::panes {
using BrushSettingsViewController = panes_standin::BrushSettingsViewController;
using FloodFillSettingsViewController = panes_standin::FloodFillSettingsViewController;
using SpraySettingsViewController = panes_standin::SpraySettingsViewController;
using ChalkSettingsViewController = panes_standin::ChalkSettingsViewController;
using CalligraphyPenSettingsViewController = panes_standin::CalligraphyPenSettingsViewController;
using SoftSettingsViewController = panes_standin::SoftSettingsViewController;
using EraserSettingsViewController = panes_standin::EraserSettingsViewController;
using CloneStampSettingsViewController = panes_standin::CloneStampSettingsViewController;
using BlurSettingsViewController = panes_standin::BlurSettingsViewController;
using SmudgeSettingsViewController = panes_standin::SmudgeSettingsViewController;
using RecolorSettingsViewController = panes_standin::RecolorSettingsViewController;
using ColorPickerSettingsViewController = panes_standin::ColorPickerSettingsViewController;
using ScissorsSettingsViewController = panes_standin::ScissorsSettingsViewController;
} // namespace inkora::panes
