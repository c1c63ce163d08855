// The kelmora-server command line: seed-demo, add-user, TLS and the refusal
// to serve bearer tokens in clear text beyond loopback.
#include "server_process.h"

#include <QtTest>

using namespace kelmora::test;

class ServerCliTest : public QObject {
    Q_OBJECT

private slots:
    void seedDemoFillsOnlyAnEmptyDatabase();
    void addUserRefusals_data();
    void addUserRefusals();
    void plainHttpOnlyOnLoopback();
    void servesHttpsWithACertificate();
};

void ServerCliTest::seedDemoFillsOnlyAnEmptyDatabase()
{
    TestDatabase database(Backend::Sqlite);
    const QStringList args{"seed-demo", "--database", QString::fromStdString(database.url())};
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove("KELMORA_DEMO_PASSWORD");
    const auto first = ServerProcess::runCommand(args, {}, environment);
    QCOMPARE(first.exitCode, 0);
    const auto match = QRegularExpression("shown only this once\\): (\\S+)").match(first.out);
    QVERIFY2(match.hasMatch(), qPrintable(first.out));
    const std::string password = match.captured(1).toStdString();

    ServerProcess server(database.url());
    QVERIFY(server.listening());
    auto client = server.client();
    const Reply login = request(*client, "POST", "/api/v1/auth/login", Json{{"username", "demo"}, {"password", password}});
    QCOMPARE(login.status, 200);
    const std::string token = login.body["token"].get<std::string>();
    auto total = [&](const std::string &query) {
        return request(*client, "GET", "/api/v1/products?limit=100" + query, std::nullopt, token).body["total"].get<int>();
    };
    QVERIFY(total("") >= 55 && total("") <= 65);
    QVERIFY(total("&isLowStock=true") > 0);
    QVERIFY(total("&isExpired=true") > 0);
    const Json products = request(*client, "GET", "/api/v1/products?limit=100", std::nullopt, token).body["data"];
    QSet<QString> categories;
    int withImages = 0;
    for (const auto &product : products) {
        categories.insert(QString::fromStdString(product["category"].get<std::string>()));
        withImages += product["images"].is_array() ? 1 : 0;
    }
    QVERIFY(categories.size() >= 5);
    QVERIFY(withImages > 0);
    QCOMPARE(request(*client, "GET", "/api/v1/customers/count", std::nullopt, token).body["data"]["count"].get<int>(), 12);
    const Json sales = request(*client, "GET", "/api/v1/transactions", std::nullopt, token).body["data"];
    QVERIFY(sales.size() >= 3);
    // The demo's sale lines carry their product's name, as recorded sales do.
    for (const auto &sale : sales) {
        for (const auto &line : sale["items"])
            QVERIFY2(line["productId"]["name"].is_string() && line["productId"]["sku"].is_string(), line.dump().c_str());
    }
    QVERIFY(request(*client, "GET", "/api/v1/transactions/count?date=today", std::nullopt, token)
                .body["data"]["count"].get<int>() > 0);
    QVERIFY(request(*client, "GET", "/api/v1/transactions/count?date=today", std::nullopt, token)
                .body["data"]["count"].get<int>() < static_cast<int>(sales.size()));

    // A second run never touches a database that holds data.
    environment.insert("KELMORA_DEMO_PASSWORD", "another password");
    const auto second = ServerProcess::runCommand(args, {}, environment);
    QCOMPARE(second.exitCode, 0);
    QVERIFY(second.out.contains("not empty"));
    QCOMPARE(total(""), static_cast<int>(products.size()));
    QCOMPARE(request(*client, "POST", "/api/v1/auth/login", Json{{"username", "demo"}, {"password", "another password"}}).status,
             401);

    // migrate names no default database: it must be told which one.
    const auto migrate = ServerProcess::runCommand({"migrate"});
    QCOMPARE(migrate.exitCode, 2);
    QVERIFY(migrate.err.contains("migrate needs --database URL"));
}

void ServerCliTest::addUserRefusals_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("taken name") << "carol" << QByteArray("long enough 2\n");
    QTest::newRow("short password") << "dave" << QByteArray("short\n");
    QTest::newRow("no password") << "erin" << QByteArray();
}

void ServerCliTest::addUserRefusals()
{
    QFETCH(QString, username);
    QFETCH(QByteArray, password);
    TestDatabase database(Backend::Sqlite);
    ServerProcess::addUser(database.url(), "Shop", "carol", "long enough 1");
    const auto outcome = ServerProcess::runCommand({"add-user", "--database", QString::fromStdString(database.url()),
                                                    "--organization", "Shop", "--username", username},
                                                   password);
    QVERIFY(outcome.exitCode != 0);
    QVERIFY(outcome.err.contains("kelmora-server:"));
    QVERIFY(!outcome.err.contains(QString::fromUtf8(password.trimmed())) || password.trimmed().isEmpty());
}

void ServerCliTest::plainHttpOnlyOnLoopback()
{
    TestDatabase database(Backend::Sqlite);
    const auto outcome = ServerProcess::runCommand(
        {"--listen", "0.0.0.0:0", "--database", QString::fromStdString(database.url())});
    QCOMPARE(outcome.exitCode, 2);
    QVERIFY(outcome.err.contains("without TLS"));
    const auto usage = ServerProcess::runCommand({"--listen", "nonsense"});
    QCOMPARE(usage.exitCode, 2);
    QVERIFY(usage.err.contains("HOST:PORT"));
}

void ServerCliTest::servesHttpsWithACertificate()
{
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                              "-keyout", key, "-out", cert});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        QSKIP("openssl could not make a test certificate");

    TestDatabase database(Backend::Sqlite);
    QProcess server;
    server.start(QStringLiteral(KELMORA_SERVER_EXE),
                 {"--listen", "127.0.0.1:0", "--database", QString::fromStdString(database.url()), "--tls-cert", cert,
                  "--tls-key", key});
    QVERIFY(server.waitForReadyRead(30000));
    const auto match = QRegularExpression("listening on https://127\\.0\\.0\\.1:(\\d+)")
                           .match(QString::fromUtf8(server.readAllStandardOutput()));
    QVERIFY(match.hasMatch());
    httplib::SSLClient client("127.0.0.1", match.captured(1).toInt());
    client.enable_server_certificate_verification(false);
    const auto result = client.Get("/healthz");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    server.terminate();
    QVERIFY(server.waitForFinished(30000));
    QCOMPARE(server.exitCode(), 0);
}

QTEST_GUILESS_MAIN(ServerCliTest)
#include "tst_server_cli.moc"
