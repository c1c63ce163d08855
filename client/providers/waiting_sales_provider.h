#pragma once

#include "core/json.h"
#include "core/state_object.h"
#include "models/transaction.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kelmora {

class AuthProvider;
class SaleJournal;
class TransactionRepository;

// The sales confirmed on this till that the back end has not acknowledged
// yet: it journals each new sale before its first try, retries it while
// the sales screen waits, and sends what waits later on.
//
// A new sale (deliverNewSale) is written to the journal under a new
// idempotency key, then sent with that key; a transport failure (no
// answer, time-out, refused or reset connection, 5xx, 408, 429) is tried
// again with the same key after the delays of retryDelaysMs(), while the
// time since the first try stays within the request time-out. When the
// back end answers, the journal lets the sale go (stored, or refused with
// a message that the screen shows); when it does not, the sale waits.
//
// Waiting sales are sent in the order they were confirmed, one at a time,
// each only with a session of its own organisation and user: at start-up
// and after a login (the session notifies), after any answer of the back
// end below 500, every minute while anything waits, and on sync(). A sale
// the back end then refuses is kept aside with its message (refusedSales)
// until someone discards it; a transport failure ends the round.
//
// Lives for the whole run (made at start-up, outside the object graph).
// Without a journal (it could not be opened) a new sale is tried the same
// way but nothing is kept: a sale without an answer fails as before.
class WaitingSalesProvider : public StateObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made at start-up")
    // Sales waiting on this till, whoever confirmed them.
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY changed)
    // Of those, the ones the current session may send.
    Q_PROPERTY(int sessionWaitingCount READ sessionWaitingCount NOTIFY changed)
    Q_PROPERTY(int refusedCount READ refusedCount NOTIFY changed)
    // One map per refused sale, oldest first: "key", "date" ("yyyy-MM-dd
    // HH:mm", local time), "total" (money text) and "message".
    Q_PROPERTY(QVariantList refusedSales READ refusedSales NOTIFY changed)
    Q_PROPERTY(bool isSending READ isSending NOTIFY changed)

public:
    // The outcome of a new sale that did not fail.
    struct Delivery
    {
        // The sale as the back end stored it; none when it waits.
        std::optional<Transaction> stored;
        bool waiting = false;
    };

    ~WaitingSalesProvider() override;

    // The journal in the app's data folder; null (reported on the console)
    // when it cannot be opened.
    static std::shared_ptr<SaleJournal> openAppJournal();

    int waitingCount() const { return m_waitingCount; }
    int sessionWaitingCount() const { return m_sessionWaitingCount; }
    int refusedCount() const { return int(m_refused.size()); }
    QVariantList refusedSales() const;
    bool isSending() const { return m_sending; }
    bool hasJournal() const { return bool(m_journal); }

    // Journals and sends a new sale (see the class comment). Throws what
    // the back end's refusal or an unreadable answer throws, and a
    // transport failure when the sale could not be journaled.
    QCoro::Task<Delivery> deliverNewSale(std::shared_ptr<TransactionRepository> repository, Json body,
                                         QString organizationId, QString userId);
    // One round of sending what waits for the current session.
    QCoro::Task<void> sendWaiting();
    // For the sync button: a round now; resolves when it has ended.
    Q_INVOKABLE QCoro::QmlTask sync();
    // Drops a refused sale from the journal for good.
    Q_INVOKABLE void discardRefused(const QString &idempotencyKey);

    // Pauses between the tries of a new sale (tests shorten them).
    static QList<int> retryDelaysMs();
    static void setRetryDelaysMs(QList<int> delays);
    // The period of the send while anything waits (60 s).
    void setPeriodMs(int milliseconds);

private:
    // Made only through StateObject::create, so that keepAlive() always holds it.
    friend class StateObject;
    // `auth` lives for the run; `journal` may be null.
    WaitingSalesProvider(AuthProvider *auth, QString apiBaseUrl, std::shared_ptr<SaleJournal> journal);

    enum class Outcome { Stored, Refused, Unanswered, SessionRefused };
    struct Attempt
    {
        Outcome outcome = Outcome::Unanswered;
        std::optional<Json> reply;
        std::exception_ptr error;
        QString message;
    };
    static QCoro::Task<Attempt> tryOnce(std::shared_ptr<TransactionRepository> repository, Json body,
                                        QString idempotencyKey);
    void scheduleSend();
    void refresh();
    void forget(const QString &idempotencyKey);

    AuthProvider *m_auth;
    QString m_apiBaseUrl;
    std::shared_ptr<SaleJournal> m_journal;
    int m_authListener = 0;
    QTimer m_period;
    QSet<QString> m_inDelivery;
    int m_waitingCount = 0;
    int m_sessionWaitingCount = 0;
    QVariantList m_refused;
    bool m_sending = false;
    bool m_sendAgain = false;
    bool m_sendScheduled = false;
};

} // namespace kelmora
