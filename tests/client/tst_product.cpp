/*
 * Checks the product record: reading it from the back end's JSON, writing it back, choosing its
 * primary image, copying it and formatting it for display. Reading and image choice are
 * table-driven: a _data function fills the rows and the function of the same name runs once per
 * row. Many reading rows change one key of a small valid object, so a failing row points at that
 * key. Output is compared as text, which makes key order and number form part of the contract.
 */
#include "core/errors.h"
#include "core/json.h"
#include "models/product.h"
#include "log_capture.h"

#include <QTest>

using namespace kelmora;

namespace {

// The smallest product object the client accepts.
Json baseProduct()
{
    return Json::parse(R"({"_id":"p1","name":"Tea","price":2.5,"stock":10,"organizationId":"o1"})");
}

// Sets one key of the base object, replacing its value or adding the key, and returns the text a
// row uses as input.
QByteArray with(const char *key, const Json &value)
{
    Json j = baseProduct();
    j[key] = value;
    return QByteArray::fromStdString(j.dump());
}

QByteArray without(const char *key)
{
    Json j = baseProduct();
    j.erase(key);
    return QByteArray::fromStdString(j.dump());
}

// What the base product becomes when written: organizationId is read but not written, and the
// optional fields it lacks appear as null instead of being left out.
const QByteArray kBaseOut =
    R"({"_id":"p1","name":"Tea","price":2.5,"stock":10,"sku":null,"category":null,)"
    R"("description":null,"attributes":null,"expiryDate":null})";

// Changing a key that is already present keeps its position, so the text still matches the order
// in which toJson writes.
QByteArray baseOutWith(const char *key, const Json &value)
{
    Json j = Json::parse(kBaseOut.constData());
    j[key] = value;
    return QByteArray::fromStdString(j.dump());
}

} // namespace

class TestProduct : public QObject
{
    Q_OBJECT
private slots:
    // Each row: an input object; either the error kind and a fragment of its
    // text, or the compact JSON that toJson writes for the record read.
    void fromJson_data()
    {
        // A row with an error text must be rejected with that kind of exception, and its "written"
        // column is then not looked at; a row without one must be accepted and is compared with
        // "written".
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("mention");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("minimal") << QByteArray(baseProduct().dump().c_str()) << "" << "" << kBaseOut;
        // Five keys of this input do not come back: createdAt, updatedAt, images, organizationId
        // and categoryName. The expiry gains milliseconds, from 00:00:00Z to 00:00:00.000Z.
        QTest::newRow("read-only keys dropped")
            << QByteArray(R"({"_id":"p1","name":"Tea","price":2.5,"stock":10,"sku":"T-1",)"
                          R"("category":"Drinks","description":"Green","attributes":{"size":"M","n":[1,2]},)"
                          R"("expiryDate":"2025-06-30T00:00:00Z","createdAt":"2025-01-01T10:00:00Z",)"
                          R"("updatedAt":"2025-01-02T10:00:00.123456","images":[{"url":"u","isPrimary":true}],)"
                          R"("organizationId":"o1","categoryName":"Drinks"})")
            << "" << ""
            << QByteArray(R"({"_id":"p1","name":"Tea","price":2.5,"stock":10,"sku":"T-1",)"
                          R"("category":"Drinks","description":"Green","attributes":{"size":"M","n":[1,2]},)"
                          R"("expiryDate":"2025-06-30T00:00:00.000Z"})");
        // Unlike the other optional fields, a missing id is not written as null; its key is left
        // out.
        QTest::newRow("null id: no _id key") << with("_id", nullptr) << "" << ""
                                             << QByteArray(R"({"name":"Tea","price":2.5,"stock":10,"sku":null,"category":null,"description":null,"attributes":null,"expiryDate":null})");
        // The whole number 5 is accepted as a price and comes back as 5.0.
        QTest::newRow("whole price read as double") << with("price", 5) << "" << "" << baseOutWith("price", 5.0);
        // Attributes that are not an object are dropped without an error, unlike a sku or a name
        // of the wrong type, which is rejected.
        QTest::newRow("attributes array ignored") << with("attributes", Json::array()) << "" << "" << kBaseOut;
        QTest::newRow("attributes text ignored") << with("attributes", "size M") << "" << "" << kBaseOut;
        QTest::newRow("null expiry") << with("expiryDate", nullptr) << "" << "" << kBaseOut;
        // A date without a zone is taken as local midnight and is written without the trailing Z
        // that a UTC time carries.
        QTest::newRow("local expiry") << with("expiryDate", "2025-06-30") << "" << ""
                                      << baseOutWith("expiryDate", "2025-06-30T00:00:00.000");
        QTest::newRow("empty images") << with("images", Json::array()) << "" << "" << kBaseOut;
        QTest::newRow("categoryName absent is fine") << without("categoryName") << "" << "" << kBaseOut;

        QTest::newRow("not an object") << QByteArray("[1]") << "TypeError" << "product" << QByteArray();
        QTest::newRow("id not text") << with("_id", 5) << "TypeError" << "'_id'" << QByteArray();
        QTest::newRow("name missing") << without("name") << "TypeError" << "'name'" << QByteArray();
        QTest::newRow("name a number") << with("name", 7) << "TypeError" << "'name'" << QByteArray();
        QTest::newRow("price text") << with("price", "5") << "TypeError" << "'price'" << QByteArray();
        QTest::newRow("price null") << with("price", nullptr) << "TypeError" << "'price'" << QByteArray();
        // The opposite of the price rule: a stock must be a JSON integer, so 5.0 is refused
        // although its value is whole.
        QTest::newRow("stock 5.0") << with("stock", 5.0) << "TypeError" << "'stock'" << QByteArray();
        QTest::newRow("stock text") << with("stock", "5") << "TypeError" << "'stock'" << QByteArray();
        QTest::newRow("stock missing") << without("stock") << "TypeError" << "'stock'" << QByteArray();
        QTest::newRow("sku a number") << with("sku", 1) << "TypeError" << "'sku'" << QByteArray();
        QTest::newRow("expiry empty text") << with("expiryDate", "") << "FormatError" << "" << QByteArray();
        QTest::newRow("expiry not a date") << with("expiryDate", "soon") << "FormatError" << "soon" << QByteArray();
        QTest::newRow("expiry a number") << with("expiryDate", 20250630) << "TypeError" << "'expiryDate'" << QByteArray();
        // Month 13 is refused, not carried over into the next year, and it counts even though
        // createdAt is never written back.
        QTest::newRow("createdAt malformed") << with("createdAt", "2025-13-01") << "FormatError" << "2025-13-01" << QByteArray();
        // The organisation is required on reading although toJson leaves it out, so the output of
        // toJson cannot be fed straight back to fromJson.
        QTest::newRow("organizationId missing") << without("organizationId") << "TypeError" << "'organizationId'" << QByteArray();
        QTest::newRow("organizationId null") << with("organizationId", nullptr) << "TypeError" << "'organizationId'" << QByteArray();
        QTest::newRow("categoryName a number") << with("categoryName", 3) << "TypeError" << "'categoryName'" << QByteArray();
        QTest::newRow("images text") << with("images", "a.png") << "TypeError" << "'images'" << QByteArray();
        // Checks run in key order: the name fails before the organisation.
        QTest::newRow("first failing key wins")
            << QByteArray(R"({"price":1,"stock":1})") << "TypeError" << "'name'" << QByteArray();
    }
    void fromJson()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        QFETCH(QString, mention);
        QFETCH(QByteArray, written);

        // Parsing stands outside the try block: each input has to be valid JSON, and the
        // rejections under test come from fromJson.
        const Json json = Json::parse(input.constData());
        try {
            const Product product = Product::fromJson(json);
            // Reached when no exception was thrown, so a row that expected an error fails here.
            QVERIFY2(error.isEmpty(), "a record was made from a rejected object");
            QCOMPARE(json::dump(product.toJson()), QString::fromUtf8(written));
        } catch (const TypeError &e) {
            // Also catches an accepted row that throws, since its expected error does not equal
            // "TypeError".
            QCOMPARE(QStringLiteral("TypeError"), error);
            QVERIFY2(e.message().contains(mention), qPrintable(e.toString()));
            // The failed check is located in the record's own reader.
            QVERIFY2(e.locationText().startsWith(QStringLiteral("product.cpp:")),
                     qPrintable(e.locationText()));
        } catch (const FormatError &e) {
            QCOMPARE(QStringLiteral("FormatError"), error);
            QVERIFY2(e.message().contains(mention), qPrintable(e.toString()));
        }
    }

    void toJsonKeyOrder()
    {
        Product bare("Rice", 10, 3);
        const Json out = bare.toJson();
        // Without an id there are eight keys, and the whole price 10 is written as 10.0.
        QCOMPARE(json::dump(out),
                 QString(R"({"name":"Rice","price":10.0,"stock":3,"sku":null,"category":null,)"
                         R"("description":null,"attributes":null,"expiryDate":null})"));
        QCOMPARE(out.size(), std::size_t(8));

        // The attributes have "b" before "a" on purpose: they must come out in the order they were
        // given, not sorted.
        Product full("Rice", 10, 3,
                     {.id = "p9",
                      .sku = "R-1",
                      .attributes = std::make_shared<const Json>(Json::parse(R"({"b":1,"a":2})")),
                      .expiryDate = DateTime::localDate(2025, 6, 30)});
        const Json withId = full.toJson();
        // The eight keys of the bare product plus _id, which goes first.
        QCOMPARE(withId.size(), std::size_t(9));
        QCOMPARE(json::dump(withId),
                 QString(R"({"_id":"p9","name":"Rice","price":10.0,"stock":3,"sku":"R-1","category":null,)"
                         R"("description":null,"attributes":{"b":1,"a":2},"expiryDate":"2025-06-30T00:00:00.000"})"));
    }

    void primaryImageUrl_data()
    {
        QTest::addColumn<QByteArray>("images");
        QTest::addColumn<QVariant>("url"); // null QVariant: no URL
        QTest::addColumn<QStringList>("log");

        QTest::newRow("no images") << QByteArray("null") << QVariant() << QStringList{};
        QTest::newRow("empty list") << QByteArray("[]") << QVariant() << QStringList{};
        // The first image is not used as a substitute when none is primary. The search still logs
        // a line, with null for the URL, whereas a missing or empty list logs nothing.
        QTest::newRow("none primary, no fallback")
            << QByteArray(R"([{"url":"a","isPrimary":false},{"url":"b"}])") << QVariant()
            << QStringList{"at the image::null"};
        // The text "true" and the number 1 are passed over without an error, so the third entry is
        // chosen.
        QTest::newRow("only boolean true counts")
            << QByteArray(R"([{"url":"a","isPrimary":"true"},{"url":"b","isPrimary":1},{"url":"c","isPrimary":true}])")
            << QVariant("c") << QStringList{"at the image::c"};
        QTest::newRow("two primaries: first")
            << QByteArray(R"([{"url":"x","isPrimary":true},{"url":"y","isPrimary":true}])")
            << QVariant("x") << QStringList{"at the image::x"};
        // The entry is primary but has no URL, which gives the same result and log line as having
        // no primary entry.
        QTest::newRow("primary without url")
            << QByteArray(R"([{"isPrimary":true}])") << QVariant() << QStringList{"at the image::null"};
    }
    void primaryImageUrl()
    {
        QFETCH(QByteArray, images);
        QFETCH(QVariant, url);
        QFETCH(QStringList, log);
        Json json = baseProduct();
        json["images"] = Json::parse(images.constData());
        const Product product = Product::fromJson(json);

        // Capturing starts after the product was read, so the lines counted here come from
        // primaryImageUrl alone.
        test::LogCapture capture;
        const auto result = product.primaryImageUrl();
        // An invalid QVariant in the row stands for "no URL", so validity has to agree with
        // has_value().
        QCOMPARE(result.has_value(), url.isValid());
        if (result)
            QCOMPARE(*result, url.toString());
        QCOMPARE(capture.lines(), log);
        // Logged again on every read.
        product.primaryImageUrl();
        // The capture keeps adding up: a row with one line must now have two, and a row with none
        // stays at zero.
        QCOMPARE(capture.lines().size(), log.size() * 2);
    }

    void malformedImagesFailOnRead()
    {
        Json json = baseProduct();
        json["images"] = Json::parse(R"(["a.png"])");
        const Product notObjects = Product::fromJson(json); // entries are not examined here
        QVERIFY_THROWS_EXCEPTION(TypeError, notObjects.primaryImageUrl());
        QCOMPARE(notObjects.primaryImageUrlText(), QString()); // the QML form never throws

        // A primary entry whose url is the number 5 is refused too, not turned into text.
        json["images"] = Json::parse(R"([{"url":5,"isPrimary":true}])");
        QVERIFY_THROWS_EXCEPTION(TypeError, Product::fromJson(json).primaryImageUrl());
    }

    void copyWithDropsImagesAndSharesAttributes()
    {
        Json json = baseProduct();
        json["attributes"] = Json::parse(R"({"size":"M"})");
        json["images"] = Json::parse(R"([{"url":"a","isPrimary":true}])");
        json["expiryDate"] = "2030-01-01T00:00:00Z";
        const Product product = Product::fromJson(json);
        // Only the stock is given; the id, the attributes and the expiry are carried over, while
        // the images are not.
        const Product copy = product.copyWith(3);

        QCOMPARE(copy.stock(), 3);
        QVERIFY(!copy.images());
        QCOMPARE(copy.primaryImageUrl(), std::nullopt);
        // Compares the pointers, not the contents: both records hold the same attributes object.
        // Sharing works because the object is const, so neither record can alter it for the other.
        QCOMPARE(copy.attributes().get(), product.attributes().get());
        QCOMPARE(copy.id(), product.id());
        QCOMPARE(copy.expiryDate(), product.expiryDate());
        QCOMPARE(product.stock(), 10); // the original is untouched
        QVERIFY(product.images());
    }

    void displayForms()
    {
        // Half past eleven at night in UTC is already 4 February in a zone one hour ahead. The
        // expected 2020-02-03 shows that the date text is not converted to local time.
        const Product expired("Milk", 1234.5, 2,
                              {.expiryDate = DateTime::parseIso("2020-02-03T23:30:00Z")});
        QCOMPARE(expired.priceText(), QString("$1,234.50"));
        QCOMPARE(expired.expiryDateText(), QString("2020-02-03"));
        QVERIFY(expired.isExpired());
        QVERIFY(!expired.hasId());
        // An hour ahead leaves ample time for the test to run before the product expires.
        const Product fresh("Milk", 1, 2, {.expiryDate = DateTime::nowLocal().addSecs(3600)});
        QVERIFY(!fresh.isExpired());
        // A product without an expiry date does not expire.
        QVERIFY(!Product("Salt", 1, 1).isExpired());

        // QML reads the same forms through the value type's properties.
        const QVariant asQml = QVariant::fromValue(expired);
        const QMetaObject &meta = Product::staticMetaObject;
        const auto read = [&](const char *name) {
            // readOnGadget works on the raw value inside the variant, so asQml has to outlive
            // these reads. An unknown property name yields an invalid variant, which would fail
            // the comparison with "Milk".
            return meta.property(meta.indexOfProperty(name)).readOnGadget(asQml.constData());
        };
        QCOMPARE(read("name").toString(), QString("Milk"));
        QCOMPARE(read("priceText").toString(), QString("$1,234.50"));
        QCOMPARE(read("isExpired").toBool(), true);
        QCOMPARE(read("id").toString(), QString());
    }
};

QTEST_GUILESS_MAIN(TestProduct)
#include "tst_product.moc"
