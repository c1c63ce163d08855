#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("providers/sales_provider.h")

namespace kelmora {

class SalesProvider;

// The analytics screen's state and logic: figures summed and counted over
// the sales the sales state object holds, which form the body takes, the
// fetch after the first frame and on refresh, and the sync action's
// messages. Holds nothing of its own; redraws on each notification of the
// sales state object, passed on as `changed`.
class AnalyticsDashboardScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelmora::SalesProvider *salesProvider READ salesProvider WRITE setSalesProvider NOTIFY providerChanged)
    Q_PROPERTY(kelmora::AnalyticsDashboardScreenState::BodyForm bodyForm READ bodyForm NOTIFY changed)
    // The sales state object's errorMessage; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // "Total Sales": the back end's total of all sales, as money; empty
    // until the summary has arrived.
    Q_PROPERTY(QString totalSalesText READ totalSalesText NOTIFY changed)
    // "Total Transactions": the back end's number of sales.
    Q_PROPERTY(QString totalTransactionsText READ totalTransactionsText NOTIFY changed)

public:
    // What the body shows, the first that applies. Loading needs an empty
    // list or no figures yet: during a refresh the figures already loaded
    // stay in view.
    enum class BodyForm { Loading, Error, Empty, Content };
    Q_ENUM(BodyForm)

    explicit AnalyticsDashboardScreenState(QObject *parent = nullptr);
    ~AnalyticsDashboardScreenState() override;

    SalesProvider *salesProvider() const { return m_sales; }
    void setSalesProvider(SalesProvider *provider);

    BodyForm bodyForm() const;
    QString errorMessage() const;
    QString totalSalesText() const;
    QString totalTransactionsText() const;

    // A list card's customer line: the inner customer's name, or "Walk-in".
    Q_INVOKABLE static QString customerLine(const QString &customerName);

    // After the first frame: loads the first page of sales and the summary,
    // side by side, without waiting.
    Q_INVOKABLE void fetchTransactions();
    // The list's scroll position and its largest: within kLoadMoreExtent
    // of the end, the next page of sales is asked for.
    Q_INVOKABLE void onScroll(double position, double maxScrollExtent);
    static constexpr double kLoadMoreExtent = 600.0;
    // The refresh action: loads again and says so at once, whatever the
    // outcome of the load.
    Q_INVOKABLE void refresh();
    // The sync action. Every sale is sent when it is made, so there is
    // nothing queued to send: two messages, no request, no change.
    Q_INVOKABLE void sync();
    // A tap on a list card: asks the screen for the sale's invoice; a sale
    // without an id has none to show, which a message says.
    Q_INVOKABLE void openTransaction(const QString &id, bool hasId);

signals:
    void changed();
    void providerChanged();
    void invoiceRequested(const QString &transactionId);

private:
    QPointer<SalesProvider> m_sales;
    QMetaObject::Connection m_salesWatch;
};

} // namespace kelmora
