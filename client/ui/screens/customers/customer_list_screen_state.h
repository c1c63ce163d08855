#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("providers/customer_provider.h")

namespace kelmora {

class CustomerProvider;

// The customer list screen's state and logic: which form the body takes,
// the loads (after the first frame, on refresh, on "Retry" and whenever the
// editor sheet closes), and deleting a customer after confirmation with its
// two messages.
//
// The customer state object comes from the screen (bound to the state
// registry); the body redraws on each of its notifications, passed on as
// `changed`. The screen opens the editor sheet and the delete dialog when
// asked through the two request signals.
class CustomerListScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelmora::CustomerProvider *customerProvider READ customerProvider WRITE setCustomerProvider NOTIFY providerChanged)
    Q_PROPERTY(kelmora::CustomerListScreenState::BodyForm bodyForm READ bodyForm NOTIFY changed)
    // The state object's errorMessage; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

public:
    // What the body shows, the first that applies.
    enum class BodyForm { Loading, Error, Empty, List };
    Q_ENUM(BodyForm)

    explicit CustomerListScreenState(QObject *parent = nullptr);
    ~CustomerListScreenState() override;

    CustomerProvider *customerProvider() const { return m_provider; }
    void setCustomerProvider(CustomerProvider *provider);

    BodyForm bodyForm() const;
    QString errorMessage() const;

    // The dialog's question for a customer's name.
    Q_INVOKABLE static QString deleteQuestion(const QString &name);

    // Starts a load of the list without waiting for it: after the first
    // frame, from the refresh action and from "Retry".
    Q_INVOKABLE void fetchCustomers();
    // Asks the screen to open the editor sheet: for the given customer (a
    // row of the list as a map), or for a new customer when none is given.
    Q_INVOKABLE void _showAddEditCustomerSheet(const QVariantMap &customer = {});
    // The editor sheet closed, however it was closed: the list is loaded again.
    Q_INVOKABLE void _onEditorSheetClosed();
    // Asks the screen for the confirmation dialog; a customer without an id
    // cannot be deleted and nothing happens.
    Q_INVOKABLE void _confirmDeleteCustomer(const QString &id, const QString &name, bool hasId = true);
    // "Delete" in the dialog (which has closed itself): deletes and reports.
    Q_INVOKABLE void _deleteConfirmed(const QString &id, const QString &name);
    QCoro::Task<void> deleteCustomer(QString id, QString name);

signals:
    void changed();
    void providerChanged();
    void addEditSheetRequested(const QVariantMap &customer);
    void deleteConfirmationRequested(const QString &id, const QString &name);

private:
    QPointer<CustomerProvider> m_provider;
    QMetaObject::Connection m_providerWatch;
};

} // namespace kelmora
