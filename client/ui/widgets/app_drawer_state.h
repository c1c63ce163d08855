#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kelmora {

// What the side drawer shows: the header's organisation line, read from the
// session when the drawer is opened (not watched), and the entries.
class AppDrawerState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // "Org ID: <id>", or empty when the session has no organisation.
    Q_PROPERTY(QString organizationLine READ organizationLine NOTIFY organizationLineChanged)
    // [{title, icon, action, screen}]: action is "dashboard", "push" (screen
    // is the URL, empty while that screen is not part of the app), "divider"
    // or "logout".
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)

public:
    explicit AppDrawerState(QObject *parent = nullptr);

    QString organizationLine() const { return m_organizationLine; }
    QVariantList entries() const;

    // Reads the session's organisation id again (each time the drawer opens).
    Q_INVOKABLE void readSession();
    // The confirmed logout dialog.
    Q_INVOKABLE void logout();

signals:
    void organizationLineChanged();

private:
    QString m_organizationLine;
};

} // namespace kelmora
