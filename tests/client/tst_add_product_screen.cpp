// The product editor's state against the real product state object, its
// repository and the API client, over HTTP to the scripted server.

#include "tst_product_fixture.h"

#include "core/transient_messages.h"
#include "ui/screens/products/add_product_screen_state.h"

#include <QSignalSpy>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

// Body scripted as the answer to an accepted add. It says "Tea" whatever the form sent, so tests
// of the sent fields read the request and not this answer.
QByteArray createdProduct()
{
    return wrapData(productJson(QStringLiteral("new-1"), QStringLiteral("Tea")));
}

// The editor with the catalogue's provider, in add mode or editing `product`.
struct Editor
{
    // Member order matters: the catalogue is built before the state that is given its provider,
    // and it is destroyed after it. The spy comes last because it needs the state's address.
    Catalogue c;
    AddProductScreenState state;
    QSignalSpy closes{&state, &AddProductScreenState::closeRequested};

    // The presence of a product, not of its id, selects edit mode: a product without an id still
    // starts an edit, which failedSaveKeepsTheForm relies on.
    explicit Editor(std::optional<Product> product = std::nullopt)
    {
        state.setProductProvider(c.provider.get());
        state.start(std::move(product));
    }

    // Sets the three fields that the checks look at. SKU, attributes and expiry date keep what
    // start() gave them, so a test that needs them sets them itself.
    void fill(const QString &name, const QString &price, const QString &stock)
    {
        state.setName(name);
        state.setPrice(price);
        state.setStock(stock);
    }

    // Waits for the save to end. False covers a save that never finished, one that ended with an
    // error and one that reported false; tests tell these apart by the messages and requests left
    // behind.
    bool save()
    {
        bool saved = false;
        const Ended end = awaitInto(state.saveProduct(), [&](bool value) { saved = value; });
        return end.finished && !end.error && saved;
    }

    // Leaves out GET requests, so loads of the product list don't disturb the counts. The order of
    // the server's list is kept, which is why tests can use at(0) for the first write and last()
    // for the newest.
    QList<RecordedRequest> writes() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &r : c.server.requests()) {
            if (r.method != "GET")
                found << r;
        }
        return found;
    }
};

QString lastMessage()
{
    // With an empty history the index is -1, for which value() gives an empty string where at()
    // would assert. A missing message therefore shows up as a failed comparison.
    return TransientMessages::instance()->history().value(TransientMessages::instance()->history().size() - 1);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Each test builds its own Editor, so the message singleton is the state they have
// in common.
class TestAddProductScreen : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so messages of an earlier
    // row don't carry over into the next.
    void init() { TransientMessages::instance()->clear(); }

    // An empty error column means that the field passes. A row is expected to save only when all
    // three are empty, so "price 0" must be refused although its name and stock are fine.
    void fieldChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("priceError");
        QTest::addColumn<QString>("stockError");

        const QString positive = "Please enter a valid positive number";
        const QString nonNegative = "Please enter a valid non-negative integer";
        QTest::newRow("valid") << "Tea" << "2.5" << "3" << "" << "" << "";
        QTest::newRow("name of spaces passes, untrimmed") << "  " << "2.5" << "3" << "" << "" << "";
        QTest::newRow("empty name") << "" << "2.5" << "3" << "Please enter a product name" << "" << "";
        QTest::newRow("price 0") << "Tea" << "0" << "3" << "" << positive << "";
        QTest::newRow("price -5") << "Tea" << "-5" << "3" << "" << positive << "";
        QTest::newRow("price abc") << "Tea" << "abc" << "3" << "" << positive << "";
        QTest::newRow("price inf") << "Tea" << "inf" << "3" << "" << positive << "";
        QTest::newRow("price 0.5") << "Tea" << "0.5" << "3" << "" << "" << "";
        // An empty field has its own message, different from the one for text that is no valid
        // number; stock follows the same pattern.
        QTest::newRow("empty price") << "Tea" << "" << "3" << "" << "Please enter a price" << "";
        QTest::newRow("stock 0") << "Tea" << "2.5" << "0" << "" << "" << "";
        QTest::newRow("stock -1") << "Tea" << "2.5" << "-1" << "" << "" << nonNegative;
        QTest::newRow("stock 2.5") << "Tea" << "2.5" << "2.5" << "" << "" << nonNegative;
        // Twenty digits, above the 64-bit maximum of 9223372036854775807: the text must be
        // refused, not wrapped or cut to fit.
        QTest::newRow("stock too large") << "Tea" << "2.5" << "99999999999999999999" << "" << "" << nonNegative;
        QTest::newRow("empty stock") << "Tea" << "2.5" << "" << "" << "" << "Please enter stock quantity";
        QTest::newRow("all empty") << "" << "" << "" << "Please enter a product name"
                                   << "Please enter a price" << "Please enter stock quantity";
    }
    // Every check runs on save and shows its message; any failure stops the
    // save before a request; a passing form is sent as typed.
    void fieldChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(QString, stock);
        QFETCH(QString, nameError);
        QFETCH(QString, priceError);
        QFETCH(QString, stockError);

        Editor e;
        // The answers are scripted for refused rows too. A form that wrongly got through would
        // then save normally and be caught by the comparisons below.
        e.c.reply("POST", "products", 201, createdProduct());
        e.c.reply("GET", "products", 200, page(1, "p"));
        e.fill(name, price, stock);
        const bool passes = nameError.isEmpty() && priceError.isEmpty() && stockError.isEmpty();

        QCOMPARE(e.save(), passes);
        QCOMPARE(e.state.nameError(), nameError);
        QCOMPARE(e.state.priceError(), priceError);
        QCOMPARE(e.state.stockError(), stockError);
        QCOMPARE(e.writes().size(), passes ? 1 : 0);
        if (!passes) {
            // Stricter than the count of writes: a refused form may not cause a GET either.
            QCOMPARE(e.c.server.requestCount(), 0);
            QCOMPARE(e.closes.size(), 0);
            return;
        }
        const Json body = json::parse(e.writes().at(0).body);
        QCOMPARE(json::toQString(body["name"]), name);
        QCOMPARE(body["price"].get<double>(), price.toDouble());
        // get<double>() also converts a JSON integer, so the comparison above can't tell the two
        // apart; the number type needs its own check.
        QVERIFY(body["price"].is_number_float());
        QCOMPARE(body["stock"].get<qint64>(), stock.toLongLong());
        // A new product has no id yet, and the key is left out altogether, unlike an empty SKU or
        // category, which an edit sends as null.
        QVERIFY(!body.contains("_id"));
        QCOMPARE(lastMessage(), QStringLiteral("Product added successfully!"));
        QCOMPARE(e.closes.size(), 1);
    }

    void attributes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("messageStart"); // empty: the save goes out
        QTest::addColumn<QByteArray>("sent");

        // Valid JSON but not an object, hence a TypeError where unreadable text gives a
        // FormatException.
        QTest::newRow("array") << "[1, 2]" << "Invalid Attributes JSON: TypeError: " << QByteArray();
        QTest::newRow("not JSON") << "size: M" << "Invalid Attributes JSON: FormatException: "
                                  << QByteArray();
        // Spaces count as typed text and fail to parse; only the truly empty field of the last row
        // means "no attributes" and is sent as null.
        QTest::newRow("spaces only") << "   " << "Invalid Attributes JSON: FormatException: "
                                     << QByteArray();
        // "size" stays ahead of "n", so this row also shows that keys keep the order typed; sorted
        // keys would put "n" first.
        QTest::newRow("object") << R"({"size": "M", "n": 2})" << "" << QByteArray(R"({"size":"M","n":2})");
        QTest::newRow("empty") << "" << "" << QByteArray("null");
    }
    void attributes()
    {
        QFETCH(QString, text);
        QFETCH(QString, messageStart);
        QFETCH(QByteArray, sent);

        Editor e;
        e.c.reply("POST", "products", 201, createdProduct());
        e.c.reply("GET", "products", 200, page(1, "p"));
        e.fill("Tea", "2.5", "3");
        e.state.setAttributes(text);

        const bool saved = e.save();
        if (!messageStart.isEmpty()) {
            QVERIFY(!saved);
            QCOMPARE(e.c.server.requestCount(), 0);
            // Only the start is compared, which leaves the wording of the error detail free to
            // change.
            QVERIFY2(lastMessage().startsWith(messageStart), qPrintable(lastMessage()));
            QCOMPARE(e.state.attributes(), text); // the form keeps what was typed
            return;
        }
        QVERIFY(saved);
        const Json body = json::parse(e.writes().at(0).body);
        QCOMPARE(json::dumpUtf8(body["attributes"]), sent);
    }

    // Edit mode shows the product's fields and, saved without a change,
    // sends them again: the id kept, 10.0, nulls for the empty optionals,
    // the expiry date as held.
    void editAndSaveUnchanged()
    {
        // The price is a JSON integer here, yet the form shows "10.0" and the body carries 10.0.
        // SKU and category are absent, to show up as an empty field and as nulls in the body.
        const Product product = Product::fromJson(Json::parse(R"({
            "_id": "p-7", "name": "Green Tea", "price": 10, "stock": 4,
            "description": "Loose leaf", "attributes": {"size": "M", "tins": 2},
            "expiryDate": "2027-06-30T00:00:00.000Z", "organizationId": "org-1",
            "createdAt": "2025-01-01T10:00:00Z"})"));
        Editor e(product);
        QVERIFY(e.state.isEditing());
        QCOMPARE(e.state.name(), QStringLiteral("Green Tea"));
        QCOMPARE(e.state.price(), QStringLiteral("10.0"));
        QCOMPARE(e.state.stock(), QStringLiteral("4"));
        QCOMPARE(e.state.sku(), QString());
        QCOMPARE(e.state.attributes(), QStringLiteral(R"({"size":"M","tins":2})"));
        // The field shows just the day, while the body below still carries the full UTC date-time.
        QCOMPARE(e.state.expiryDate(), QStringLiteral("2027-06-30"));

        e.c.reply("PUT", "products/p-7", 200, wrapData(productJson("p-7", "Green Tea")));
        QVERIFY(e.save());
        QCOMPARE(e.writes().size(), 1);
        QCOMPARE(e.writes().at(0).path, QStringLiteral("/api/v1/products/p-7"));
        // Compared byte by byte, so key order and number format count as well. organizationId and
        // createdAt were loaded but are not sent back.
        QCOMPARE(e.writes().at(0).body,
                 QByteArray(R"({"_id":"p-7","name":"Green Tea","price":10.0,"stock":4,"sku":null,)"
                            R"("category":null,"description":"Loose leaf","attributes":{"size":"M","tins":2},)"
                            R"("expiryDate":"2027-06-30T00:00:00.000Z"})"));
        QCOMPARE(lastMessage(), QStringLiteral("Product updated successfully!"));
        QCOMPARE(e.closes.size(), 1);
    }

    // Another till saved the product after the editor opened: the save is
    // refused (412), the form shows the back end's version, the list takes
    // it, and the message says so; saving again writes over that version.
    void saveOverAChangedProduct()
    {
        Json loaded = productJson("p-7", "Green Tea", 4);
        loaded["version"] = 3;
        Editor e(Product::fromJson(loaded));
        e.fill("Green Tea 250 g", "10", "4");

        Json current = productJson("p-7", "Green Tea (new tin)", 9);
        // The version jumps from 3 to 5, so a client that merely added one to its own version
        // would send "4" next and fail the last If-Match check.
        current["version"] = 5;
        e.c.reply("PUT", "products/p-7", 412, wrapData(current));
        QVERIFY(!e.save());
        // If-Match carries the version the editor loaded, in the double quotes of an HTTP entity
        // tag: 3 becomes "3".
        QCOMPARE(e.writes().last().header("If-Match"), QByteArray("\"3\""));
        QCOMPARE(lastMessage(),
                 QStringLiteral("This product was changed on another till. The latest version is shown."));
        // The typed name "Green Tea 250 g" is gone and stock went from 4 to 9, so the refused
        // input is replaced, not merged. That is why the name is typed again below.
        QCOMPARE(e.state.name(), QStringLiteral("Green Tea (new tin)"));
        QCOMPARE(e.state.stock(), QStringLiteral("9"));
        QCOMPARE(e.closes.size(), 0);

        e.state.setName("Green Tea 250 g");
        current["name"] = "Green Tea 250 g";
        current["version"] = 6;
        e.c.reply("PUT", "products/p-7", 200, wrapData(current));
        QVERIFY(e.save());
        // The version now comes from the body of the 412 answer; sending "3" again would mean the
        // form had kept the stale product.
        QCOMPARE(e.writes().last().header("If-Match"), QByteArray("\"5\""));
        QCOMPARE(e.closes.size(), 1);
    }

    void priceText_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 10.0 << "10.0";
        QTest::newRow("fraction") << 12.5 << "12.5";
        QTest::newRow("shortest round trip") << 0.1 << "0.1";
        // A general format with six digits would give 1.23457e+11, losing digits; the price has to
        // be written out in full.
        QTest::newRow("large whole") << 123456789012.0 << "123456789012.0";
    }
    void priceText()
    {
        QFETCH(double, price);
        QFETCH(QString, text);
        QCOMPARE(AddProductScreenState::priceText(price), text);
        // The text must read back as the same double, or opening and saving a product could alter
        // its price.
        QCOMPARE(text.toDouble(), price);
    }

    void failedSaveKeepsTheForm_data()
    {
        QTest::addColumn<bool>("editWithoutId");
        QTest::addColumn<QString>("message");
        // The expected request count shows where the save failed: 1 means the back end refused it,
        // 0 that the missing id stopped it before anything was sent.
        QTest::addColumn<int>("requests");
        QTest::newRow("back end refuses the add")
            << false << "Operation failed: Failed to add product: Exception: Name taken" << 1;
        QTest::newRow("edited product without id")
            << true << "Operation failed: Failed to update product: Exception: Product ID is required for update."
            << 0;
    }
    void failedSaveKeepsTheForm()
    {
        QFETCH(bool, editWithoutId);
        QFETCH(QString, message);
        QFETCH(int, requests);

        std::optional<Product> product;
        if (editWithoutId)
            product = Product("Tea", 2.5, 3);
        Editor e(product);
        e.c.reply("POST", "products", 409, R"({"message":"Name taken"})");
        e.fill("Black Tea", "3.5", "7");
        e.state.setSku("BT-1");

        QVERIFY(!e.save());
        QCOMPARE(e.c.server.requestCount(), requests);
        QCOMPARE(lastMessage(), message);
        QCOMPARE(TransientMessages::instance()->background(), QColor("#f44336"));
        // The error line shows the state object's text; the form is intact.
        QCOMPARE(e.state.errorMessage(), message.mid(QStringLiteral("Operation failed: ").size()));
        QCOMPARE(e.state.name(), QStringLiteral("Black Tea"));
        QCOMPARE(e.state.price(), QStringLiteral("3.5"));
        QCOMPARE(e.state.stock(), QStringLiteral("7"));
        QCOMPARE(e.state.sku(), QStringLiteral("BT-1"));
        QCOMPARE(e.closes.size(), 0);
        QVERIFY(!e.state.isLoading());
    }

    // The picker's range and opening day, and what a picked day does.
    void expiryDatePicker()
    {
        Editor add;
        const QDate today = QDate::currentDate();
        // The range is counted in days, 5 × 365 back and 10 × 365 ahead. Leap days make it
        // slightly shorter than whole calendar years.
        QCOMPARE(add.state.pickerFirstDate(), QDateTime::currentDateTime().addDays(-1825).date());
        QCOMPARE(add.state.pickerLastDate(), QDateTime::currentDateTime().addDays(3650).date());
        QCOMPARE(add.state.pickerInitialDate(), today);

        QSignalSpy changed(&add.state, &AddProductScreenState::changed);
        const QDate day = today.addDays(30);
        add.state.pickExpiryDate(day.year(), day.month(), day.day());
        QCOMPARE(add.state.expiryDate(), day.toString("yyyy-MM-dd"));
        QVERIFY(add.state.selectedExpiryDate().has_value());
        QVERIFY(!add.state.selectedExpiryDate()->isUtc());
        // A picked day is held as local midnight, not as a UTC moment.
        QCOMPARE(add.state.selectedExpiryDate()->toQDateTime(), QDateTime(day, QTime(0, 0)));
        QCOMPARE(changed.size(), 1);
        add.state.pickExpiryDate(day); // the same day again changes nothing
        add.state.pickExpiryDate(add.state.pickerLastDate().addDays(1)); // outside the range
        // Still one signal after both calls. The next line shows that the day outside the range
        // did not replace the earlier pick.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(add.state.pickerInitialDay(), day.toString(Qt::ISODate));

        // An expiry date older than the range: no day selected, the picker
        // opens on the month of its first day.
        Product old("Tea", 2.5, 3, {.id = "p1", .expiryDate = DateTime::localDate(2001, 3, 4)});
        Editor edit(old);
        // The field still shows the old date although the picker can't select it, so opening the
        // editor doesn't lose it.
        QCOMPARE(edit.state.expiryDate(), QStringLiteral("2001-03-04"));
        QCOMPARE(edit.state.pickerInitialDay(), QString());
        const QDate first = edit.state.pickerFirstDate();
        // The month is given by its first day, which may lie before the range: a first date of 17
        // March gives 1 March.
        QCOMPARE(edit.state.pickerOpeningMonth(), QDate(first.year(), first.month(), 1));
    }
};

// Supplies main() and runs the class. The moc include after it is needed because a class with
// Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(TestAddProductScreen)
#include "tst_add_product_screen.moc"
