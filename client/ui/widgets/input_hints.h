#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kelmora {

// The input-method hints the forms combine, as constants for QML:
//
//   inputMethodHints: InputHints.plainText
//
// Written in QML as `Qt.ImhA | Qt.ImhB`, a combination is worked out at run
// time, and the engine's first run-time look-up in the `Qt` namespace copies
// every one of its enumerations: milliseconds spent before a screen's first
// frame. A single value (`Qt.ImhDigitsOnly`) is resolved when the file is
// compiled and needs nothing from here.
class InputHints : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Names, codes, e-mail addresses: typed as they stand, no capital letter
    // added and no word suggested.
    Q_PROPERTY(Qt::InputMethodHints plainText READ plainText CONSTANT)
    // Passwords: as plain text, and kept out of the keyboard's memory.
    Q_PROPERTY(Qt::InputMethodHints secret READ secret CONSTANT)
    // Prices and amounts: a keypad of digits with a decimal point and, where
    // the keyboard allows it, no minus key (see decimalHintsFor()).
    Q_PROPERTY(Qt::InputMethodHints decimal READ decimal CONSTANT)

public:
    explicit InputHints(QObject *parent = nullptr);

    static constexpr Qt::InputMethodHints plainTextHints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;

    static constexpr Qt::InputMethodHints secretHints = plainTextHints | Qt::ImhSensitiveData;

    Qt::InputMethodHints plainText() const { return plainTextHints; }
    Qt::InputMethodHints secret() const { return secretHints; }
    Qt::InputMethodHints decimal() const { return m_decimal; }

    // The decimal hint for the input method module in use (QT_IM_MODULE)
    // and the decimal point of the user's locale. The keyboards read the
    // two number hints differently:
    //  - the Qt Virtual Keyboard shows, for ImhDigitsOnly, digits and the
    //    input locale's decimal point, and for ImhFormattedNumbersOnly a
    //    calculator pad with a minus, brackets and operators;
    //  - iOS shows its decimal pad (digits and a point, no minus) for
    //    ImhFormattedNumbersOnly, and a pad without a point for
    //    ImhDigitsOnly;
    //  - Android asks for a signed decimal keyboard (with a minus) for
    //    ImhFormattedNumbersOnly and a whole-number one for the others: no
    //    hint gives a point without a minus there.
    // So ImhDigitsOnly under the Qt Virtual Keyboard when its point is "."
    // (the only one the amounts are read with), else ImhFormattedNumbersOnly.
    static Qt::InputMethodHints decimalHintsFor(const QString &inputMethodModule, const QString &decimalPoint);

private:
    Qt::InputMethodHints m_decimal;
};

} // namespace kelmora
