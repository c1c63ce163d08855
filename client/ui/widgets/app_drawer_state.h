#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("providers/auth_provider.h")

namespace kelmora {

class AuthProvider;

// What the side drawer shows: the header's organisation line, read from the
// session when the drawer is opened (not watched), and the entries.
class AppDrawerState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // "Org ID: <id>", or empty when the session has no organisation.
    // The session; the drawer binds it to the registry.
    Q_PROPERTY(kelmora::AuthProvider *authProvider READ authProvider WRITE setAuthProvider NOTIFY authProviderChanged)
    Q_PROPERTY(QString organizationLine READ organizationLine NOTIFY organizationLineChanged)
    // [{title, icon, action, screen}]: action is "dashboard", "push" (screen
    // is the URL, empty while that screen is not part of the app), "divider"
    // or "logout".
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)

public:
    explicit AppDrawerState(QObject *parent = nullptr);

    AuthProvider *authProvider() const { return m_auth.data(); }
    void setAuthProvider(AuthProvider *auth);
    QString organizationLine() const { return m_organizationLine; }
    QVariantList entries() const;

    // Reads the session's organisation id again (each time the drawer opens).
    Q_INVOKABLE void readSession();
    // The confirmed logout dialog.
    Q_INVOKABLE void logout();

signals:
    void authProviderChanged();
    void organizationLineChanged();

private:
    QPointer<AuthProvider> m_auth;
    QString m_organizationLine;
};

} // namespace kelmora
