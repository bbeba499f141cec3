#pragma once
// A colour as UIKit models it: a colour-space model (monochrome, RGB or pattern),
// double components in 0 … 1 and, for a pattern colour, the image it tiles.
// Equality compares the model and the components (a monochrome white is not equal to
// the RGB colour 1, 1, 1), as UIKit does. QColor appears only at the edge, to paint.
#include <QColor>
#include <QString>

#include <memory>
#include <vector>

namespace inkora::platform {

class Image;

class Color {
public:
    enum class Model { Monochrome, RGB, Pattern };

    // Transparent black in the monochrome model (UIKit's clear colour).
    Color();

    static Color white(double white, double alpha = 1.0);                   // colorWithWhite:alpha:
    static Color rgb(double red, double green, double blue, double alpha = 1.0); // colorWithRed:green:blue:alpha:
    static Color hsb(double hue, double saturation, double brightness, double alpha = 1.0); // colorWithHue:…
    static Color pattern(std::shared_ptr<const Image> image);            // colorWithPatternImage:
    // From a QColor (RGB model, or monochrome when the QColor has no colour).
    static Color fromQColor(const QColor& c);

    // UIKit's named colours (black, white, greys and clear are monochrome).
    static Color blackColor();
    static Color darkGrayColor();
    static Color lightGrayColor();
    static Color whiteColor();
    static Color grayColor();
    static Color redColor();
    static Color greenColor();
    static Color blueColor();
    static Color cyanColor();
    static Color yellowColor();
    static Color magentaColor();
    static Color orangeColor();
    static Color purpleColor();
    static Color brownColor();
    static Color clearColor();

    Model model() const { return m_model; }
    bool isPattern() const { return m_model == Model::Pattern; }
    // Components of the model with alpha last: 2 (white, alpha), 4 (r, g, b, alpha),
    // 1 for a pattern (alpha).
    std::vector<double> components() const;
    int numberOfComponents() const;
    double alpha() const { return m_alpha; }
    const std::shared_ptr<const Image>& patternImage() const { return m_pattern; }

    // getRed:green:blue:alpha: — monochrome and RGB colours answer; pattern colours
    // answer false and leave the outputs alone.
    bool getRed(double* red, double* green, double* blue, double* alpha) const;
    // getWhite:alpha: — monochrome colours only.
    bool getWhite(double* white, double* alpha) const;
    // getHue:saturation:brightness:alpha: (hue in 0 … 1, 0 for greys); false for patterns.
    bool getHue(double* hue, double* saturation, double* brightness, double* alpha) const;

    // colorWithAlphaComponent:
    Color withAlphaComponent(double alpha) const;

    // The colour for painting with Qt (a pattern gives its alpha over black).
    QColor toQColor() const;
    // Red, green, blue, alpha (monochrome expanded; a pattern gives black with its alpha).
    void rgba(double out[4]) const;

    // The colour of the current UIKit context (UIGraphics), as fill, stroke or both.
    void setFill() const;
    void setStroke() const;
    void set() const;

    bool operator==(const Color& other) const;
    bool operator!=(const Color& other) const { return !(*this == other); }

    // For diagnostics: "UIDeviceRGBColorSpace 1 0 0 1" style.
    QString description() const;

private:
    Model m_model = Model::Monochrome;
    double m_c[3] = {0, 0, 0}; // white in m_c[0] for monochrome
    double m_alpha = 0;
    std::shared_ptr<const Image> m_pattern;
};

} // namespace inkora::platform
