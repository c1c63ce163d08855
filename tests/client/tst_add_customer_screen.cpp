// The customer editor's state against the real customer state object, its
// repository and the API client, over HTTP to the scripted server.

#include "tst_sales_support.h"

#include "core/transient_messages.h"
#include "providers/customer_provider.h"
#include "repositories/customer_repository.h"
#include "ui/screens/customers/add_customer_screen_state.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

using Look = TransientMessages::Look;

QByteArray customerAnswer(const QString &id, const QString &name)
{
    return QStringLiteral(R"({"data":{"_id":"%1","organizationId":"org-1","name":"%2"}})")
        .arg(id, name)
        .toUtf8();
}

// The editor with a fresh customer state object, in add mode or editing
// `customer`; every transient message shown is recorded with its look.
struct Editor
{
    Backend b;
    std::shared_ptr<CustomerProvider> provider =
        StateObject::create<CustomerProvider>(std::make_shared<CustomerRepository>(b.api));
    AddCustomerScreenState *state = new AddCustomerScreenState;
    QPointer<AddCustomerScreenState> guard = state;
    QSignalSpy closes{state, &AddCustomerScreenState::closeRequested};
    QSignalSpy messages{TransientMessages::instance(), &TransientMessages::messageShown};

    explicit Editor(std::optional<Customer> customer = std::nullopt)
    {
        state->setCustomerProvider(provider.get());
        state->start(std::move(customer));
    }
    ~Editor() { delete guard.data(); }

    void fill(const QString &name, const QString &email, const QString &phone, const QString &address)
    {
        state->setName(name);
        state->setEmail(email);
        state->setPhone(phone);
        state->setAddress(address);
    }

    // Runs a save to its end; true when it saved.
    bool save()
    {
        const Outcome<bool> end = await(state->saveCustomer());
        return end.finished && !end.error && end.value.value_or(false);
    }

    QList<RecordedRequest> writes() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &r : b.server.requests()) {
            if (r.method != "GET")
                found << r;
        }
        return found;
    }

    // The body of the one write as JSON text (keys in the order sent).
    QString writtenBody() const { return json::dump(json::parse(writes().at(0).body)); }

    QString message(qsizetype at) const { return messages.at(at).at(0).toString(); }
    Look look(qsizetype at) const { return messages.at(at).at(1).value<Look>(); }
};

} // namespace

class TestAddCustomerScreen : public QObject
{
    Q_OBJECT

private slots:
    void init() { TransientMessages::instance()->clear(); }

    void fields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("emailError");
        // The body sent when the form passes; empty when nothing may be sent.
        QTest::addColumn<QString>("body");

        const QString noName = "Name cannot be empty";
        const QString badEmail = "Enter a valid email";
        QTest::newRow("name with spaces around")
            << "  Ann Lee  " << "" << "" << "" << "" << ""
            << R"({"organizationId":"","name":"Ann Lee","email":null,"phone":null,"address":null})";
        QTest::newRow("name of only spaces") << "   " << "" << "" << "" << noName << "" << "";
        QTest::newRow("empty name") << "" << "" << "" << "" << noName << "" << "";
        QTest::newRow("e-mail of spaces") << "Ann" << "   " << "" << "" << "" << badEmail << "";
        QTest::newRow("e-mail without @") << "Ann" << "ann.example.com" << "" << "" << "" << badEmail << "";
        QTest::newRow("both refused") << " " << "x" << "" << "" << noName << badEmail << "";
        QTest::newRow("@ alone passes")
            << "Ann" << "@" << "" << "" << "" << ""
            << R"({"organizationId":"","name":"Ann","email":"@","phone":null,"address":null})";
        QTest::newRow("e-mail checked as typed, sent trimmed")
            << "Ann" << " a@b.c " << "" << "" << "" << ""
            << R"({"organizationId":"","name":"Ann","email":"a@b.c","phone":null,"address":null})";
        QTest::newRow("phone of spaces is no phone")
            << "Ann" << "" << "   " << "" << "" << ""
            << R"({"organizationId":"","name":"Ann","email":null,"phone":null,"address":null})";
        QTest::newRow("every field")
            << "Ann" << "ann@shop.lk" << " +94 77 1 " << " 1 Main St\nKandy "
            << "" << ""
            << R"({"organizationId":"","name":"Ann","email":"ann@shop.lk","phone":"+94 77 1","address":"1 Main St\nKandy"})";
    }
    // The checks run on save and show their messages; a refused form sends
    // nothing and stays open; a passing one is sent trimmed, reported in
    // green and closed.
    void fields()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, phone);
        QFETCH(QString, address);
        QFETCH(QString, nameError);
        QFETCH(QString, emailError);
        QFETCH(QString, body);

        Editor e;
        e.b.reply("POST", "customers", 201, customerAnswer("c-1", "Ann"));
        e.fill(name, email, phone, address);

        QCOMPARE(e.save(), !body.isEmpty());
        QCOMPARE(e.state->nameError(), nameError);
        QCOMPARE(e.state->emailError(), emailError);
        if (body.isEmpty()) {
            QCOMPARE(e.b.server.requestCount(), 0);
            QCOMPARE(e.closes.size(), 0);
            QCOMPARE(e.messages.size(), 0);
            QCOMPARE(e.state->name(), name);
            return;
        }
        QCOMPARE(e.writes().size(), 1);
        QCOMPARE(e.writes().at(0).path, QStringLiteral("/api/v1/customers"));
        QCOMPARE(e.writtenBody(), json::dump(json::parse(body)));
        QCOMPARE(e.messages.size(), 1);
        QCOMPARE(e.message(0), QStringLiteral("Customer added successfully!"));
        QCOMPARE(e.look(0), Look::Success);
        QCOMPARE(e.closes.size(), 1);
        QCOMPARE(e.provider->customers().size(), 1);
    }

    // Editing fills the fields from the customer, sends the empty
    // organizationId (not the customer's) and the id in the path only.
    void editingSendsIdInPathAndEmptyOrganization()
    {
        Editor e(Customer(QStringLiteral("c-7"), QStringLiteral("org-9"), QStringLiteral("Ann"),
                          QStringLiteral("ann@shop.lk"), std::nullopt, QStringLiteral("Kandy")));
        QVERIFY(e.state->isEditing());
        QCOMPARE(e.state->name(), QStringLiteral("Ann"));
        QCOMPARE(e.state->email(), QStringLiteral("ann@shop.lk"));
        QCOMPARE(e.state->phone(), QString());
        QCOMPARE(e.state->address(), QStringLiteral("Kandy"));

        e.b.reply("PUT", "customers/c-7", 200, customerAnswer("c-7", "Ann B"));
        e.state->setName(QStringLiteral("Ann B "));
        QVERIFY(e.save());

        QCOMPARE(e.writes().size(), 1);
        QCOMPARE(e.writes().at(0).method, QByteArray("PUT"));
        QCOMPARE(e.writes().at(0).path, QStringLiteral("/api/v1/customers/c-7"));
        QCOMPARE(e.writtenBody(),
                 QStringLiteral(R"({"organizationId":"","name":"Ann B","email":"ann@shop.lk","phone":null,"address":"Kandy"})"));
        QCOMPARE(e.message(0), QStringLiteral("Customer updated successfully!"));
        QCOMPARE(e.look(0), Look::Success);
        QCOMPARE(e.closes.size(), 1);
    }

    // The list screen hands the customer over as a row map; a row without an
    // id edits a customer that has none.
    void customerFromListRow()
    {
        AddCustomerScreenState state;
        state.setCustomerValue({{"id", "c-3"}, {"hasId", true}, {"name", "Bo"}, {"email", ""},
                                {"phone", "071"}, {"address", ""}});
        state.componentComplete();
        QVERIFY(state.isEditing());
        QCOMPARE(state.buildCustomer().id().value_or(QStringLiteral("(none)")), QStringLiteral("c-3"));
        QCOMPARE(state.phone(), QStringLiteral("071"));
        QCOMPARE(state.customerValue().value("name").toString(), QStringLiteral("Bo"));

        AddCustomerScreenState adding;
        adding.setCustomerValue({});
        adding.componentComplete();
        QVERIFY(!adding.isEditing());
        QVERIFY(!adding.buildCustomer().id().has_value());
    }

    // A refused save keeps the form open with the input, tells the failure
    // in red with the recorded error and shows it in the error line; the
    // button is usable again.
    void refusedSaveKeepsForm()
    {
        Editor e;
        e.b.reply("POST", "customers", 409, R"({"message":"Duplicate customer"})");
        e.fill(QStringLiteral("Ann"), QStringLiteral("a@b"), QStringLiteral("071"), QString());

        QVERIFY(!e.save());
        const QString recorded = QStringLiteral("Failed to add customer: Exception: Duplicate customer");
        QCOMPARE(e.messages.size(), 1);
        QCOMPARE(e.message(0), QStringLiteral("Operation failed: ") + recorded);
        QCOMPARE(e.look(0), Look::Failure);
        QCOMPARE(e.state->errorMessage(), recorded);
        QCOMPARE(e.closes.size(), 0);
        QCOMPARE(e.state->name(), QStringLiteral("Ann"));
        QCOMPARE(e.state->email(), QStringLiteral("a@b"));
        QCOMPARE(e.state->phone(), QStringLiteral("071"));
        QVERIFY(!e.state->isLoading());

        // Corrected and pressed again: saved.
        TransientMessages::instance()->dismissCurrent();
        e.b.reply("POST", "customers", 201, customerAnswer("c-2", "Ann K"));
        e.state->setName(QStringLiteral("Ann K"));
        QVERIFY(e.save());
        QCOMPARE(e.state->errorMessage(), QString());
        QCOMPARE(e.message(1), QStringLiteral("Customer added successfully!"));
    }

    // While any operation of the state object runs (here a list load started
    // elsewhere), the form is loading and its button sends nothing; an error
    // the object holds from before shows until the next operation clears it.
    void busyStateObjectBlocksTheButton()
    {
        Editor e;
        e.b.reply("GET", "customers", 500, R"({"message":"Down"})");
        await(e.provider->fetchCustomers());
        QCOMPARE(e.state->errorMessage(), QStringLiteral("Failed to load customers: Exception: Down"));

        e.b.server.reply("GET", Backend::path("customers"),
                         Response::json(200, R"({"data":[]})").heldUntilReleased());
        QSignalSpy changes(e.state, &AddCustomerScreenState::changed);
        e.provider->fetchCustomers();
        QVERIFY(e.state->isLoading());
        QVERIFY(changes.size() > 0);
        QCOMPARE(e.state->errorMessage(), QString());

        e.fill(QStringLiteral("Ann"), QString(), QString(), QString());
        e.state->_saveCustomer();
        QTRY_COMPARE(e.b.server.heldCount(), 1);
        QVERIFY(e.b.server.release());
        QTRY_VERIFY(!e.state->isLoading());
        QCOMPARE(e.writes().size(), 0);
    }

    // The sheet was dismissed while the request ran: the save still reaches
    // the state object, but nothing is shown.
    void closedBeforeAnswerShowsNothing()
    {
        Editor e;
        e.b.server.reply("POST", Backend::path("customers"),
                         Response::json(201, customerAnswer("c-5", "Ann")).heldUntilReleased());
        e.fill(QStringLiteral("Ann"), QString(), QString(), QString());
        connect(&e.b.server, &ScriptedHttpServer::requestReceived, &e.b.server, [&e] {
            delete e.guard.data();
            QTimer::singleShot(0, &e.b.server, [&e] { e.b.server.releaseAll(); });
        });

        const Outcome<bool> end = await(e.state->saveCustomer());
        QVERIFY(end.finished);
        QVERIFY(!end.error);
        QVERIFY(e.guard.isNull());
        QCOMPARE(e.messages.size(), 0);
        QCOMPARE(e.provider->customers().size(), 1);
        QVERIFY(!e.provider->isLoading());
    }
};

QTEST_MAIN(TestAddCustomerScreen)
#include "tst_add_customer_screen.moc"
