/*
 * Checks how a sale is read from JSON, written back, copied and formatted. The rows for reading
 * start from one base sale: a helper changes a key or a line, dumps the result to bytes, and the
 * test parses those bytes again, so a row differs from the base just where its name says. A
 * successful read is compared through a one-line summary and must log nothing. A failed one is
 * checked through the text of the thrown error and the one log line it must leave, which names the
 * source file where the reading stopped.
 */
#include "core/errors.h"
#include "log_capture.h"
#include "models/transaction.h"
#include "models/transaction_item.h"

#include <QRegularExpression>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

// Parsed anew on each call, so a caller may change its copy freely. The change of 7.5 is the 30
// tendered less the total of 22.5. Some amounts are whole numbers on purpose of the checks below:
// they must read as amounts and be written with a fraction.
Json baseSale()
{
    return Json::parse(R"({"_id":"t1","organizationId":"o1","userId":"u1","customerId":"c1",
        "transactionDate":"2025-06-30T10:20:30Z","totalAmount":22.5,"paymentMethod":"Cash",
        "discount":3,"amountTendered":30,"changeAmount":7.5,
        "items":[{"_id":"i1","organizationId":"o1","transactionId":"t1","productId":"p1","quantity":2,"priceAtSale":10}]})");
}

// Carries the same _id as the customerId of the base sale, so putting the object in place of the
// text changes the form of the reference and not whom it points to.
const Json kCustomer = Json::parse(R"({"_id":"c1","organizationId":"o1","name":"Ann"})");
// Its _id is the productId of the base line, for the same reason. Rows that need a damaged product
// change a copy.
const Json kProduct = Json::parse(R"({"_id":"p1","name":"Tea","price":10,"stock":4,"organizationId":"o1"})");

// Going through bytes keeps the difference between 2 and 2.0, because the dump writes a floating
// value with its fraction; the quantity row depends on that.
QByteArray sale(const std::function<void(Json &)> &change)
{
    Json j = baseSale();
    change(j);
    return QByteArray::fromStdString(j.dump());
}

// Replaces the key or adds it. A nullptr value becomes a JSON null, which is a different case from
// the missing key that withoutKey makes.
QByteArray withKey(const char *key, const Json &value)
{
    return sale([&](Json &j) { j[key] = value; });
}

QByteArray withoutKey(const char *key)
{
    return sale([&](Json &j) { j.erase(key); });
}

// Changes the first line, the only one the base sale has.
QByteArray withLine(const char *key, const Json &value)
{
    return sale([&](Json &j) { j["items"][0][key] = value; });
}

QByteArray withoutLineKey(const char *key)
{
    return sale([&](Json &j) { j["items"][0].erase(key); });
}

// The fields a row checks, in one line.
QString summary(const Transaction &t)
{
    // A "-" stands for an absent value. The customer's id and name are shown apart, because a
    // record can hold either one without the other.
    QStringList lines;
    for (const TransactionItem &item : t.items())
        lines << item.productId() + "/" + (item.product() ? item.product()->name() : "-") + "x"
                     + QString::number(item.quantity()) + "@" + QString::number(item.priceAtSale());
    // Numbers are written in their short form, so 3.0 appears as 3 and 7.5 as 7.5. A line of two
    // units of Tea at 10 becomes p1/Teax2@10.
    return QStringLiteral("cid=%1 cust=%2 d=%3 at=%4 ch=%5 [%6]")
        .arg(t.customerId().value_or("-"), t.customer() ? t.customer()->name() : "-")
        .arg(t.discount())
        .arg(t.amountTendered())
        .arg(t.changeAmount())
        .arg(lines.join(", "));
}

// The unchanged base sale: its line has a product id but no product object, hence p1/- before
// x2@10.
const QString kBase = "cid=c1 cust=- d=3 at=30 ch=7.5 [p1/-x2@10]";

} // namespace

class TestTransaction : public QObject
{
    Q_OBJECT
private slots:
    // Each row: a sale object; then either the summary of the record read, or
    // the error's kind and the source file its one log line must name.
    void fromJson_data()
    {
        // An empty error column means the read must succeed, and then expected is compared.
        // Otherwise expected is left empty and error and file are checked.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("file");

        QTest::newRow("full") << sale([](Json &) {}) << kBase << "" << "";
        // Missing, null and wrongly typed items all give an empty list. An array is read strictly,
        // though: one bad element fails the whole sale, as the later rows show.
        QTest::newRow("items missing") << withoutKey("items") << "cid=c1 cust=- d=3 at=30 ch=7.5 []" << "" << "";
        QTest::newRow("items null") << withKey("items", nullptr) << "cid=c1 cust=- d=3 at=30 ch=7.5 []" << "" << "";
        QTest::newRow("items an object") << withKey("items", Json::object({{"a", 1}}))
                                         << "cid=c1 cust=- d=3 at=30 ch=7.5 []" << "" << "";
        // The object gives the customer but not the id, so cid stays "-". A productId object
        // behaves differently and does supply the id.
        QTest::newRow("customerId an object")
            << withKey("customerId", kCustomer) << "cid=- cust=Ann d=3 at=30 ch=7.5 [p1/-x2@10]" << "" << "";
        QTest::newRow("customerId text with customer object")
            << sale([](Json &j) { j["customer"] = kCustomer; }) << "cid=c1 cust=Ann d=3 at=30 ch=7.5 [p1/-x2@10]" << "" << "";
        // A value that is neither text nor an object is dropped without an error.
        QTest::newRow("customerId a number") << withKey("customerId", 42) << "cid=- cust=- d=3 at=30 ch=7.5 [p1/-x2@10]" << "" << "";
        // A separate customer object counts when customerId is text; with null or no customerId it
        // is passed over.
        QTest::newRow("customerId null, customer object ignored")
            << sale([](Json &j) { j["customerId"] = nullptr; j["customer"] = kCustomer; })
            << "cid=- cust=- d=3 at=30 ch=7.5 [p1/-x2@10]" << "" << "";
        QTest::newRow("customerId missing, customer object ignored")
            << sale([](Json &j) { j.erase("customerId"); j["customer"] = kCustomer; })
            << "cid=- cust=- d=3 at=30 ch=7.5 [p1/-x2@10]" << "" << "";
        // Missing and null are treated alike here, but an amount given as text is an error, as the
        // discount row shows.
        QTest::newRow("amounts missing are 0")
            << sale([](Json &j) { j.erase("discount"); j.erase("amountTendered"); j["changeAmount"] = nullptr; })
            << "cid=c1 cust=- d=0 at=0 ch=0 [p1/-x2@10]" << "" << "";
        QTest::newRow("productId an object with _id")
            << withLine("productId", kProduct) << "cid=c1 cust=- d=3 at=30 ch=7.5 [p1/Teax2@10]" << "" << "";
        // The line's null updatedAt is accepted, and the summary stays that of the base sale.
        QTest::newRow("timestamps checked and dropped")
            << sale([](Json &j) { j["createdAt"] = "2025-06-30T10:20:30Z"; j["items"][0]["updatedAt"] = nullptr; })
            << kBase << "" << "";

        QTest::newRow("line not an object") << withKey("items", Json::array({"i1"})) << "" << "TypeError" << "transaction.cpp";
        QTest::newRow("line without organizationId") << withoutLineKey("organizationId") << "" << "TypeError" << "transaction_item.cpp";
        // A quantity must be an integer in the JSON; a floating value is refused even when it is
        // whole.
        QTest::newRow("quantity 2.0") << withLine("quantity", 2.0) << "" << "TypeError" << "transaction_item.cpp";
        // Unlike customerId, a line cannot do without its product reference.
        QTest::newRow("productId null") << withLine("productId", nullptr) << "" << "TypeError" << "transaction_item.cpp";
        // The lambda erases from its own copy, leaving kProduct whole for the other rows.
        QTest::newRow("productId object without _id")
            << withLine("productId", [] { Json p = kProduct; p.erase("_id"); return p; }())
            << "" << "TypeError" << "transaction_item.cpp";
        // The _id is enough to pass the line's own check, so the failure comes from reading the
        // product and the log names that file.
        QTest::newRow("productId object not a product")
            << withLine("productId", Json::object({{"_id", "p1"}})) << "" << "TypeError" << "product.cpp";
        QTest::newRow("customer object without name")
            << withKey("customerId", Json::object({{"_id", "c1"}})) << "" << "TypeError" << "customer.cpp";
        QTest::newRow("userId missing") << withoutKey("userId") << "" << "TypeError" << "transaction.cpp";
        QTest::newRow("totalAmount text") << withKey("totalAmount", "22.5") << "" << "TypeError" << "transaction.cpp";
        QTest::newRow("discount text") << withKey("discount", "3") << "" << "TypeError" << "transaction.cpp";
        // Text is the right type for a date, so bad content gives FormatException where a wrong
        // type gives TypeError.
        QTest::newRow("transactionDate not a date") << withKey("transactionDate", "soon") << "" << "FormatException" << "transaction.cpp";
        QTest::newRow("createdAt not a date") << withKey("createdAt", "soon") << "" << "FormatException" << "transaction.cpp";
        // A bad date inside a line is reported from transaction.cpp, not from the line's own
        // source file.
        QTest::newRow("line createdAt not a date") << withLine("createdAt", "soon") << "" << "FormatException" << "transaction.cpp";
    }
    void fromJson()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        QFETCH(QString, file);
        // Made before the read and anew for each row, so the lines counted below belong to this
        // read alone.
        LogCapture log;
        try {
            const Transaction t = Transaction::fromJson(json::parse(input));
            QVERIFY2(error.isEmpty(), "expected a failure");
            QCOMPARE(summary(t), expected);
            QVERIFY(log.lines().isEmpty());
        } catch (const Error &e) {
            QVERIFY2(!error.isEmpty(), qPrintable(e.toString()));
            // The colon is part of the prefix, so the whole kind has to match and not just its
            // beginning.
            QVERIFY2(e.toString().startsWith(error + ": "), qPrintable(e.toString()));
            QCOMPARE(log.lines().size(), 1);
            // Any positive line number is accepted, so moving code within a source file doesn't
            // break the rows. The dot also matches line breaks, since an error's text may span
            // several lines.
            static const QRegularExpression line(
                R"(^Error in Transaction\.fromJson at ([a-z_]+\.cpp):[1-9][0-9]*: (.*)$)",
                QRegularExpression::DotMatchesEverythingOption);
            const auto match = line.match(log.lines().first());
            QVERIFY2(match.hasMatch(), qPrintable(log.lines().first()));
            QCOMPARE(match.captured(1), file);
            QCOMPARE(match.captured(2), e.toString());
        }
    }

    void toJsonKeyOrderAndDates_data()
    {
        QTest::addColumn<QString>("dateIn");
        QTest::addColumn<QString>("dateOut");
        // The form of the input decides the output: Z is kept, whole seconds gain three fraction
        // digits, and six digits stay six.
        QTest::newRow("utc keeps its Z") << "2025-06-30T10:20:30Z" << "2025-06-30T10:20:30.000Z";
        QTest::newRow("local: three fraction digits") << "2025-06-30T10:20:30" << "2025-06-30T10:20:30.000";
        QTest::newRow("local with microseconds") << "2025-06-30T10:20:30.123456" << "2025-06-30T10:20:30.123456";
    }
    void toJsonKeyOrderAndDates()
    {
        QFETCH(QString, dateIn);
        QFETCH(QString, dateOut);
        Json in = baseSale();
        in["transactionDate"] = dateIn.toStdString();
        // Present in the input so that the exact comparison below proves it is not written out.
        in["customer"] = kCustomer;
        const Transaction t = Transaction::fromJson(in);
        // Comparing bytes fixes the key order too. The sale's own _id is left out, items are
        // written as cartItems, the lines lose organizationId, and the discount read as 3 comes
        // out as 3.0.
        QCOMPARE(json::dumpUtf8(t.toJson()),
                 QStringLiteral(R"({"organizationId":"o1","userId":"u1","customerId":"c1","transactionDate":"%1",)"
                                R"("totalAmount":22.5,"paymentMethod":"Cash","discount":3.0,"amountTendered":30.0,)"
                                R"("changeAmount":7.5,"cartItems":[{"_id":"i1","transactionId":"t1","productId":"p1",)"
                                R"("quantity":2,"priceAtSale":10.0}]})")
                     .arg(dateOut)
                     .toUtf8());
    }

    void toJsonOfCartLineAndWalkIn()
    {
        const Product tea = Product::fromJson(kProduct);
        // Without an id the line writes no _id key at all, and its product object is not written
        // either. The empty transactionId stays an empty text.
        const TransactionItem line(std::nullopt, QString(), QString(), "p1", tea, 2, 10.0);
        QCOMPARE(json::dumpUtf8(line.toJson()),
                 QByteArray(R"({"transactionId":"","productId":"p1","quantity":2,"priceAtSale":10.0})"));
        // An absent transactionId is written as null, which keeps it apart from the empty text
        // above.
        const TransactionItem noSale(std::nullopt, QString(), std::nullopt, "p1", std::nullopt, 1, 5.5);
        QCOMPARE(json::dumpUtf8(noSale.toJson()),
                 QByteArray(R"({"transactionId":null,"productId":"p1","quantity":1,"priceAtSale":5.5})"));

        const Transaction walkIn({.organizationId = "o1", .userId = "u1",
                                  .transactionDate = DateTime::parseIso("2025-01-02T03:04:05Z"),
                                  .totalAmount = 5, .paymentMethod = "Cash", .items = {line}});
        const Json out = walkIn.toJson();
        // A sale without a customer still writes the key, with null as its value.
        QVERIFY(out.at("customerId").is_null());
        QVERIFY(!out.contains("_id") && !out.contains("items") && !out.contains("customer"));
        QCOMPARE(json::dump(out.at("totalAmount")), QString("5.0"));
    }

    void copyWithChangesOnlyQuantity()
    {
        const TransactionItem line("i1", "o1", QString("t1"), "p1", Product::fromJson(kProduct), 2, 10.0);
        const TransactionItem more = line.copyWith(5);
        QCOMPARE(more.quantity(), 5);
        // Setting the quantity back must give an equal line, so a field lost in copying and seen
        // by the comparison would show here.
        QVERIFY(more.copyWith(2) == line);
        QCOMPARE(line.quantity(), 2);
    }

    void formattedTotalAmount_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped") << 1234.5 << "$1,234.50";
        // The minus sign goes before the currency sign.
        QTest::newRow("negative") << -3.0 << "-$3.00";
        QTest::newRow("zero") << 0.0 << "$0.00";
    }
    void formattedTotalAmount()
    {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(Transaction({.totalAmount = amount}).formattedTotalAmount(), text);
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
