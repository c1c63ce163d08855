#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace kelmora {

// The app's theme in one place, for QML as the singleton `Theme`: the colour
// roles (Material palette: deep purple 500, amber 500, green 500, red 700)
// and the shapes of the common controls. The app window takes the Material
// primary and accent from the same palette; screens read the rest from here.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor primary MEMBER m_primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER m_onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER m_secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary MEMBER m_onSecondary CONSTANT)
    Q_PROPERTY(QColor tertiary MEMBER m_tertiary CONSTANT)
    Q_PROPERTY(QColor onTertiary MEMBER m_onTertiary CONSTANT)
    Q_PROPERTY(QColor error MEMBER m_error CONSTANT)
    Q_PROPERTY(int appBarElevation MEMBER m_appBarElevation CONSTANT)
    Q_PROPERTY(int cardElevation MEMBER m_cardElevation CONSTANT)
    Q_PROPERTY(int cardRadius MEMBER m_cardRadius CONSTANT)
    Q_PROPERTY(int floatingButtonRadius MEMBER m_floatingButtonRadius CONSTANT)
    Q_PROPERTY(int raisedButtonRadius MEMBER m_raisedButtonRadius CONSTANT)

public:
    explicit Theme(QObject *parent = nullptr) : QObject(parent) {}

private:
    QColor m_primary{0x67, 0x3A, 0xB7};   // Material deep purple
    QColor m_onPrimary{Qt::white};
    QColor m_secondary{0xFF, 0xC1, 0x07}; // Material amber
    QColor m_onSecondary{Qt::black};
    QColor m_tertiary{0x4C, 0xAF, 0x50};  // Material green
    QColor m_onTertiary{Qt::white};
    QColor m_error{0xD3, 0x2F, 0x2F};     // Material red 700
    int m_appBarElevation = 4;
    int m_cardElevation = 4;
    int m_cardRadius = 12;
    int m_floatingButtonRadius = 15;
    int m_raisedButtonRadius = 10;
};

} // namespace kelmora
