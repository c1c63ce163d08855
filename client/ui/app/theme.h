/*
 * Exposes the palette's colours and a few control measures to QML as read-only constants. Colours
 * are converted from the palette by static getters on each read, while the measures are read from
 * members of the singleton's instance. As everything is CONSTANT, there is no change signal and
 * bindings do not follow a later change, so the values must stay fixed for the run.
 */
#pragma once

#include "core/palette.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kelmora {

// The app's theme in one place, for QML as the singleton `Theme`: the colour
// roles and the named colours (all from core/palette.h) and the shapes of the
// common controls. The app window takes the Material primary and accent from
// the same palette; screens read every colour from here and write none of
// their own.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary READ onSecondary CONSTANT)
    Q_PROPERTY(QColor tertiary READ tertiary CONSTANT)
    Q_PROPERTY(QColor onTertiary READ onTertiary CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor onError READ onError CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor lightRed READ lightRed CONSTANT)
    Q_PROPERTY(QColor darkRed READ darkRed CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor blueGrey READ blueGrey CONSTANT)
    Q_PROPERTY(QColor grey READ grey CONSTANT)
    Q_PROPERTY(QColor grey200 READ grey200 CONSTANT)
    Q_PROPERTY(QColor grey300 READ grey300 CONSTANT)
    Q_PROPERTY(QColor grey600 READ grey600 CONSTANT)
    Q_PROPERTY(QColor grey700 READ grey700 CONSTANT)
    Q_PROPERTY(int appBarElevation MEMBER m_appBarElevation CONSTANT)
    Q_PROPERTY(int cardElevation MEMBER m_cardElevation CONSTANT)
    Q_PROPERTY(int cardRadius MEMBER m_cardRadius CONSTANT)
    Q_PROPERTY(int floatingButtonRadius MEMBER m_floatingButtonRadius CONSTANT)
    Q_PROPERTY(int raisedButtonRadius MEMBER m_raisedButtonRadius CONSTANT)

public:
    // With no create() function, the QML engine makes the singleton through this constructor, so
    // it must stay callable without arguments.
    explicit Theme(QObject *parent = nullptr) : QObject(parent) {}

    // fromRgba() keeps the alpha byte, which the QColor(QRgb) constructor ignores. Palette values
    // therefore need all four bytes: 0xFF0000FF is opaque blue, but 0x000000FF would be fully
    // transparent. Being static, the getters also serve C++ code that has no Theme object.
    static QColor primary() { return QColor::fromRgba(palette::primary); }
    // Reading Theme.onPrimary in QML is plain property access. Only on the left of a colon is a
    // name of this form, "on" and a capital, taken for a signal handler.
    static QColor onPrimary() { return QColor::fromRgba(palette::onPrimary); }
    static QColor secondary() { return QColor::fromRgba(palette::secondary); }
    static QColor onSecondary() { return QColor::fromRgba(palette::onSecondary); }
    static QColor tertiary() { return QColor::fromRgba(palette::tertiary); }
    static QColor onTertiary() { return QColor::fromRgba(palette::onTertiary); }
    static QColor error() { return QColor::fromRgba(palette::error); }
    static QColor onError() { return QColor::fromRgba(palette::onError); }
    static QColor surface() { return QColor::fromRgba(palette::surface); }
    // The named colours follow the same path as the roles. A new one needs both a getter and a
    // Q_PROPERTY line naming it in READ, or QML sees undefined.
    static QColor white() { return QColor::fromRgba(palette::white); }
    static QColor red() { return QColor::fromRgba(palette::red); }
    static QColor lightRed() { return QColor::fromRgba(palette::lightRed); }
    static QColor darkRed() { return QColor::fromRgba(palette::darkRed); }
    static QColor green() { return QColor::fromRgba(palette::green); }
    static QColor blue() { return QColor::fromRgba(palette::blue); }
    static QColor orange() { return QColor::fromRgba(palette::orange); }
    static QColor blueGrey() { return QColor::fromRgba(palette::blueGrey); }
    static QColor grey() { return QColor::fromRgba(palette::grey); }
    static QColor grey200() { return QColor::fromRgba(palette::grey200); }
    static QColor grey300() { return QColor::fromRgba(palette::grey300); }
    static QColor grey600() { return QColor::fromRgba(palette::grey600); }
    static QColor grey700() { return QColor::fromRgba(palette::grey700); }

private:
    // These are instance members because the MEMBER properties read them straight from the object;
    // CONSTANT keeps QML from writing to them.
    int m_appBarElevation = 4;
    int m_cardElevation = 4;
    // Used as a Rectangle's radius, 12 needs an item at least 24 wide and high for full
    // quarter-circle corners.
    int m_cardRadius = 12;
    int m_floatingButtonRadius = 15;
    int m_raisedButtonRadius = 10;
};

} // namespace kelmora
