/*
 * WCAG relative luminance and contrast computed from sRGB channels. Readable colours are found by
 * blending in steps: backgroundFor moves a colour towards black or white, and muted moves text
 * towards its background.
 */
#include "ReadableColors.h"

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor mix(const QColor& a, const QColor& b, double t) {
    const QColor x = a.toRgb(), y = b.toRgb();
    return QColor::fromRgbF(static_cast<float>(x.redF() + (y.redF() - x.redF()) * t),
                            static_cast<float>(x.greenF() + (y.greenF() - x.greenF()) * t),
                            static_cast<float>(x.blueF() + (y.blueF() - x.blueF()) * t));
}

}  // namespace

double ReadableColors::contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // Lighter over darker luminance, each plus 0.05: black on white gives 1.05 / 0.05 = 21, and
    // equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColors::textOn(const QColor& background) {
    return contrast(Qt::black, background) >= contrast(Qt::white, background) ? QColor(Qt::black) : QColor(Qt::white);
}

QColor ReadableColors::backgroundFor(const QColor& background) {
    QColor shade = background.toRgb();
    const QColor text = textOn(shade);
    // Away from the text's colour, a step at a time, until it reads.
    const QColor away = text == QColor(Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
    // Each step goes a tenth of the remaining way; after at most 20 steps the shade is returned as
    // it stands.
    for (int step = 0; step < 20 && contrast(text, shade) < AA; ++step) shade = mix(shade, away, 0.1);
    return shade;
}

QColor ReadableColors::muted(const QColor& text, const QColor& background) {
    // Tries the quietest blend first, 40 percent of the way to the background, then nearer ones;
    // if none reaches AA the text comes back unchanged.
    for (double t : {0.4, 0.3, 0.2, 0.1}) {
        const QColor quieter = mix(text, background, t);
        if (contrast(quieter, background) >= AA) return quieter;
    }
    return text;
}

}  // namespace quorvel
