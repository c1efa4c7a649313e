#pragma once

#include <QColor>

namespace quorvel {

// Text colours that stay readable on a given background, whatever the
// palette (light, dark, high contrast): WCAG 2 contrast ratios, AA for
// ordinary text being 4.5:1.
class ReadableColors {
public:
    static constexpr double AA = 4.5;

    static double contrast(const QColor& a, const QColor& b);
    // Black or white, whichever reads better on background.
    static QColor textOn(const QColor& background);
    // background, darkened or lightened as little as needed for
    // textOn(background) to reach AA on it.
    static QColor backgroundFor(const QColor& background);
    // A quieter shade of text (towards background) that still reaches AA.
    static QColor muted(const QColor& text, const QColor& background);
};

}  // namespace quorvel
