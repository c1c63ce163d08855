#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("providers/customer_provider.h")
Q_MOC_INCLUDE("providers/sales_provider.h")

namespace kelmora {

class CustomerProvider;
class SalesProvider;

// The sales history screen's state and logic: the loads (sales and customers
// side by side after the first frame, sales alone on refresh and "Retry"),
// which form the body takes, the texts of each card that depend on more than
// the sale itself, and what a tap on a card does.
//
// Both state objects come from the screen (bound to the state registry); the
// body redraws on each notification of either, passed on as `changed`.
class TransactionListScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelmora::SalesProvider *salesProvider READ salesProvider WRITE setSalesProvider NOTIFY providersChanged)
    Q_PROPERTY(kelmora::CustomerProvider *customerProvider READ customerProvider WRITE setCustomerProvider NOTIFY providersChanged)
    Q_PROPERTY(kelmora::TransactionListScreenState::BodyForm bodyForm READ bodyForm NOTIFY changed)
    // The sales state object's errorMessage; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // Changes with every notification of either state object; card texts
    // that read the loaded customers name it so that they are read again.
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    // What the body shows, the first that applies.
    enum class BodyForm { Loading, Error, Empty, List };
    Q_ENUM(BodyForm)

    explicit TransactionListScreenState(QObject *parent = nullptr);
    ~TransactionListScreenState() override;

    SalesProvider *salesProvider() const { return m_sales; }
    void setSalesProvider(SalesProvider *provider);
    CustomerProvider *customerProvider() const { return m_customers; }
    void setCustomerProvider(CustomerProvider *provider);

    BodyForm bodyForm() const;
    QString errorMessage() const;
    int revision() const { return m_revision; }

    // A card's first line. An id of 8 characters or more shows its first 8
    // and "..."; a shorter id is shown whole, since nothing is cut from it;
    // a sale without an id reads "N/A".
    Q_INVOKABLE static QString idLine(const QString &id, bool hasId);
    // "Walk-in Customer" without a customer id or when no loaded customer
    // has that id; otherwise the name of the first loaded customer with it.
    Q_INVOKABLE QString customerLabel(const QString &customerId, bool hasCustomerId) const;

    // After the first frame: sales, then customers, neither awaited.
    Q_INVOKABLE void start();
    // The refresh action and "Retry": sales only.
    Q_INVOKABLE void fetchTransactions();
    // The list's scroll position and its largest: within kLoadMoreExtent
    // of the end, the next page of sales is asked for.
    Q_INVOKABLE void onScroll(double position, double maxScrollExtent);
    static constexpr double kLoadMoreExtent = 600.0;
    // A tap on a card: asks the screen for the sale's invoice, or says why
    // it cannot be shown.
    Q_INVOKABLE void openTransaction(const QString &id, bool hasId);

signals:
    void changed();
    void providersChanged();
    void invoiceRequested(const QString &transactionId);

private:
    void bump();

    QPointer<SalesProvider> m_sales;
    QPointer<CustomerProvider> m_customers;
    QMetaObject::Connection m_salesWatch;
    QMetaObject::Connection m_customersWatch;
    // Customer names by id, the first loaded customer's for each id; made
    // again at the first look-up after the customers changed.
    mutable QHash<QString, QString> m_customerNames;
    mutable bool m_customerNamesStale = true;
    int m_revision = 0;
};

} // namespace kelmora
