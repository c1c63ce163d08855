/*
 * Exercises customers at three levels: the JSON record, the repository that turns calls into HTTP
 * requests, and the provider that keeps the list for the screen. Replies are set on a Backend by
 * method and path before the call, await runs the asynchronous call into an outcome with a value
 * or an error, and the requests, log lines and notifications are then compared. Each test that
 * talks to the back end builds its own, so no state passes between tests. Errors are followed
 * upwards: the repository logs and passes them on, and the provider adds a prefix and records
 * them.
 */
#include "log_capture.h"
#include "models/customer.h"
#include "providers/customer_provider.h"
#include "repositories/customer_repository.h"
#include "tst_sales_support.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

// The two records leave out different optional fields, phone here and email in the next, so absent
// fields are covered wherever they are used.
const QByteArray kAnn = R"({"_id":"c1","organizationId":"o1","name":"Ann","email":"ann@x.io"})";
const QByteArray kBob = R"({"_id":"c2","organizationId":"o1","name":"Bob","phone":"555"})";
// Shares its name with kAnn but not its id, so code matching customers by name would touch the
// wrong row.
const QByteArray kAnnAgain = R"({"_id":"c3","organizationId":"o1","name":"Ann"})";

// Wraps the text in the "data" key that the repository expects. The inner text goes in as it is,
// so it must already be valid JSON.
QByteArray dataOf(const QByteArray &inner)
{
    return "{\"data\":" + inner + "}";
}

// Keeps the list order, so one comparison checks both which customers are present and where they
// stand.
QStringList names(const QList<Customer> &customers)
{
    QStringList out;
    for (const Customer &c : customers)
        out << c.name();
    return out;
}

} // namespace

class TestCustomer : public QObject
{
    Q_OBJECT
private slots:
    // Each row: the object read, then either the error's kind or the fields
    // read (id "-" for none) and the compact body toJson writes back.
    void fromJson_data()
    {
        // An empty error column marks a row that must succeed. For failing rows the id and written
        // columns are fillers that are not looked at.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("written");

        // The write form has five keys in a fixed order, with null for a missing optional field
        // and no id. Several rows below share it because they differ only in parts that are not
        // written.
        const QByteArray annOut = R"({"organizationId":"o1","name":"Ann","email":null,"phone":null,"address":null})";
        QTest::newRow("_id wins over id") << QByteArray(R"({"_id":"a","id":"b","organizationId":"o1","name":"Ann"})")
                                          << "" << "a" << annOut;
        QTest::newRow("id alone") << QByteArray(R"({"id":"b","organizationId":"o1","name":"Ann"})") << "" << "b" << annOut;
        // A null _id counts as absent, so id is used. An _id of the wrong type, as in the row with
        // the number 7, is an error instead and does not fall back.
        QTest::newRow("null _id falls back to id")
            << QByteArray(R"({"_id":null,"id":"b","organizationId":"o1","name":"Ann"})") << "" << "b" << annOut;
        QTest::newRow("no id at all") << QByteArray(R"({"organizationId":"o1","name":"Ann"})") << "" << "-" << annOut;
        // The organisation is lenient about null and absence, both giving an empty string that is
        // also written back as "" and not as null.
        QTest::newRow("null organisation reads as empty")
            << QByteArray(R"({"_id":"a","organizationId":null,"name":"Ann","phone":"555","address":"1 Road"})")
            << "" << "a"
            << QByteArray(R"({"organizationId":"","name":"Ann","email":null,"phone":"555","address":"1 Road"})");
        QTest::newRow("absent organisation reads as empty")
            << QByteArray(R"({"_id":"a","name":"Ann","email":"a@b"})") << "" << "a"
            << QByteArray(R"({"organizationId":"","name":"Ann","email":"a@b","phone":null,"address":null})");
        // The dates do not reach the output, yet they are still read: a valid one passes, null is
        // allowed, and the unknown key is ignored.
        QTest::newRow("timestamps parsed and dropped")
            << QByteArray(R"({"_id":"a","organizationId":"o1","name":"Ann","createdAt":"2025-01-01T10:00:00Z","updatedAt":null,"extra":1})")
            << "" << "a" << annOut;

        // Unlike the organisation, the name has no default, so a missing or null name fails the
        // whole record.
        QTest::newRow("name missing") << QByteArray(R"({"_id":"a","organizationId":"o1"})") << "TypeError" << "" << QByteArray();
        QTest::newRow("name null") << QByteArray(R"({"name":null})") << "TypeError" << "" << QByteArray();
        QTest::newRow("_id a number") << QByteArray(R"({"_id":7,"name":"Ann"})") << "TypeError" << "" << QByteArray();
        QTest::newRow("organisation a number") << QByteArray(R"({"organizationId":1,"name":"Ann"})") << "TypeError" << "" << QByteArray();
        QTest::newRow("email a number") << QByteArray(R"({"name":"Ann","email":5})") << "TypeError" << "" << QByteArray();
        // A date that cannot be read fails the record although its value would not be written. Bad
        // text is a format error, and a number is a type error.
        QTest::newRow("bad createdAt") << QByteArray(R"({"name":"Ann","createdAt":"yesterday"})") << "FormatException" << "" << QByteArray();
        QTest::newRow("createdAt a number") << QByteArray(R"({"name":"Ann","createdAt":5})") << "TypeError" << "" << QByteArray();
        QTest::newRow("not an object") << QByteArray(R"(["Ann"])") << "TypeError" << "" << QByteArray();
    }
    void fromJson()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        QFETCH(QString, id);
        QFETCH(QByteArray, written);
        // Parsed outside the try block: every input is valid JSON, so the error expected below can
        // only come from fromJson.
        const Json json = json::parse(input);
        if (!error.isEmpty()) {
            try {
                Customer::fromJson(json);
                QFAIL("expected a failure");
            } catch (const Error &e) {
                // Only the kind is compared, up to the colon, leaving the wording of the message
                // free to change.
                QVERIFY2(e.toString().startsWith(error + ": "), qPrintable(e.toString()));
            }
            return;
        }
        const Customer c = Customer::fromJson(json);
        // An absent id is mapped to "-", which keeps it apart from an id that is present but
        // empty.
        QCOMPARE(c.id().value_or("-"), id);
        // Compared as bytes, so key order and explicit nulls count as well as the values.
        QCOMPARE(json::dumpUtf8(c.toJson()), written);
    }

    void toJsonOfNewCustomer()
    {
        const Customer fresh(std::nullopt, QString(), QStringLiteral("Ann"));
        QCOMPARE(json::dumpUtf8(fresh.toJson()),
                 QByteArray(R"({"organizationId":"","name":"Ann","email":null,"phone":null,"address":null})"));
        const Customer stored(QStringLiteral("c9"), QString(), QStringLiteral("Ann"), QStringLiteral("a@b"));
        // Even a customer with an id leaves it out of the body. For an update the id travels in
        // the request path instead.
        QVERIFY(!stored.toJson().contains("_id"));
        QVERIFY(!stored.toJson().contains("id"));
        // The cast gives both sides the same type, which QCOMPARE requires. The count would also
        // catch an extra key under another name.
        QCOMPARE(stored.toJson().size(), std::size_t(5));
    }

    // The list request against answers of every shape.
    void getAllCustomers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("error");
        const QString invalid = "Exception: Failed to load customers: Invalid response format";
        QTest::newRow("empty list") << 200 << dataOf("[]") << QStringList() << "";
        // Bob comes first on purpose: the answer's order must be kept, and a sorted list would
        // fail.
        QTest::newRow("in order") << 200 << dataOf("[" + kBob + "," + kAnn + "]") << QStringList{"Bob", "Ann"} << "";
        QTest::newRow("other key") << 200 << QByteArray(R"({"customers":[]})") << QStringList() << invalid;
        // A bare array is refused even though its entries are valid, because the list is taken
        // from the "data" key alone.
        QTest::newRow("bare array") << 200 << QByteArray("[" + kAnn + "]") << QStringList() << invalid;
        QTest::newRow("empty body") << 200 << QByteArray() << QStringList() << invalid;
        // A 401 does not surface the server's "expired" text. It ends in the same error as an
        // answer without data, whereas the 500 row below does pass its message on.
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"expired"})") << QStringList() << invalid;
        // Ann is valid, but the second entry's numeric name fails the whole load. No partial list
        // is returned.
        QTest::newRow("one bad entry fails all") << 200 << dataOf("[" + kAnn + R"(,{"name":5}])") << QStringList()
                                                 << "TypeError: type 'int' is not a subtype of type 'String' of 'name'";
        QTest::newRow("server message") << 500 << QByteArray(R"({"message":"db down"})") << QStringList()
                                        << "Exception: db down";
    }
    void getAllCustomers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        // Declared before the repository that uses its api, so it is destroyed after it.
        Backend backend;
        backend.reply("GET", "customers", status, body);
        CustomerRepository repository(backend.api);
        LogCapture log;
        const auto outcome = await(repository.getAllCustomers());
        // Tells a call that never completed apart from one that completed with an error.
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorText(), error);
        if (error.isEmpty())
            QCOMPARE(names(*outcome.value), expected);
        // Exactly one request in every row, so a 401 or a 500 is not followed by a retry.
        QCOMPARE(backend.server.requestCount(), 1);
        QVERIFY(backend.server.requests().first().rawQuery.isEmpty());
    }

    // create and update: the body sent, the record returned, the failures
    // with their log lines.
    void createAndUpdate_data()
    {
        // An empty logLine means that no error line may be logged; otherwise the column gives how
        // the single line must begin.
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("create") << false << 201 << dataOf(kAnn) << "" << "";
        QTest::newRow("update") << true << 200 << dataOf(kAnn) << "" << "";
        // A success status is not enough: without "data" there is no record to return. The wording
        // differs between create and update, so each has its own row.
        QTest::newRow("create without data") << false << 200 << QByteArray("{}")
                                             << "Exception: Failed to create: Invalid response format"
                                             << "Error creating customer: Exception: Failed to create: Invalid response format";
        QTest::newRow("update without data") << true << 200 << QByteArray(R"({"ok":true})")
                                             << "Exception: Failed to update customer: Invalid response format"
                                             << "Error updating customer c1: Exception: Failed to update customer: Invalid response format";
        // The log line is the operation's label followed by the very text the caller receives, so
        // the error is both logged and passed on.
        QTest::newRow("create refused") << false << 409 << QByteArray(R"({"message":"Duplicate email"})")
                                        << "Exception: Duplicate email" << "Error creating customer: Exception: Duplicate email";
        // The server's reason is taken from "error" here and from "message" in the row above; both
        // keys are understood.
        QTest::newRow("update 404") << true << 404 << QByteArray(R"({"error":"No such customer"})")
                                    << "Exception: No such customer" << "Error updating customer c1: Exception: No such customer";
        // Only the start of the text is given, so the rest of the type error is left open.
        QTest::newRow("create after 401 is a type error") << false << 401 << QByteArray() << "TypeError:" << "Error creating customer: TypeError:";
        // Here "data" is present but is an array, so the failure comes from reading the record and
        // not from the check for missing data.
        QTest::newRow("data not an object") << false << 200 << dataOf("[]") << "TypeError:" << "Error creating customer: TypeError:";
    }
    void createAndUpdate()
    {
        QFETCH(bool, update);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QFETCH(QString, logLine);
        Backend backend;
        backend.reply(update ? "PUT" : "POST", update ? "customers/c1" : "customers", status, answer);
        CustomerRepository repository(backend.api);
        // The organisation is sent empty while the answer carries "o1", so the checks below can
        // tell a record built from the answer from the one passed in.
        const Customer record(update ? std::optional<QString>("c1") : std::nullopt, QString(),
                              QStringLiteral("Ann"), QStringLiteral("ann@x.io"));
        LogCapture log;
        const auto outcome = await(update ? repository.updateCustomer(record) : repository.createCustomer(record));
        QVERIFY(outcome.finished);
        QVERIFY2(startsAs(outcome.errorText(), error), qPrintable(outcome.errorText()));
        // Ties the presence of an error to the row itself, so a success row cannot pass on the
        // text comparison alone.
        QCOMPARE(outcome.error != nullptr, !error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(outcome.value->id().value_or("-"), QString("c1"));
            QCOMPARE(outcome.value->organizationId(), QString("o1"));
        }
        const QStringList errorLines = log.matching(update ? "Error updating customer" : "Error creating customer");
        // One line per failure and none on success, which also catches an error logged at two
        // levels.
        QCOMPARE(errorLines.size(), logLine.isEmpty() ? 0 : 1);
        if (!logLine.isEmpty())
            QVERIFY2(errorLines.first().startsWith(logLine), qPrintable(errorLines.first()));

        QCOMPARE(backend.server.requestCount(), 1);
        // Create and update send the same body, with nulls written out and no id, whatever the
        // server then answers.
        QCOMPARE(backend.server.requests().first().body,
                 QByteArray(R"({"organizationId":"","name":"Ann","email":"ann@x.io","phone":null,"address":null})"));
    }

    void updateWithoutIdSendsNothing()
    {
        Backend backend;
        CustomerRepository repository(backend.api);
        LogCapture log;
        // The missing id still arrives as a failed outcome through await, like the other errors,
        // and not as an exception at the call.
        const auto outcome = await(repository.updateCustomer(Customer(std::nullopt, QString(), "Ann")));
        QCOMPARE(outcome.errorText(), QString("Exception: Customer ID cannot be null for update."));
        QCOMPARE(backend.server.requestCount(), 0);
        // Nothing is logged either: this refusal, unlike a failed request, does not produce an
        // "Error updating customer" line.
        QVERIFY(log.lines().isEmpty());
    }

    void deleteCustomer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("removed") << 200 << "";
        // For a delete, a 401 counts as completed with no error and no log line, unlike the list
        // and create calls, where it ends in one.
        QTest::newRow("401 completes") << 401 << "";
        QTest::newRow("refused") << 403 << "Exception: Forbidden customer";
    }
    void deleteCustomer()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        Backend backend;
        // Only the refusal carries a body, so the other rows also show that a delete needs no
        // "data" in its answer.
        backend.reply("DELETE", "customers/c7", status,
                      status == 403 ? QByteArray(R"({"message":"Forbidden customer"})") : QByteArray());
        CustomerRepository repository(backend.api);
        LogCapture log;
        const auto outcome = await(repository.deleteCustomer("c7"));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorText(), error);
        // Joining turns no match into an empty string and one match into the line itself. Two
        // matches would leave a '|' in the text and fail, so this checks the count too.
        QCOMPARE(log.matching("Error deleting customer c7: ").join('|'),
                 error.isEmpty() ? QString() : "Error deleting customer c7: " + error);
        QCOMPARE(backend.server.requests().first().method, QByteArray("DELETE"));
    }

    // The provider's shared frame for each operation failing: two
    // notifications, the prefixed text recorded and logged, the list kept,
    // and the failure raised after the last notification (but for fetch).
    void providerFailureFrame_data()
    {
        // raises tells whether the caller also gets the error. A failed fetch is only recorded in
        // the provider, while the three changing operations record it and raise it.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("raises");
        QTest::newRow("fetch") << "fetch" << "Failed to load customers: " << false;
        QTest::newRow("add") << "add" << "Failed to add customer: " << true;
        QTest::newRow("update") << "update" << "Failed to update customer: " << true;
        QTest::newRow("delete") << "delete" << "Failed to delete customer: " << true;
    }
    void providerFailureFrame()
    {
        QFETCH(QString, operation);
        QFETCH(QString, prefix);
        QFETCH(bool, raises);
        Backend backend;
        auto provider = StateObject::create<CustomerProvider>(std::make_shared<CustomerRepository>(backend.api));
        // Watches the model for the rest of the test and aborts on inconsistent behaviour, such as
        // row signals that do not match the row count.
        QAbstractItemModelTester tester(provider->customersModel(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The list has to be filled first; with an empty one, the check that a failure keeps it
        // would prove nothing.
        backend.reply("GET", "customers", 200, dataOf("[" + kAnn + "," + kBob + "]"));
        QVERIFY(!await(provider->fetchCustomers()).error);
        QCOMPARE(provider->customers().size(), 2);

        const QByteArray refusal = R"({"message":"nope"})";
        // Set after the successful fetch, so from here on each of the four operations is refused.
        backend.reply("GET", "customers", 500, refusal);
        backend.reply("POST", "customers", 500, refusal);
        backend.reply("PUT", "customers/c1", 500, refusal);
        backend.reply("DELETE", "customers/c1", 500, refusal);

        // Created after the first fetch, so the notifications from loading the list are not
        // counted.
        NotificationLog notifications(*provider);
        LogCapture log;
        const Customer ann = Customer::fromJson(json::parse(kAnn));
        Outcome<void> outcome;
        if (operation == "fetch")
            outcome = await(provider->fetchCustomers());
        else if (operation == "add")
            outcome = await(provider->addCustomer(ann));
        else if (operation == "update")
            outcome = await(provider->updateCustomer(ann));
        else
            outcome = await(provider->deleteCustomer("c1"));

        const QString expected = prefix + "Exception: nope";
        QCOMPARE(notifications.entries.size(), 2);
        // The first notification announces loading with no error text; the second ends loading and
        // carries the text. Swapping these two would leave the screen on a stale state.
        QCOMPARE(notifications.entries[0].isLoading, true);
        QVERIFY(!notifications.entries[0].errorMessage.has_value());
        QCOMPARE(notifications.entries[1].isLoading, false);
        QCOMPARE(notifications.entries[1].errorMessage.value_or("-"), expected);
        // The raised error lacks the prefix, which belongs only to the recorded and logged text.
        // "Failed to add customer: Exception: nope" is recorded, but "Exception: nope" is raised.
        QCOMPARE(outcome.errorText(), raises ? QString("Exception: nope") : QString());
        QVERIFY(log.lines().contains(expected));
        // Ann is still in the list after a refused delete, and unchanged after a refused update.
        QCOMPARE(names(provider->customers()), (QStringList{"Ann", "Bob"}));
        QCOMPARE(provider->customersModel()->rowCount(), 2);
    }

    // Successful operations change the list as the back end answered.
    void providerChangesList()
    {
        Backend backend;
        auto provider = StateObject::create<CustomerProvider>(std::make_shared<CustomerRepository>(backend.api));
        CustomerListModel *model = provider->customersModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Starts with a failure so that the next fetch has an error to clear.
        backend.reply("GET", "customers", 500, R"({"message":"down"})");
        // A failed fetch does not reach the caller as an error, so hasError() is the only sign of
        // it here.
        QVERIFY(!await(provider->fetchCustomers()).error);
        QVERIFY(provider->hasError());

        backend.reply("GET", "customers", 200, dataOf("[" + kAnn + "," + kBob + "," + kAnnAgain + "]"));
        NotificationLog notifications(*provider);
        QVERIFY(!await(provider->fetchCustomers()).error);
        QVERIFY(!provider->errorMessage().has_value());
        // Success gives two notifications as well, the same number as a failure.
        QCOMPARE(notifications.entries.size(), 2);
        QCOMPARE(names(provider->customers()), (QStringList{"Ann", "Bob", "Ann"}));

        // A same-named customer is still appended: duplicates are the back end's call.
        backend.reply("POST", "customers", 201, dataOf(R"({"_id":"c4","organizationId":"o1","name":"Ann"})"));
        // The customer is passed without an id; the c4 found in the list comes from the answer.
        QVERIFY(!await(provider->addCustomer(Customer(std::nullopt, QString(), "Ann"))).error);
        QCOMPARE(provider->customers().last().id().value_or("-"), QString("c4"));
        QCOMPARE(model->rowCount(), 4);

        // The row is replaced in place: Robert takes Bob's position, and the three rows named Ann
        // are left alone.
        backend.reply("PUT", "customers/c2", 200, dataOf(R"({"_id":"c2","organizationId":"o1","name":"Robert"})"));
        QVERIFY(!await(provider->updateCustomer(Customer("c2", QString(), "Robert"))).error);
        QCOMPARE(names(provider->customers()), (QStringList{"Ann", "Robert", "Ann", "Ann"}));
        QCOMPARE(model->data(model->index(1), CustomerListModel::NameRole).toString(), QString("Robert"));

        // Unknown to the list: reported as success, nothing changes.
        backend.reply("PUT", "customers/zz", 200, dataOf(R"({"_id":"zz","organizationId":"o1","name":"Zed"})"));
        QVERIFY(!await(provider->updateCustomer(Customer("zz", QString(), "Zed"))).error);
        // The answer for "zz" is not appended, so an update cannot make the list grow.
        QCOMPARE(provider->customers().size(), 4);

        // Three rows are named Ann, and only the one with id c4 goes. The first Ann still has her
        // email, which shows that the right one stayed.
        backend.reply("DELETE", "customers/c4", 200, QByteArray());
        QVERIFY(!await(provider->deleteCustomer("c4")).error);
        QCOMPARE(names(provider->customers()), (QStringList{"Ann", "Robert", "Ann"}));
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->data(model->index(0), CustomerListModel::EmailRole).toString(), QString("ann@x.io"));
        // Robert has no email, and the role reads as empty text.
        QCOMPARE(model->data(model->index(1), CustomerListModel::EmailRole).toString(), QString());

        // Found among the loaded customers only; a miss is logged.
        LogCapture log;
        // getCustomerById returns an optional; c2 is known to be loaded, so it is read directly.
        QCOMPARE(provider->getCustomerById("c2")->name(), QString("Robert"));
        QVERIFY(log.lines().isEmpty());
        // c4 was deleted above, so the lookup finds nothing. The miss gives an empty optional and
        // one log line, not an error.
        QVERIFY(!provider->getCustomerById("c4").has_value());
        QCOMPARE(log.lines(), QStringList{"Customer with ID c4 not found: Bad state: No element"});
    }

    void providerUpdateWithoutId()
    {
        Backend backend;
        auto provider = StateObject::create<CustomerProvider>(std::make_shared<CustomerRepository>(backend.api));
        // The refusal comes before a request is made, yet it passes through the provider's usual
        // failure path: raised plain, recorded with the prefix.
        const auto outcome = await(provider->updateCustomer(Customer(std::nullopt, QString(), "Ann")));
        QCOMPARE(outcome.errorText(), QString("Exception: Customer ID cannot be null for update."));
        QCOMPARE(provider->errorMessageText(),
                 QString("Failed to update customer: Exception: Customer ID cannot be null for update."));
        // Loading must be switched off on this path too, or the screen would wait for an answer to
        // a request that was never sent.
        QCOMPARE(provider->isLoading(), false);
        QCOMPARE(backend.server.requestCount(), 0);
    }
};

// Runs on a QCoreApplication: the asynchronous calls need an event loop but no window system.
QTEST_GUILESS_MAIN(TestCustomer)
#include "tst_customer.moc"
