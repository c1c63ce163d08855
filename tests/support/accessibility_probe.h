#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace kelmora::test {

// The app as a screen reader sees it: the accessibility interfaces that the
// platform's bridge (AT-SPI on Linux) hands out, read through the same
// QAccessible API. Making one switches accessibility on, as a screen reader
// arriving on the bus does; Qt Quick Controls only then fill in their roles
// and names.
//
// In QML (module Kelmora.Test):
//   AccessibilityProbe { id: probe }
//   probe.tree(window)   // [{name, role, interactive, disabled, invisible,
//                        //   actions, item}] depth first, as the reader walks it
//   probe.press(button)  // the reader's press action; false when not offered
//   probe.info(item)     // one entry for the item's interface
class AccessibilityProbe : public QObject
{
    Q_OBJECT

public:
    explicit AccessibilityProbe(QObject *parent = nullptr);

    Q_INVOKABLE QVariantList tree(QObject *root) const;
    Q_INVOKABLE QVariantMap info(QObject *object) const;
    Q_INVOKABLE bool press(QObject *object) const;
};

// Registers AccessibilityProbe in Kelmora.Test.
void registerAccessibilityProbeType();

} // namespace kelmora::test
