// The sales history a page at a time, the back end's sales summary, large
// answers decoded off the UI thread, and log lines with bodies cut short;
// against the scripted HTTP server on 127.0.0.1.
#include "core/background_json.h"
#include "core/console_log.h"
#include "log_capture.h"
#include "providers/sales_provider.h"
#include "repositories/transaction_repository.h"
#include "tst_sales_support.h"

#include <QRegularExpression>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

// The number serves as both id and amount, because arg() fills every %1: storedSale(51) has the id
// "s51" and a totalAmount of 51. The tests can therefore tell from an id alone which page a sale
// came from.
QByteArray storedSale(int n)
{
    return QStringLiteral(R"({"_id":"s%1","organizationId":"o1","userId":"u1","customerId":null,)"
                          R"("transactionDate":"2025-06-30T10:20:30.000","totalAmount":%1,"paymentMethod":"Cash",)"
                          R"("discount":0,"amountTendered":0,"changeAmount":0,"items":[]})")
        .arg(n)
        .toUtf8();
}

// sales first, first+1, ... (count of them) as one page's answer.
QByteArray pageOf(int first, int count, const QByteArray &asOf = "as-of-1")
{
    // The answer says page 1 and limit 50 whatever was asked for and however many sales it holds.
    // The page numbers the tests expect in later requests are therefore not copied from the
    // answer, and a short page shows only in the count of its sales.
    QByteArrayList sales;
    for (int i = 0; i < count; ++i)
        sales << storedSale(first + i);
    return "{\"data\":[" + sales.join(',') + "],\"page\":1,\"limit\":50,\"asOf\":\"" + asOf + "\"}";
}

} // namespace

// Each test makes its own SalesFixture, scripts the answers first, then awaits a provider call and
// checks both the provider's state and the requests the server recorded. A back-end failure does
// not surface as an error of the awaited call; it has to be read from the provider's error
// message.
class TestSalesHistory : public QObject
{
    Q_OBJECT
private slots:
    // Pages of 50 with the first page's asOf, appended, until a short page.
    void pagesUntilAShortOne()
    {
        SalesFixture f;
        f.backend.reply("GET", "transactions", 200, pageOf(1, 50));
        QVERIFY(!await(f.provider->fetchTransactions()).error);
        QCOMPARE(int(f.provider->transactions().size()), 50);
        QVERIFY(f.provider->hasMore());
        // takeRequests() also empties the server's record, so later counts in this test start from
        // zero. The first page is asked for without asOf, since no answer has supplied one yet.
        RecordedRequest first = f.backend.server.takeRequests().first();
        QCOMPARE(first.rawQuery, QString("page=1&limit=50"));

        // Two answers queued for one path are used in order: sales 51 to 100 for page 2, then 101
        // to 103 for page 3. Three sales are fewer than the limit of 50, which is what ends the
        // paging.
        f.backend.reply("GET", "transactions", 200, pageOf(51, 50));
        f.backend.reply("GET", "transactions", 200, pageOf(101, 3));
        QVERIFY(!await(f.provider->loadMoreTransactions()).error);
        QVERIFY(!await(f.provider->loadMoreTransactions()).error);
        const auto requests = f.backend.server.takeRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].rawQuery, QString("page=2&limit=50&asOf=as-of-1"));
        QCOMPARE(requests[1].rawQuery, QString("page=3&limit=50&asOf=as-of-1"));
        QCOMPARE(int(f.provider->transactions().size()), 103);
        // Index 50 is the first sale of the second page, so finding s51 there shows that the pages
        // join without a gap or an overlap; 50 + 50 + 3 gives the 103 above.
        QCOMPARE(f.provider->transactions().at(50).id(), QString("s51"));
        QCOMPARE(f.provider->transactions().last().id(), QString("s103"));
        QVERIFY(!f.provider->hasMore());
        QVERIFY(!f.provider->isLoadingMore());

        // Nothing more to ask for; a refresh starts again from page 1 and
        // replaces the list.
        QVERIFY(!await(f.provider->loadMoreTransactions()).error);
        // The record was emptied before this call, so zero means that loading more after the last
        // page sends nothing and still finishes without an error.
        QCOMPARE(f.backend.server.requestCount(), 0);
        f.backend.reply("GET", "transactions", 200, pageOf(900, 2, "as-of-2"));
        QVERIFY(!await(f.provider->fetchTransactions()).error);
        QCOMPARE(saleIdsOf(f.provider->transactions()), (QStringList{"s900", "s901"}));
        // The model has to follow the replacement as well: its rows go from 103 down to 2, not up
        // to 105.
        QCOMPARE(f.provider->transactionsModel()->rowCount(), 2);
    }

    // A further page still on its way when a refresh starts is dropped; a
    // failed further page keeps the list and is asked for again.
    void furtherPagesAndRefreshes()
    {
        SalesFixture f;
        f.backend.reply("GET", "transactions", 200, pageOf(1, 50));
        QVERIFY(!await(f.provider->fetchTransactions()).error);

        // Holding the answer back keeps page 2 under way until the refresh has started too. The
        // waits below count from the start of the test, as nothing has emptied the record: first
        // page, held page, refresh.
        f.backend.server.reply("GET", Backend::path("transactions"),
                               Response::json(200, pageOf(51, 50)).heldUntilReleased());
        auto stale = f.provider->loadMoreTransactions();
        QVERIFY(f.backend.server.waitForRequests(2));
        QVERIFY(f.provider->isLoadingMore());
        f.backend.reply("GET", "transactions", 200, pageOf(500, 50, "as-of-2"));
        auto refresh = f.provider->fetchTransactions();
        QVERIFY(f.backend.server.waitForRequests(3));
        f.backend.server.releaseAll();
        // The overtaken call still finishes, and without an error, although its sales are thrown
        // away. Were s51 to s100 appended after all, the list would hold 100 sales or end with
        // s100.
        QVERIFY(!await(std::move(stale)).error);
        QVERIFY(!await(std::move(refresh)).error);
        QCOMPARE(int(f.provider->transactions().size()), 50);
        QCOMPARE(f.provider->transactions().first().id(), QString("s500"));
        QCOMPARE(f.provider->transactions().last().id(), QString("s549"));

        f.backend.server.takeRequests();
        // The refresh brought a full page, so there is more to load and the next request is for
        // page 2 again, this time with the asOf of the refresh.
        f.backend.reply("GET", "transactions", 500, R"({"message":"boom"})");
        LogCapture log;
        QVERIFY(!await(f.provider->loadMoreTransactions()).error);
        QCOMPARE(f.provider->errorMessageText(), QString("Failed to fetch transactions: Exception: boom"));
        QCOMPARE(int(f.provider->transactions().size()), 50);
        f.backend.reply("GET", "transactions", 200, pageOf(550, 10, "as-of-2"));
        QVERIFY(!await(f.provider->loadMoreTransactions()).error);
        const auto requests = f.backend.server.takeRequests();
        QCOMPARE(requests.size(), 2);
        // A failed page must not move the page counter on. Both requests ask for page 2; asking
        // for page 3 the second time would leave a hole in the list. The later success also clears
        // the error message.
        QCOMPARE(requests[0].rawQuery, requests[1].rawQuery);
        QCOMPARE(requests[1].rawQuery, QString("page=2&limit=50&asOf=as-of-2"));
        QCOMPARE(int(f.provider->transactions().size()), 60);
        QVERIFY(!f.provider->errorMessage());
    }

    void summary_data()
    {
        // The error column holds the beginning that the message must have. An empty one stands for
        // success, and only then is a summary expected.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("figures") << 200 << QByteArray(R"({"data":{"count":3,"totalCents":3050}})") << "";
        QTest::newRow("no data") << 200 << QByteArray(R"({"count":3})")
                                 << "Failed to fetch the sales summary: Exception: Failed to load the sales summary: "
                                    "Invalid response format";
        // 30.5 is a valid JSON number but not a whole count of cents, so it is refused with a type
        // error instead of being rounded. The text after the prefix is left open.
        QTest::newRow("not whole cents") << 200 << QByteArray(R"({"data":{"count":3,"totalCents":30.5}})")
                                         << "Failed to fetch the sales summary: TypeError: ";
        QTest::newRow("refused") << 503 << QByteArray(R"({"message":"later"})")
                                 << "Failed to fetch the sales summary: Exception: later";
    }
    void summary()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        SalesFixture f;
        f.backend.reply("GET", "reports/sales-summary", status, answer);
        LogCapture log;
        QVERIFY(!await(f.provider->fetchSummary()).error);
        QVERIFY(!f.provider->isLoadingSummary());
        QVERIFY2(startsAs(f.provider->errorMessageText(), error), qPrintable(f.provider->errorMessageText()));
        QCOMPARE(f.provider->summary().has_value(), error.isEmpty());
        if (f.provider->summary()) {
            QCOMPARE(f.provider->summary()->count(), qint64(3));
            QCOMPARE(f.provider->summary()->totalCents(), qint64(3050));
        }
    }

    // A page too large for the UI thread is decoded on another; the event
    // loop keeps running meanwhile, and a body that is not JSON still fails
    // with the decoder's error.
    void largeAnswersDecodedOffTheUiThread()
    {
        SalesFixture f;
        QByteArray big = pageOf(1, 200);
        // Guards the test itself: if the threshold ever rises above the size of this body, the
        // test fails here instead of quietly decoding on the UI thread.
        QVERIFY(big.size() > json::kBackgroundParseSize);
        f.backend.reply("GET", "transactions", 200, big);
        QVERIFY(!await(f.provider->fetchTransactions()).error);
        QCOMPARE(int(f.provider->transactions().size()), 200);

        // Spaces are legal between JSON tokens, so the decoder gets through some 40,000 bytes
        // before it fails at "oops".
        f.backend.reply("GET", "transactions", 200, "{\"data\":[" + QByteArray(40000, ' ') + "oops");
        LogCapture log;
        QVERIFY(!await(f.provider->fetchTransactions()).error);
        QVERIFY2(f.provider->errorMessageText().startsWith("Failed to fetch transactions: FormatException: "),
                 qPrintable(f.provider->errorMessageText()));
        // A refresh that fails leaves the 200 sales of the one before in place.
        QCOMPARE(int(f.provider->transactions().size()), 200);
    }

    // Lines that carry a body keep their beginning and are cut at 2,048
    // characters, then "… (N bytes)".
    void logLinesCutLongBodies()
    {
        QCOMPARE(console::bounded("short"), QString("short"));
        // A text of exactly kBodyLimit characters is returned unchanged; the cut begins one
        // character later.
        const QString exact(console::kBodyLimit, QChar('x'));
        QCOMPARE(console::bounded(exact), exact);
        // The two figures use different units. The cut counts UTF-16 units, the note counts the
        // UTF-8 bytes of the whole text: 3000 times é, at two bytes each, gives 6000.
        const QString longer = QString(3000, QChar(u'é'));
        QCOMPARE(console::bounded(longer), QString(2048, QChar(u'é')) + QString::fromUtf8("… (6000 bytes)"));
        // A character outside the BMP is never cut in half.
        const QString emoji = QString(2047, QChar('a')) + QString::fromUtf8("😀") + "tail";
        // The emoji takes two UTF-16 units, at positions 2047 and 2048, so a cut at 2048 would
        // split the pair. The cut moves back to 2047, and the note still counts everything: 2047 +
        // 4 + 4 = 2055 bytes.
        QCOMPARE(console::bounded(emoji), QString(2047, QChar('a')) + QString::fromUtf8("… (2055 bytes)"));

        SalesFixture f;
        f.backend.reply("GET", "transactions", 200, pageOf(1, 50));
        LogCapture log;
        QVERIFY(!await(f.provider->fetchTransactions()).error);
        const QStringList responses = log.lines().filter(QRegularExpression("^Response: "));
        QCOMPARE(responses.size(), 1);
        // The line shows the decoded body, with keys and strings unquoted, not the JSON text as it
        // was received.
        QVERIFY(responses[0].startsWith("Response: {data: [{_id: s1, "));
        QVERIFY2(responses[0].contains(QRegularExpression("… \\(\\d+ bytes\\)$")), qPrintable(responses[0].right(40)));

        Json body = Json::object();
        body["note"] = std::string(5000, 'n');
        f.backend.reply("POST", "things", 201, "{}");
        QVERIFY(!await(f.backend.api->post("things", body)).error);
        // Bodies that are sent are cut like those received. The pattern goes straight from the n's
        // to the ellipsis, as the closing brace lies beyond the cut.
        const QStringList posts = log.lines().filter(QRegularExpression("^ApiService: Sending POST request to "));
        QCOMPARE(posts.size(), 1);
        QVERIFY2(posts[0].contains(QRegularExpression("^ApiService: Sending POST request to .* with data: "
                                                      "\\{note: n+… \\(\\d+ bytes\\)$")),
                 qPrintable(posts[0].right(40)));
    }
};

// No window is needed here, so a QCoreApplication is enough; its event loop drives the network
// traffic the tests wait for.
QTEST_GUILESS_MAIN(TestSalesHistory)
#include "tst_sales_history.moc"
