/*
 * Delivers confirmed sales to the back end and keeps unanswered ones in a journal until an answer
 * comes. A new sale goes through deliverNewSale, older ones through rounds of sendWaiting; both
 * post by way of tryOnce, which turns exceptions into outcomes. The timer, the login listener and
 * back-end answers lead to scheduleSend, which starts a round from the event loop. m_inDelivery
 * keeps a round off a sale that deliverNewSale is still trying. refresh must follow journal
 * changes, because the counts and the timer rest on what it last read.
 */
#include "providers/waiting_sales_provider.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "core/money.h"
#include "platform/app_data_location.h"
#include "platform/http_client.h"
#include "providers/auth_provider.h"
#include "repositories/transaction_repository.h"
#include "services/api_service.h"
#include "storage/sale_journal.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>

#include <chrono>

namespace kelmora {

namespace {

constexpr int defaultPeriodMs = 60 * 1000;

// One list for the whole process, replaced by setRetryDelaysMs. Its length sets the number of
// retries: three delays allow up to four tries.
QList<int> &retryDelays()
{
    static QList<int> delays{500, 1000, 2000};
    return delays;
}

// Statuses after which the same request may well succeed later.
bool isTransient(int status)
{
    return status >= 500 || status == 408 || status == 429;
}

bool belongsTo(const JournalSale &sale, AuthProvider *auth)
{
    return auth && auth->isAuth() && auth->userId() == sale.userId
           && auth->organizationId().value_or(QString()) == sale.organizationId;
}

} // namespace

WaitingSalesProvider::WaitingSalesProvider(AuthProvider *auth, QString apiBaseUrl,
                                           std::shared_ptr<SaleJournal> journal)
    : m_auth(auth), m_apiBaseUrl(std::move(apiBaseUrl)), m_journal(std::move(journal))
{
    m_period.setInterval(defaultPeriodMs);
    connect(&m_period, &QTimer::timeout, this, &WaitingSalesProvider::scheduleSend);
    // A login (or a restored session) sends what waits for it.
    if (m_auth)
        m_authListener = m_auth->addListener([this] {
            refresh();
            scheduleSend();
        });
    // The back end answers again: send what waits.
    connect(http::activity(), &http::Activity::answered, this, [this](int status) {
        // The round's own answers arrive while m_sending is set and so start no further round. The
        // count is the one refresh() last stored, so the journal is not read at each answer.
        if (status < 500 && m_sessionWaitingCount > 0 && !m_sending)
            scheduleSend();
    });
    refresh();
    scheduleSend();
}

WaitingSalesProvider::~WaitingSalesProvider()
{
    // Without this the auth provider would keep a callback that captures a destroyed object. Zero
    // means that no listener was registered.
    if (m_auth && m_authListener)
        m_auth->removeListener(m_authListener);
}

std::shared_ptr<SaleJournal> WaitingSalesProvider::openAppJournal()
{
    const QString folder = platform::appDataFolder();
    // QDir takes an empty path as the working directory, so this check keeps the journal from
    // being opened there.
    if (folder.isEmpty()) {
        console::print(QStringLiteral("Sale journal: no data folder; sales are not kept on this till."));
        return nullptr;
    }
    try {
        return std::make_shared<SaleJournal>(QDir(folder).filePath(QString::fromLatin1(SaleJournal::fileName)));
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Sale journal: ") + errorText(e));
        return nullptr;
    }
}

QList<int> WaitingSalesProvider::retryDelaysMs()
{
    return retryDelays();
}

void WaitingSalesProvider::setRetryDelaysMs(QList<int> delays)
{
    retryDelays() = std::move(delays);
}

void WaitingSalesProvider::setPeriodMs(int milliseconds)
{
    m_period.setInterval(milliseconds);
    refresh();
}

QVariantList WaitingSalesProvider::refusedSales() const
{
    return m_refused;
}

void WaitingSalesProvider::refresh()
{
    int waiting = 0;
    int mine = 0;
    QVariantList refused;
    if (m_journal) {
        try {
            const QList<JournalSale> sales = m_journal->waiting();
            waiting = int(sales.size());
            for (const JournalSale &sale : sales)
                if (belongsTo(sale, m_auth))
                    ++mine;
            static const QLocale english(QLocale::English, QLocale::UnitedStates);
            for (const JournalSale &sale : m_journal->refused())
                refused.append(QVariantMap{
                    {QStringLiteral("key"), sale.idempotencyKey},
                    {QStringLiteral("date"),
                     english.toString(sale.confirmedAt.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"))},
                    {QStringLiteral("total"), money::dollars(sale.totalAmount())},
                    {QStringLiteral("message"), sale.refusal.value_or(QString())},
                });
        } catch (const std::exception &e) {
            console::print(QStringLiteral("Sale journal: ") + errorText(e));
        }
    }
    m_waitingCount = waiting;
    m_sessionWaitingCount = mine;
    m_refused = refused;
    // The timer runs only while this session has something to send. The isActive() test matters:
    // start() on a running timer begins the period anew, so frequent refreshes would keep putting
    // the send off.
    if (mine > 0 && !m_period.isActive())
        m_period.start();
    else if (mine == 0)
        m_period.stop();
    notifyListeners();
}

// Folds several triggers into one round: a login and an answer in the same pass of the event loop
// queue a single call. The flag drops before sendWaiting() so that a trigger during the round can
// queue another.
void WaitingSalesProvider::scheduleSend()
{
    if (m_sendScheduled || !m_journal)
        return;
    m_sendScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_sendScheduled = false;
        sendWaiting();
    });
}

void WaitingSalesProvider::forget(const QString &idempotencyKey)
{
    m_inDelivery.remove(idempotencyKey);
    if (!m_journal)
        return;
    try {
        m_journal->remove(idempotencyKey);
    } catch (const std::exception &e) {
        // Sent again later under the same key, the back end answers with
        // the stored sale: nothing is recorded twice.
        console::print(QStringLiteral("Sale journal: ") + errorText(e));
    }
    refresh();
}

// Turns one post into a value instead of an exception, as C++ allows no co_await inside a catch
// block and deliverNewSale pauses between tries. The error is kept as an exception_ptr so that its
// type survives a later rethrow.
QCoro::Task<WaitingSalesProvider::Attempt>
WaitingSalesProvider::tryOnce(std::shared_ptr<TransactionRepository> repository, Json body, QString idempotencyKey)
{
    Attempt attempt;
    try {
        auto request = repository->postSale(std::move(body), idempotencyKey);
        attempt.reply = co_await request;
        attempt.outcome = attempt.reply ? Outcome::Stored : Outcome::SessionRefused;
    } catch (const HttpStatusError &e) {
        attempt.error = std::current_exception();
        attempt.message = e.message();
        attempt.outcome = isTransient(e.status()) ? Outcome::Unanswered : Outcome::Refused;
    } catch (...) {
        // No answer, a time-out, a refused or reset connection, or an
        // answer that could not be read: the back end may or may not have
        // stored it, so it is kept and sent again under the same key.
        attempt.error = std::current_exception();
        attempt.outcome = Outcome::Unanswered;
    }
    co_return attempt;
}

QCoro::Task<WaitingSalesProvider::Delivery>
WaitingSalesProvider::deliverNewSale(std::shared_ptr<TransactionRepository> repository, Json body,
                                     QString organizationId, QString userId)
{
    // Holds the object across each suspension, since members are used again after the co_await.
    auto self = keepAlive();
    JournalSale sale;
    // Made once, outside the loop: all tries and any later round carry the same key.
    sale.idempotencyKey = TransactionRepository::newIdempotencyKey();
    sale.organizationId = organizationId;
    sale.userId = userId;
    sale.body = body;
    sale.confirmedAt = QDateTime::currentDateTimeUtc();
    bool journaled = false;
    if (m_journal) {
        try {
            m_journal->add(sale);
            journaled = true;
        } catch (const std::exception &e) {
            console::print(QStringLiteral("Sale journal: ") + errorText(e));
        }
    }
    // Not sent by a round of sendWaiting() while this runs.
    m_inDelivery.insert(sale.idempotencyKey);

    QElapsedTimer since;
    since.start();
    // A copy, so that setRetryDelaysMs() during a pause cannot change the list this loop indexes.
    const QList<int> delays = retryDelays();
    Attempt attempt;
    for (int tried = 0;; ++tried) {
        auto trying = tryOnce(repository, body, sale.idempotencyKey);
        attempt = co_await std::move(trying);
        // With delays of 500, 1000 and 2000 ms the pauses follow tries 0, 1 and 2, and try 3 is
        // the last. The size test comes before delays.at(tried), which it guards. A pause that
        // would reach the time-out also ends the loop: with a limit of 10000 ms and 9600 ms gone,
        // 500 more would make 10100.
        if (attempt.outcome != Outcome::Unanswered || tried >= delays.size()
            || since.elapsed() + delays.at(tried) >= http::requestTimeoutMs())
            break;
        console::print(QStringLiteral("Sale not confirmed by the back end, trying again: ")
                       + errorText(attempt.error));
        co_await QCoro::sleepFor(std::chrono::milliseconds(delays.at(tried)));
    }

    if (attempt.outcome == Outcome::Unanswered && journaled) {
        // The key is freed so that later rounds may pick the sale up from the journal.
        m_inDelivery.remove(sale.idempotencyKey);
        console::print(QStringLiteral("Sale saved on this till, waiting to be sent: ") + errorText(attempt.error));
        refresh();
        co_return Delivery{.stored = std::nullopt, .waiting = true};
    }
    // Answered (stored or refused), or not kept: the journal lets it go.
    forget(sale.idempotencyKey);
    // Set after a refusal, and after no answer for a sale that was not journaled; a 401 leaves it
    // null.
    if (attempt.error) {
        console::print(QStringLiteral("Error recording sale: ") + errorText(attempt.error));
        std::rethrow_exception(attempt.error);
    }
    // After a 401 there is no reply: storedSale fails as recordSale does.
    co_return Delivery{.stored = TransactionRepository::storedSale(attempt.reply), .waiting = false};
}

QCoro::Task<void> WaitingSalesProvider::sendWaiting()
{
    auto self = keepAlive();
    if (!m_journal)
        co_return;
    // One round runs at a time: a second call only leaves a mark, and the running round then reads
    // the journal once more unless it has to stop.
    if (m_sending) {
        m_sendAgain = true;
        co_return;
    }
    m_sending = true;
    notifyListeners();

    bool stop = false;
    do {
        m_sendAgain = false;
        if (!m_auth || !m_auth->isAuth())
            break;
        QList<JournalSale> sales;
        try {
            sales = m_journal->waiting();
        } catch (const std::exception &e) {
            console::print(QStringLiteral("Sale journal: ") + errorText(e));
            break;
        }
        // The current session's client: its token is read at each request.
        auto repository =
            std::make_shared<TransactionRepository>(std::make_shared<ApiService>(m_auth, m_apiBaseUrl));
        for (const JournalSale &sale : std::as_const(sales)) {
            // Checked for each sale, because the session or m_inDelivery may have changed during
            // the last co_await.
            if (!belongsTo(sale, m_auth) || m_inDelivery.contains(sale.idempotencyKey))
                continue;
            auto trying = tryOnce(repository, sale.body, sale.idempotencyKey);
            const Attempt attempt = co_await std::move(trying);
            try {
                switch (attempt.outcome) {
                case Outcome::Stored:
                    console::print(QStringLiteral("Waiting sale sent: ") + sale.idempotencyKey);
                    m_journal->remove(sale.idempotencyKey);
                    break;
                case Outcome::Refused:
                    console::print(QStringLiteral("Waiting sale refused by the back end: ") + attempt.message);
                    m_journal->markRefused(sale.idempotencyKey, attempt.message);
                    break;
                case Outcome::Unanswered:
                case Outcome::SessionRefused:
                    // The break below leaves only the switch, hence the flag. If the second of
                    // three sales gets no answer, the first is gone from the journal and the other
                    // two stay, in order, for the next trigger.
                    stop = true;
                    break;
                }
            } catch (const std::exception &e) {
                console::print(QStringLiteral("Sale journal: ") + errorText(e));
                // A sale that could not be taken out stays journaled and goes out again later
                // under its key.
                stop = true;
            }
            refresh();
            if (stop)
                break;
        }
    } while (m_sendAgain && !stop);

    // Cleared before refresh(), whose notification then shows isSending as false.
    m_sending = false;
    refresh();
}

QCoro::QmlTask WaitingSalesProvider::sync()
{
    return sendWaiting();
}

// A key not found among the refused sales removes nothing; the list is still reread and listeners
// are notified.
void WaitingSalesProvider::discardRefused(const QString &idempotencyKey)
{
    if (!m_journal)
        return;
    try {
        // Only a refused sale can be discarded; a waiting one stays.
        for (const JournalSale &sale : m_journal->refused())
            if (sale.idempotencyKey == idempotencyKey) {
                m_journal->remove(idempotencyKey);
                console::print(QStringLiteral("Refused sale discarded: ") + idempotencyKey);
            }
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Sale journal: ") + errorText(e));
    }
    refresh();
}

} // namespace kelmora
