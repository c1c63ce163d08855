#pragma once

#include "core/transient_messages.h"
#include "models/customer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("providers/customer_provider.h")

namespace kelmora {

class CustomerProvider;

// The customer editor's state and logic: the four field texts, the checks
// run on save with their messages, the record built from the fields, and the
// save through the customer state object with its messages.
//
// The screen sets `customer` (the row of the customer list as a map: id,
// hasId, name, email, phone, address) when it opens the editor for an
// existing customer, or leaves it unset to add one; the mode and the field
// texts are fixed from it once, when the object is complete (or by start()
// from C++). The customer state object comes from the screen (bound to the
// state registry); a save keeps the one it started with until it ends. A
// save that ends after the editor has gone shows nothing.
class AddCustomerScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(kelmora::CustomerProvider *customerProvider READ customerProvider WRITE setCustomerProvider NOTIFY providerChanged)
    // The customer to edit as a map of the list's roles; empty to add one.
    Q_PROPERTY(QVariantMap customer READ customerValue WRITE setCustomerValue NOTIFY changed)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY changed)

    // The field texts, as typed.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)

    // Messages of the last checks under the fields; empty when passed.
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)

    // The customer state object is loading (whatever operation runs), or a
    // save of this form runs: the button is disabled and shows its progress
    // indicator.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // The state object's errorMessage; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

public:
    explicit AddCustomerScreenState(QObject *parent = nullptr);
    ~AddCustomerScreenState() override;

    void classBegin() override {}
    void componentComplete() override;

    // Fixes the mode and fills the fields; later calls do nothing.
    void start(std::optional<Customer> customer);

    CustomerProvider *customerProvider() const { return m_provider; }
    void setCustomerProvider(CustomerProvider *provider);
    QVariantMap customerValue() const;
    // Taken only before the fields are filled.
    void setCustomerValue(const QVariantMap &value);
    bool isEditing() const { return m_isEditing; }
    const std::optional<Customer> &editedCustomer() const { return m_customer; }

    QString name() const { return _nameController; }
    QString email() const { return _emailController; }
    QString phone() const { return _phoneController; }
    QString address() const { return _addressController; }
    void setName(const QString &text);
    void setEmail(const QString &text);
    void setPhone(const QString &text);
    void setAddress(const QString &text);

    QString nameError() const { return m_nameError; }
    QString emailError() const { return m_emailError; }

    bool isLoading() const;
    QString errorMessage() const;

    // The field checks, each giving its message or an empty text.
    static QString validateName(const QString &text);
    static QString validateEmail(const QString &text);

    // The record the fields describe: the edited customer's id, the empty
    // organizationId, the name trimmed, the optional fields trimmed or absent.
    Customer buildCustomer() const;

    // Runs the checks and, when they pass, saves. True when the customer was
    // saved (the sheet is then asked to close).
    QCoro::Task<bool> saveCustomer();
    // For the button: starts a save without waiting for it.
    Q_INVOKABLE void _saveCustomer();
    // A transient message on a coloured background (success green, failure
    // red), for 2 seconds.
    static void _showSnackBar(const QString &message, TransientMessages::Look colour);

signals:
    void changed();
    void providerChanged();
    // The customer was saved: close the sheet.
    void closeRequested();

private:
    // Runs the two checks, setting their messages; true when both passed.
    bool validateForm();
    void setField(QString &field, const QString &text);

    QPointer<CustomerProvider> m_provider;
    QMetaObject::Connection m_providerWatch;
    std::optional<Customer> m_customer;
    bool m_started = false;
    bool m_isEditing = false;
    bool m_saving = false;

    QString _nameController;
    QString _emailController;
    QString _phoneController;
    QString _addressController;

    QString m_nameError;
    QString m_emailError;
};

} // namespace kelmora
