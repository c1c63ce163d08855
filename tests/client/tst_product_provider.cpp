/*
 * Drives the product provider through the real HTTP client against a scripted local server and
 * checks what it sends, which list and paging state it keeps, and how it reports failures. Apart
 * from modelRemoveRows, which uses the list model alone, each test builds its own Catalogue,
 * queues the server's answers, starts a provider call and waits for it to end. It then compares
 * the recorded requests, the products and often the notification count. Tests about overlapping
 * requests hold an answer back and must release it before awaiting the call that depends on it.
 */
#include "log_capture.h"
#include "tst_product_fixture.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

using Query = QList<QPair<QString, QString>>;

class TestProductProvider : public QObject
{
    Q_OBJECT
private slots:
    // "query" holds the decoded parameters in the order sent, "rawQuery" the text on the wire.
    // Both are checked because decoding hides how a space was encoded.
    void firstPageQuery_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("lowStock");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<Query>("query");
        QTest::addColumn<QString>("rawQuery");

        QTest::newRow("opening") << "" << false << false << Query{{"page", "1"}, {"limit", "20"}}
                                 << "page=1&limit=20";
        // Parameters go out as page, limit, search and then the filters in the order given; the
        // space in "green tea" travels as a plus sign.
        QTest::newRow("search and both filters")
            << "green tea" << true << true
            << Query{{"page", "1"}, {"limit", "20"}, {"search", "green tea"}, {"isLowStock", "true"}, {"isExpired", "true"}}
            << "page=1&limit=20&search=green+tea&isLowStock=true&isExpired=true";
        QTest::newRow("one filter") << "" << false << true
                                    << Query{{"page", "1"}, {"limit", "20"}, {"isExpired", "true"}}
                                    << "page=1&limit=20&isExpired=true";
    }
    void firstPageQuery()
    {
        QFETCH(QString, search);
        QFETCH(bool, lowStock);
        QFETCH(bool, expired);
        QFETCH(Query, query);
        QFETCH(QString, rawQuery);

        Catalogue c;
        // A filter that is off is left out of the list, not passed as false.
        ProductFilters filters;
        if (lowStock)
            filters.append({"isLowStock", true});
        if (expired)
            filters.append({"isExpired", true});
        c.reply("GET", "products", 200, page(2, "p"));
        const Ended end = awaitDone(c.provider->fetchProducts(
            {.filters = filters, .isNewSearchOrFilter = true, .searchQuery = search}));
        QVERIFY2(!end.error, qPrintable(end.errorText()));
        // value(0) gives an empty request if nothing was sent, so the comparison fails cleanly
        // instead of reading past the end.
        QCOMPARE(c.server.requests().value(0).query, query);
        QCOMPARE(c.server.requests().value(0).rawQuery, rawQuery);
        QCOMPARE(c.provider->searchQuery(), search);
    }

    // A filter whose key repeats an earlier parameter takes its place; null
    // filters are left out; other values are sent in their text form.
    void filterValuesAndKeys()
    {
        Catalogue c;
        c.reply("GET", "products", 200, page(1, "p"));
        awaitDone(c.provider->fetchProducts(
            {.filters = ProductFilters{{"limit", 5}, {"skip", nullptr}, {"minStock", 2.5}, {"tag", "a b"}},
             .isNewSearchOrFilter = true}));
        // The default limit of 20 sits in second place and is replaced there by the filter's 5, so
        // limit appears once; "skip" is null and is missing from the query.
        QCOMPARE(c.server.requests().value(0).query,
                 (Query{{"page", "1"}, {"limit", "5"}, {"minStock", "2.5"}, {"tag", "a b"}}));
    }

    // Walks one listing through pages of 20, 20 and 0 products. currentPage names the page to ask
    // for next, so it goes from 1 to 2, 3 and 4.
    void pagingToTheEnd()
    {
        Catalogue c;
        ProductListModel *model = c.provider->productsModel();
        // Watches the model for the whole test and fails it if a signal and the model's actual
        // rows disagree. It is declared after the Catalogue and so is destroyed before the model
        // it watches.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        LogCapture log;

        c.reply("GET", "products", 200, page(20, "a"));
        awaitDone(c.provider->fetchProducts({.isNewSearchOrFilter = true, .searchQuery = "tea"}));
        QCOMPARE(c.provider->products().size(), 20);
        // A page as long as the limit of 20 leaves open whether more follow, so hasMore stays
        // true.
        QVERIFY(c.provider->hasMore());
        QCOMPARE(c.provider->currentPage(), 2);
        QCOMPARE(c.notifications, 2); // loading, then done
        QVERIFY(log.lines().contains("Products fetched. Page: 1, Count: 20."));

        // The next page, asked with another search text but no new listing:
        // the listing's own search is kept.
        c.reply("GET", "products", 200, page(20, "b"));
        awaitDone(c.provider->fetchProducts({.searchQuery = "ignored"}));
        // The page number comes from the provider, and "tea" from the call that opened the
        // listing.
        QCOMPARE(c.server.requests().value(1).query,
                 (Query{{"page", "2"}, {"limit", "20"}, {"search", "tea"}}));
        QCOMPARE(c.provider->products().size(), 40);
        // Index 20 is the first product of the second page, right after a1 to a20.
        QCOMPARE(c.provider->products().at(20).idText(), QString("b1"));
        // The page was appended as rows 20..39, never by a reset.
        QCOMPARE(inserted.size(), 2);
        // Arguments 1 and 2 of rowsInserted are the first and last new row: 20 rows were present,
        // 20 came, so they are 20 and 39.
        QCOMPARE(inserted.at(1).at(1).toInt(), 20);
        QCOMPARE(inserted.at(1).at(2).toInt(), 39);
        // The spy was set before the first load, so even opening the listing on the empty model
        // did not reset it.
        QCOMPARE(reset.size(), 0);

        c.reply("GET", "products", 200, R"({"data":[]})");
        awaitDone(c.provider->loadMoreProducts());
        QVERIFY(!c.provider->hasMore());
        // An empty page still counts as fetched and moves the number on from 3 to 4.
        QCOMPARE(c.provider->currentPage(), 4);
        QCOMPARE(c.provider->products().size(), 40);
        QVERIFY(log.lines().contains("Products fetched. Page: 3, Count: 0."));

        // Exhausted: neither call sends or notifies.
        const int before = c.notifications;
        awaitDone(c.provider->fetchProducts());
        awaitDone(c.provider->loadMoreProducts());
        // The three pages above are still the only requests sent.
        QCOMPARE(c.server.requestCount(), 3);
        QCOMPARE(c.notifications, before);
    }

    // When the total is an exact multiple of the limit, the end shows only with an empty page,
    // which costs one more request.
    void twentyThenNothing()
    {
        Catalogue c;
        QVERIFY(c.loadFirstPage(20));
        c.reply("GET", "products", 200, R"({"data":[]})");
        awaitDone(c.provider->loadMoreProducts());
        QVERIFY(!c.provider->hasMore());
        QCOMPARE(c.provider->currentPage(), 3);
        QCOMPARE(c.provider->products().size(), 20);
    }

    void failedPages()
    {
        Catalogue c;
        LogCapture log;
        c.reply("GET", "products", 500, R"({"message":"database down"})");
        const Ended end = awaitDone(c.provider->fetchProducts({.isNewSearchOrFilter = true}));
        QVERIFY(!end.error); // never raises
        // The text is built in layers: the provider's prefix, then the exception with the message
        // from the response body.
        const QString expected = "Failed to fetch products: Exception: database down";
        QCOMPARE(c.provider->errorMessage(), std::optional<QString>(expected));
        QVERIFY(log.lines().contains(expected));
        QVERIFY(c.provider->products().isEmpty());
        // A failed load does not advance the page, so a retry asks for the same one.
        QCOMPARE(c.provider->currentPage(), 1);
        QVERIFY(!c.provider->isLoading());

        // A failed further page keeps the list; the next try asks the same page.
        QVERIFY(c.loadFirstPage(20));
        // A successful load removes the error text that the failed one left.
        QVERIFY(!c.provider->hasError());
        // Empties the record of requests, so that below index 0 is the failing request and index 1
        // the retry.
        c.server.clear();
        c.reply("GET", "products", 401, "{}");
        awaitDone(c.provider->loadMoreProducts());
        // The body {} carries no message of its own, so a general text takes its place.
        QCOMPARE(c.provider->errorMessage(),
                 std::optional<QString>("Failed to fetch products: Exception: Failed to load products: Invalid response format"));
        QCOMPARE(c.provider->products().size(), 20);
        QCOMPARE(c.provider->currentPage(), 2);
        QVERIFY(!c.provider->isLoadingMore());
        c.reply("GET", "products", 200, page(3, "z"));
        awaitDone(c.provider->loadMoreProducts());
        QCOMPARE(c.server.requests().value(1).queryValue("page"), QString("2"));
        // The 20 products kept through the failure plus the 3 from the retry.
        QCOMPARE(c.provider->products().size(), 23);
        QVERIFY(!c.provider->hasError());
    }

    void addReloadsTheCurrentListing()
    {
        Catalogue c;
        c.reply("GET", "products", 200, page(20, "a"));
        awaitDone(c.provider->fetchProducts(
            {.filters = ProductFilters{{"isLowStock", true}}, .isNewSearchOrFilter = true, .searchQuery = "tea"}));
        // Loading a second page first makes the reload visible: the list has to shrink from 40
        // products to the 2 of the new first page.
        c.reply("GET", "products", 200, page(20, "b"));
        awaitDone(c.provider->loadMoreProducts());
        QCOMPARE(c.provider->products().size(), 40);
        c.server.clear();

        c.reply("POST", "products", 201, wrapData(productJson("new")));
        c.reply("GET", "products", 200, page(2, "r"));
        c.notifications = 0;
        const Ended end = awaitDone(c.provider->addProduct(Product("Tea", 1, 1)));
        QVERIFY2(!end.error, qPrintable(end.errorText()));
        // Request 0 is the POST and request 1 the reload. It starts again at page 1 but keeps the
        // search text and the filter of the open listing.
        QCOMPARE(c.server.requests().value(1).query,
                 (Query{{"page", "1"}, {"limit", "20"}, {"search", "tea"}, {"isLowStock", "true"}}));
        // The product returned by the POST has the id "new" and is not in the list: the provider
        // shows what the reload returned and does not insert the new product itself.
        QCOMPARE(idsOf(c.provider->products()), (QStringList{"r1", "r2"}));
        QCOMPARE(c.provider->currentPage(), 2);
        QVERIFY(!c.provider->isLoading());
        QVERIFY(!c.provider->hasError());

        // A failing add records, notifies and raises; the list stays.
        c.reply("POST", "products", 400, R"({"error":"Name taken"})");
        LogCapture log;
        // Unlike fetchProducts, addProduct passes its failure on to the caller. The raised text
        // lacks the prefix that errorMessage carries.
        const Ended failed = awaitDone(c.provider->addProduct(Product("Tea", 1, 1)));
        QCOMPARE(failed.errorText(), QString("Exception: Name taken"));
        QCOMPARE(c.provider->errorMessage(), std::optional<QString>("Failed to add product: Exception: Name taken"));
        QVERIFY(log.lines().contains("Failed to add product: Exception: Name taken"));
        QVERIFY(!c.provider->isLoading());
        QCOMPARE(c.provider->products().size(), 2);
    }

    // A reload that fails inside add leaves no failure text behind.
    void addClearsTheReloadFailure()
    {
        Catalogue c;
        c.reply("POST", "products", 201, wrapData(productJson("new")));
        c.reply("GET", "products", 500, R"({"message":"busy"})");
        // The POST has succeeded, so the add counts as done even though the list could not be
        // refreshed.
        const Ended end = awaitDone(c.provider->addProduct(Product("Tea", 1, 1)));
        QVERIFY(!end.error);
        QVERIFY(!c.provider->hasError());
        QVERIFY(!c.provider->isLoading());
    }

    void updateInPlace()
    {
        Catalogue c;
        QVERIFY(c.loadFirstPage(3));
        QSignalSpy changed(c.provider->productsModel(), &QAbstractItemModel::dataChanged);

        c.reply("PUT", "products/p2", 200, wrapData(productJson("p2", "Renamed")));
        QVERIFY(!awaitDone(c.provider->updateProduct(Product("Renamed", 1, 1, {.id = "p2"}))).error);
        QCOMPARE(idsOf(c.provider->products()), (QStringList{"p1", "p2", "p3"}));
        QCOMPARE(c.provider->products().at(1).name(), QString("Renamed"));
        QCOMPARE(changed.size(), 1);
        // The first argument of dataChanged is the top-left index, so the one signal concerns row
        // 1, where p2 stands; the neighbouring rows are not announced as changed.
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(c.provider->productsModel()->data(c.provider->productsModel()->index(1),
                                                    ProductListModel::NameRole).toString(),
                 QString("Renamed"));

        // Not loaded: succeeds, list unchanged.
        c.reply("PUT", "products/zz", 200, wrapData(productJson("zz")));
        // An updated product that is not in the loaded list is not added to it.
        QVERIFY(!awaitDone(c.provider->updateProduct(Product("Z", 1, 1, {.id = "zz"}))).error);
        QCOMPARE(idsOf(c.provider->products()), (QStringList{"p1", "p2", "p3"}));

        // The missing id is found before anything is sent, so the request count must stay as it is
        // here. The failure is both recorded and raised.
        const int sent = c.server.requestCount();
        const Ended noId = awaitDone(c.provider->updateProduct(Product("Z", 1, 1)));
        QCOMPARE(noId.errorText(), QString("Exception: Product ID is required for update."));
        QCOMPARE(c.provider->errorMessage(),
                 std::optional<QString>("Failed to update product: Exception: Product ID is required for update."));
        QCOMPARE(c.server.requestCount(), sent);
        QVERIFY(!c.provider->isLoading());
    }

    void deleteEveryEntryWithTheId()
    {
        Catalogue c;
        // The back end listed p2 twice (e.g. on two pages).
        Json data = Json::array({productJson("p1"), productJson("p2"), productJson("p3"), productJson("p2")});
        c.reply("GET", "products", 200, wrapData(data));
        // Loading does not remove duplicates, so p2 occupies rows 1 and 3. They are not adjacent,
        // and the delete has to remove them as separate ranges while the tester watches.
        awaitDone(c.provider->fetchProducts({.isNewSearchOrFilter = true}));
        QAbstractItemModelTester tester(c.provider->productsModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);

        c.reply("DELETE", "products/p2", 200, "");
        QVERIFY(!awaitDone(c.provider->deleteProduct("p2")).error);
        QCOMPARE(idsOf(c.provider->products()), (QStringList{"p1", "p3"}));
        QCOMPARE(c.provider->productsModel()->rowCount(), 2);

        c.reply("DELETE", "products/p1", 404, R"({"message":"Product not found"})");
        const Ended failed = awaitDone(c.provider->deleteProduct("p1"));
        QCOMPARE(failed.errorText(), QString("Exception: Product not found"));
        QCOMPARE(c.provider->errorMessage(),
                 std::optional<QString>("Failed to delete product: Exception: Product not found"));
        // The failed delete leaves p1 in place; a product goes only after the back end has
        // accepted the removal.
        QCOMPARE(idsOf(c.provider->products()), (QStringList{"p1", "p3"}));
        QVERIFY(!c.provider->isLoading());
    }

    // Rows by number: only a range wholly inside the list is removed.
    void modelRemoveRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("last two") << 2 << 2 << QStringList{"p0", "p1"};
        QTest::newRow("first") << 0 << 1 << QStringList{"p1", "p2", "p3"};
        QTest::newRow("all") << 0 << 4 << QStringList{};
        // Row 3 exists but row 4 does not, so nothing is removed, not even the valid part of the
        // range.
        QTest::newRow("past the end") << 3 << 2 << QStringList{"p0", "p1", "p2", "p3"};
        QTest::newRow("negative row") << -1 << 1 << QStringList{"p0", "p1", "p2", "p3"};
        // An empty range counts as refused: removeRows returns false and no signal is sent.
        QTest::newRow("none") << 1 << 0 << QStringList{"p0", "p1", "p2", "p3"};
    }
    void modelRemoveRows()
    {
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(QStringList, left);
        ProductListModel model;
        QList<Product> products;
        for (int i = 0; i < 4; ++i)
            products.append(Product::fromJson(productJson(QString("p%1").arg(i))));
        model.append(products);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Created after the append, so the spy counts only what removeRows emits.
        QSignalSpy counted(&model, &ProductListModel::countChanged);

        // The list starts with four products, so any other number left means that the row expects
        // a removal.
        QCOMPARE(model.removeRows(row, count), left.size() != 4);
        QCOMPARE(idsOf(model.products()), left);
        // One signal per call, not per row: removing all four products still gives 1.
        QCOMPARE(counted.count(), left.size() != 4 ? 1 : 0);
    }

    void stockUpdates()
    {
        Catalogue c;
        QVERIFY(c.loadFirstPage(2));
        // Makes sure the product has images beforehand; otherwise their absence after the update
        // would prove nothing.
        QVERIFY(c.provider->products().at(0).images());

        c.notifications = 0;
        c.reply("PUT", "products/p1/stock", 200, "{}");
        // The answer {} contains no product, so the provider puts its own copy with the new stock
        // into the list.
        QVERIFY(!awaitDone(c.provider->updateProductStock("p1", 3)).error);
        QCOMPARE(c.provider->products().at(0).stock(), 3);
        QVERIFY(!c.provider->products().at(0).images()); // the copy carries no images
        // A stock update notifies once, whereas a page load notifies at its start and at its end.
        QCOMPARE(c.notifications, 1);

        // Not loaded: the request goes out, nothing is notified.
        c.notifications = 0;
        c.reply("PUT", "products/zz/stock", 200, "{}");
        QVERIFY(!awaitDone(c.provider->updateProductStock("zz", 9)).error);
        QCOMPARE(c.server.requests().last().path, QString("/api/v1/products/zz/stock"));
        QCOMPARE(c.notifications, 0);

        // Failing: one notification, recorded, not raised, loading flags untouched.
        LogCapture log;
        c.reply("PUT", "products/p2/stock", 500, R"({"message":"locked"})");
        const Ended failed = awaitDone(c.provider->updateProductStock("p2", 1));
        // Adding, updating and deleting raise their failures but this call does not, so a caller
        // has to look at errorMessage.
        QVERIFY(!failed.error);
        QCOMPARE(c.notifications, 1);
        const QString expected = "Failed to update stock for product p2: Exception: locked";
        QCOMPARE(c.provider->errorMessage(), std::optional<QString>(expected));
        QVERIFY(log.lines().contains(expected));
        // 5 is the stock the fixture gives a product by default: the requested 1 never reached the
        // list.
        QCOMPARE(c.provider->products().at(1).stock(), 5);
        QVERIFY(!c.provider->isLoading());
    }

    // With the version it loaded, a stock update is only written over that
    // version; a 412 brings the back end's product into the list, which is
    // no failure. The stored product of a successful update is taken too.
    void stockUpdateAgainstAChangedProduct()
    {
        Catalogue c;
        QVERIFY(c.loadFirstPage(2));
        // The back end's current state differs from both sides: its stock is 2 while 3 was asked
        // for, and its version is 7 while the caller knew 4.
        Json current = productJson("p1", "Product p1", 2);
        current["version"] = 7;
        c.reply("PUT", "products/p1/stock", 412, wrapData(current));
        c.notifications = 0;
        QVERIFY(!awaitDone(c.provider->updateProductStock("p1", 3, 4)).error);
        // The version is sent as an entity tag, so the quotation marks are part of the header's
        // value.
        QCOMPARE(c.server.requests().last().header("If-Match"), QByteArray("\"4\""));
        // The back end's 2 wins over the requested 3. The caller sees the new state and can decide
        // again with version 7.
        QCOMPARE(c.provider->products().at(0).stock(), 2);
        QCOMPARE(c.provider->products().at(0).version(), std::optional<qint64>(7));
        QVERIFY(!c.provider->errorMessage());
        QCOMPARE(c.notifications, 1);

        Json stored = productJson("p1", "Product p1", 1);
        stored["version"] = 8;
        c.reply("PUT", "products/p1/stock", 200, wrapData(stored));
        // Passes the version learnt from the 412, and the list then takes over version 8 from the
        // answer, ready for the next update.
        QVERIFY(!awaitDone(c.provider->updateProductStock("p1", 1, 7)).error);
        QCOMPARE(c.provider->products().at(0).version(), std::optional<qint64>(8));

        // Without a version, no If-Match.
        c.reply("PUT", "products/p2/stock", 200, "{}");
        QVERIFY(!awaitDone(c.provider->updateProductStock("p2", 4)).error);
        QVERIFY(!c.server.requests().last().hasHeader("If-Match"));
    }

    void getProductById()
    {
        Catalogue c;
        QVERIFY(c.loadFirstPage(2));
        LogCapture log;
        QCOMPARE(c.provider->getProductById("p2")->idText(), QString("p2"));
        QVERIFY(log.lines().isEmpty());
        // An id that is not in the list gives an empty result and one log line, not an exception.
        QCOMPARE(c.provider->getProductById("nope"), std::nullopt);
        QCOMPARE(log.lines(), QStringList{"Product with ID nope not found: Bad state: No element"});
        QVERIFY(!c.provider->productById("nope").isValid());
    }

    // A new search while a first page is in flight: both answers arrive, in
    // either order; only the newest listing's products remain.
    void staleFirstPageDropped_data()
    {
        QTest::addColumn<bool>("oldAnswersFirst");
        QTest::newRow("old answer first") << true;
        QTest::newRow("old answer last") << false;
    }
    void staleFirstPageDropped()
    {
        QFETCH(bool, oldAnswersFirst);
        Catalogue c;
        // Answers for the same route are handed out in the order they were queued, so the first
        // request gets the "old" page whichever answer arrives first.
        c.replyHeld("GET", "products", 200, page(20, "old"));
        if (oldAnswersFirst)
            c.replyHeld("GET", "products", 200, page(2, "new"));
        else
            c.reply("GET", "products", 200, page(2, "new"));

        // The request starts with the call itself, not with the await further down; that is what
        // lets two loads overlap.
        auto first = c.provider->fetchProducts({.isNewSearchOrFilter = true, .searchQuery = "te"});
        QVERIFY(c.server.waitForRequests(1));
        auto second = c.provider->fetchProducts({.isNewSearchOrFilter = true, .searchQuery = "tea"});
        QVERIFY(c.server.waitForRequests(2)); // asked at once, not held back by the old load
        QCOMPARE(c.server.requests().at(1).queryValue("search"), QString("tea"));

        if (oldAnswersFirst) {
            QVERIFY(c.server.release()); // the oldest held answer: the old listing's
            awaitDone(std::move(first));
            QVERIFY(c.provider->products().isEmpty()); // set aside
            // The old load's end must not clear the loading flag, which by now belongs to the new
            // listing.
            QVERIFY(c.provider->isLoading());          // the new listing is still loading
            QVERIFY(c.server.release());
            awaitDone(std::move(second));
        } else {
            awaitDone(std::move(second));
            QCOMPARE(idsOf(c.provider->products()), (QStringList{"new1", "new2"}));
            // The old answer comes when the new list is already in place; the checks below show
            // that it changed nothing.
            QVERIFY(c.server.release());
            awaitDone(std::move(first));
        }
        QCOMPARE(idsOf(c.provider->products()), (QStringList{"new1", "new2"}));
        // Two products are fewer than the limit of 20, so this page is the last. The old answer's
        // 20 would have left hasMore true.
        QVERIFY(!c.provider->hasMore());
        QCOMPARE(c.provider->currentPage(), 2);
        QCOMPARE(c.provider->searchQuery(), QString("tea"));
        QVERIFY(!c.provider->isLoading());
    }

    // A new search while a further page is in flight: the new first page is
    // requested at once, and the late page is not appended to it.
    void staleFurtherPageDropped()
    {
        Catalogue c;
        // A full page is needed here: after a short one hasMore would be false and
        // loadMoreProducts would send nothing.
        QVERIFY(c.loadFirstPage(20, "a"));
        c.server.clear();
        c.replyHeld("GET", "products", 200, page(20, "late"));
        auto more = c.provider->loadMoreProducts();
        QVERIFY(c.server.waitForRequests(1));
        QVERIFY(c.provider->isLoadingMore());

        c.reply("GET", "products", 200, page(2, "fresh"));
        const Ended fresh = awaitDone(c.provider->fetchProducts(
            {.filters = ProductFilters{{"isExpired", true}}, .isNewSearchOrFilter = true}));
        QVERIFY(!fresh.error);
        QCOMPARE(c.server.requests().at(1).queryValue("page"), QString("1"));
        QCOMPARE(idsOf(c.provider->products()), (QStringList{"fresh1", "fresh2"}));

        // Taken after the new page has arrived, so any further notification could come only from
        // the late answer.
        const int before = c.notifications;
        QVERIFY(c.server.release());
        awaitDone(std::move(more));
        QCOMPARE(idsOf(c.provider->products()), (QStringList{"fresh1", "fresh2"}));
        // The new first page moved the number from 1 to 2; had the late page been counted as well,
        // it would be 3.
        QCOMPARE(c.provider->currentPage(), 2);
        QVERIFY(!c.provider->hasMore());
        QCOMPARE(c.notifications, before); // the late answer changed nothing
    }

    // A provider dropped by its owner while a request runs stays valid until
    // the request has ended; its notifications then reach no one.
    void replacedWhileLoading()
    {
        Catalogue c;
        c.replyHeld("GET", "products", 200, page(1, "p"));
        auto running = c.provider->fetchProducts({.isNewSearchOrFilter = true});
        QVERIFY(c.server.waitForRequests(1));
        // A QPointer does not keep its object alive and turns null when the object is deleted, so
        // it shows how long the provider lives.
        QPointer<ProductProvider> watched = c.provider.get();
        // The order in which an owner lets go: dispose first, then drop the reference. From then
        // on the running request has to keep the provider alive by itself.
        c.provider->dispose();
        c.provider.reset();
        c.notifications = 0;
        QVERIFY(c.server.release());
        awaitDone(std::move(running));
        QCOMPARE(c.notifications, 0);
        // Deletion may need further turns of the event loop after the task has ended, so the check
        // is repeated for a while instead of made once.
        QTRY_VERIFY(watched.isNull()); // deleted once the request let go of it
    }
};

// Requests and coroutines need an event loop but no window, so a core application is enough and no
// display is required.
QTEST_GUILESS_MAIN(TestProductProvider)
#include "tst_product_provider.moc"
