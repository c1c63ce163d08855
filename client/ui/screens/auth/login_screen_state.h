#pragma once

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kelmora {

// Behaviour of the login screen: the two fields' texts and validation
// messages, the busy flag and the error text, and the submission. The
// screen never navigates: a successful login notifies the session and the
// auth gate shows the home screen in this screen's place.
class LoginScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    // Validation messages of the last submission; empty when the field passed.
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY validationChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY validationChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The failure of the last login, as shown above the button; empty when none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    static constexpr int minimumPasswordLength = 6;

    explicit LoginScreenState(QObject *parent = nullptr);

    QString username() const { return m_username; }
    void setUsername(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString usernameError() const { return m_usernameError; }
    QString passwordError() const { return m_passwordError; }
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; }

    // Validators: the message for a value, or an empty text when it passes.
    // The user name is not trimmed: a single space passes.
    static QString validateUsername(const QString &value);
    static QString validatePassword(const QString &value);
    // What the user is told for a failed login with this error text: the text
    // with every "Exception: " cut out when it holds "Exception:", otherwise
    // the generic apology.
    static QString loginFailureText(const QString &error);

    // Validates, then logs in with the texts exactly as typed. Ignored while a
    // login runs (the keyboard's done action can still fire then). Resolves
    // once the login has ended.
    Q_INVOKABLE QCoro::QmlTask _submitLogin();

signals:
    void usernameChanged();
    void passwordChanged();
    void validationChanged();
    void busyChanged();
    void errorTextChanged();

private:
    QCoro::Task<void> submit();
    bool validate();
    void setBusy(bool busy);
    void setErrorText(const QString &text);

    QString m_username;
    QString m_password;
    QString m_usernameError;
    QString m_passwordError;
    bool m_busy = false;
    QString m_errorText;
};

} // namespace kelmora
