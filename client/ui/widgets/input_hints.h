#pragma once

#include <QObject>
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

public:
    explicit InputHints(QObject *parent = nullptr) : QObject(parent) {}

    static constexpr Qt::InputMethodHints plainTextHints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;

    static constexpr Qt::InputMethodHints secretHints = plainTextHints | Qt::ImhSensitiveData;

    Qt::InputMethodHints plainText() const { return plainTextHints; }
    Qt::InputMethodHints secret() const { return secretHints; }
};

} // namespace kelmora
