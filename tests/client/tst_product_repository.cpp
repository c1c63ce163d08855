/*
 * Runs the product repository's calls against a test server and checks both sides of the exchange:
 * the value or error text that comes back, and the request the server recorded. Each test builds
 * its own Catalogue, so replies and recorded requests do not carry over between tests or data
 * rows. A reply is queued before the call that needs it, the returned task is awaited through
 * awaitInto or awaitDone, and the outcome is read from Ended. Errors are compared as text, whose
 * prefix tells an Exception from a TypeError.
 */
#include "log_capture.h"
#include "tst_product_fixture.h"

#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, and
// QFETCH reads the row's columns by name.
class TestProductRepository : public QObject
{
    Q_OBJECT
private slots:
    // The answer to GET products: either the ids read, or the error text.
    void getAllProducts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        // Empty means the call must succeed and ids is compared; otherwise it is the beginning of
        // the expected error text.
        QTest::addColumn<QString>("error");

        const QString invalid = "Exception: Failed to load products: Invalid response format";
        QTest::newRow("page in order") << 200 << page(3, "a") << QStringList{"a1", "a2", "a3"} << "";
        QTest::newRow("empty data") << 200 << QByteArray(R"({"data":[]})") << QStringList{} << "";
        // A missing key and a null value are told apart: {} gives the invalid format message,
        // while {"data":null} further down gives a TypeError.
        QTest::newRow("no data key") << 200 << QByteArray("{}") << QStringList{} << invalid;
        QTest::newRow("empty body") << 200 << QByteArray() << QStringList{} << invalid;
        QTest::newRow("a list, not an object") << 200 << QByteArray("[1]") << QStringList{} << invalid;
        QTest::newRow("401: nothing came back") << 401 << QByteArray(R"({"message":"expired"})")
                                               << QStringList{} << invalid;
        QTest::newRow("null data is a type error") << 200 << QByteArray(R"({"data":null})")
                                                   << QStringList{} << "TypeError: ";
        // Only the stock of 1.5 is out of order here, as it is not a whole number. The page fails
        // as a whole and the product is not skipped.
        QTest::newRow("one bad product fails the page")
            << 200 << QByteArray(R"({"data":[{"_id":"x","name":"X","price":1,"stock":1.5,"organizationId":"o"}]})")
            << QStringList{} << "TypeError: ";
        QTest::newRow("back-end message passes through")
            << 500 << QByteArray(R"({"message":"database down"})") << QStringList{}
            << "Exception: database down";
    }
    void getAllProducts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        QFETCH(QString, error);

        Catalogue c;
        c.reply("GET", "products", status, body);
        QList<Product> products;
        const ApiService::QueryParams query{{"page", "1"}, {"limit", "20"}, {"search", "green tea"}};
        const Ended end = awaitInto(c.repository->getAllProducts(query),
            [&](QList<Product> got) { products = std::move(got); });
        QVERIFY(end.finished);
        if (error.isEmpty()) {
            QVERIFY2(!end.error, qPrintable(end.errorText()));
            QCOMPARE(idsOf(products), ids);
        } else {
            QVERIFY(end.error);
            // Compared as a prefix because the rows for type errors give only "TypeError: " and
            // leave the detail after it open.
            QVERIFY2(end.errorText().startsWith(error), qPrintable(end.errorText()));
        }
        // value(0) returns an empty record when nothing was sent, so the comparisons below fail
        // cleanly where at(0) would assert.
        const RecordedRequest request = c.server.requests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QString("/api/v1/products"));
        // The recorded pairs are compared in order and in decoded form, with the space in "green
        // tea" intact.
        QCOMPARE(request.query, (QList<QPair<QString, QString>>{{"page", "1"}, {"limit", "20"}, {"search", "green tea"}}));
    }

    void addProductPostsWithoutIdAndLogs()
    {
        Catalogue c;
        c.reply("POST", "products", 201, wrapData(productJson("new-1", "Tea")));
        // Has to exist before the call, since the line it looks for is logged while the product is
        // being added.
        LogCapture log;
        std::optional<Product> created;
        const Ended end = awaitInto(c.repository->addProduct(Product("Tea", 10, 4)),
                                    [&](Product p) { created = std::move(p); });
        QVERIFY2(!end.error, qPrintable(end.errorText()));
        QCOMPARE(created->idText(), QString("new-1"));

        const RecordedRequest request = c.server.requests().value(0);
        QCOMPARE(request.path, QString("/api/v1/products"));
        // Parsing and dumping both sides takes formatting out of the comparison. The expected
        // product has no id, so an _id in the body would fail here; new-1 comes only from the
        // answer.
        QCOMPARE(json::dump(json::parse(request.body)), json::dump(Product("Tea", 10, 4).toJson()));
        // Looks at the raw bytes: a whole price of 10 must still be written with its decimal part.
        QVERIFY(request.body.contains(R"("price":10.0)"));
        QCOMPARE(log.matching("Update Product ").size(), 1);
        // Adding logs under the words "Update Product" as well, and what it logs is the whole
        // answer with its data wrapper, not just the product.
        QVERIFY(log.matching("Update Product ").first().startsWith("Update Product {data: {_id: new-1, name: Tea"));

        // An answer without `data` (here the empty outcome of a 401).
        c.reply("POST", "products", 401, "{}");
        // Wraps the call in a Task<void>, dropping the product, as only the error matters. The
        // Catalogue is a parameter and not a capture because parameters live in the coroutine's
        // own frame, while captures live in the lambda object.
        const Ended refused = awaitDone([](Catalogue &c) -> QCoro::Task<void> {
            co_await c.repository->addProduct(Product("Tea", 10, 4));
        }(c));
        QCOMPARE(refused.errorText(), QString("Exception: Failed to add product: Invalid response format"));
        QVERIFY(log.contains("Update Product null"));
    }

    void updateProduct()
    {
        Catalogue c;
        // No id: refused before anything is sent.
        const Ended noId = awaitDone([](Catalogue &c) -> QCoro::Task<void> {
            co_await c.repository->updateProduct(Product("Tea", 1, 1));
        }(c));
        QCOMPARE(noId.errorText(), QString("Exception: Product ID is required for update."));
        // The error text alone would not show that the check comes before the network call; the
        // request count does.
        QCOMPARE(c.server.requestCount(), 0);

        // The space and the slash in the id test that it reaches the server whole as part of the
        // path, and unchanged in the body.
        const Product edited("Green tea", 3, 7, {.id = "p 1/x"});
        c.reply("PUT", "products/p 1/x", 200, wrapData(productJson("p 1/x", "Green tea", 7)));
        std::optional<Product> stored;
        const Ended end = awaitInto(c.repository->updateProduct(edited),
                                    [&](Product p) { stored = std::move(p); });
        QVERIFY2(!end.error, qPrintable(end.errorText()));
        QCOMPARE(stored->name(), QString("Green tea"));
        const RecordedRequest request = c.server.requests().value(0);
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.path, QString("/api/v1/products/p 1/x"));
        // Unlike adding, updating sends the id in the body too, and as its first key.
        QVERIFY(request.body.startsWith(R"({"_id":"p 1/x","name":"Green tea")"));

        // Here data is present but is a string, which is a TypeError. The next reply has no data
        // key at all and gives the invalid format message instead.
        c.reply("PUT", "products/p 1/x", 200, R"({"data":"ok"})");
        const Ended notObject = awaitDone([](Catalogue &c, Product p) -> QCoro::Task<void> {
            co_await c.repository->updateProduct(p);
        }(c, edited));
        QVERIFY2(notObject.errorText().startsWith("TypeError: "), qPrintable(notObject.errorText()));

        c.reply("PUT", "products/p 1/x", 200, R"({"product":{}})");
        const Ended noData = awaitDone([](Catalogue &c, Product p) -> QCoro::Task<void> {
            co_await c.repository->updateProduct(p);
        }(c, edited));
        QCOMPARE(noData.errorText(), QString("Exception: Failed to update product: Invalid response format"));
    }

    // Delete and stock update do not read the answer: a 401 completes normally.
    void deleteAndStock_data()
    {
        QTest::addColumn<int>("status");
        // The complete expected error text; empty means the call completes normally.
        QTest::addColumn<QString>("error");
        QTest::newRow("ok, empty body") << 200 << "";
        QTest::newRow("401") << 401 << "";
        QTest::newRow("404 with message") << 404 << "Exception: Product not found";
    }
    void deleteAndStock()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        Catalogue c;
        // The 401 row also gets a body with a message, so its empty error shows that the status
        // decides and the message is ignored. With 404 the same body becomes the error.
        const QByteArray body = status == 200 ? QByteArray() : QByteArray(R"({"message":"Product not found"})");
        c.reply("DELETE", "products/p1", status, body);
        c.reply("PUT", "products/p1/stock", status, body);

        // The two calls are awaited one after the other, which fixes the order of the recorded
        // requests checked below.
        QCOMPARE(awaitDone(c.repository->deleteProduct("p1")).errorText(), error);
        // The callback ignores its optional product because only the way the call ended matters
        // here.
        QCOMPARE(awaitInto(c.repository->updateStock("p1", 7), [](const std::optional<Product> &) {}).errorText(), error);

        const auto requests = c.server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("DELETE"));
        QCOMPARE(requests[0].path, QString("/api/v1/products/p1"));
        QVERIFY(requests[0].body.isEmpty());
        QCOMPARE(requests[1].method, QByteArray("PUT"));
        QCOMPARE(requests[1].path, QString("/api/v1/products/p1/stock"));
        // The stock update sends just the new number, not the whole product.
        QCOMPARE(requests[1].body, QByteArray(R"({"stock":7})"));
    }
};

// No window or font is needed, but the coroutines and sockets still need the event loop of a core
// application.
QTEST_GUILESS_MAIN(TestProductRepository)
#include "tst_product_repository.moc"
