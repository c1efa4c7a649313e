#include "PriceSpinEdit.h"

#include <algorithm>
#include <limits>

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

namespace quorvel {

PriceSpinEdit::PriceSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    lineEdit()->setText(QStringLiteral("0"));
    // Eight digits must fit beside the arrows in the stored width.
    QFont narrow = font();
    narrow.setStretch(QFont::Condensed);
    narrow.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    setFont(narrow);
    // The line's own 2-pixel margins cost the eighth digit its first pixels
    // (")9999999"); the field's frame is margin enough.
    lineEdit()->setTextMargins(-2, 0, -2, 0);
}

int PriceSpinEdit::value() const {
    // An integer is read with its sign; one too large for an int is as large
    // (or as small) as one can be, so leaving the field clamps it to the
    // maximum, not to 0. Anything else (fractions, a lone sign) reads as 0.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text().trimmed();
    if (!integer.match(t).hasMatch()) return MinValue;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, 10);
    if (!ok) return t.startsWith(QLatin1Char('-')) ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp<qlonglong>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void PriceSpinEdit::setValue(int v) {
    lineEdit()->setText(QString::number(std::clamp(v, MinValue, MaxValue)));
}

void PriceSpinEdit::stepBy(int steps) {
    const long long next = static_cast<long long>(value()) + steps;
    setValue(static_cast<int>(std::clamp<long long>(next, MinValue, MaxValue)));
    selectAll();
}

QValidator::State PriceSpinEdit::validate(QString&, int&) const {
    // Typed characters are filtered in keyPressEvent; any text may stand,
    // since text that is not a number reads as 0.
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled PriceSpinEdit::stepEnabled() const {
    const int v = value();
    StepEnabled enabled = StepNone;
    if (v < MaxValue) enabled |= StepUpEnabled;
    if (v > MinValue) enabled |= StepDownEnabled;
    return enabled;
}

void PriceSpinEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool control = typed.isEmpty() || !typed.at(0).isPrint() ||
                         (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!control) {
        const QString allowed = QStringLiteral("0123456789+-") + QLocale().decimalPoint();
        for (const QChar c : typed) {
            if (!allowed.contains(c)) {
                event->accept();  // refused, and not passed on
                return;
            }
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void PriceSpinEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    setValue(value());
}

}  // namespace quorvel
