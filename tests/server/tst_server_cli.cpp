// The kelmora-server command line: seed-demo, add-user, TLS and the refusal
// to serve bearer tokens in clear text beyond loopback.
#include "server_process.h"

#include <QtTest>

using namespace kelmora::test;

// Tests the server's command line by running the executable with different arguments,
// environments, input and settings files, then checking its exit code and output. Where a command
// changes a database or a setting changes the serving, the test also starts a server and asks it
// over HTTP. Each test makes its own SQLite database, and the users it needs are stored before the
// login that uses them. Mistakes in arguments or settings are expected to end with exit code 2,
// and the tests with a _data partner run once for each row.
class ServerCliTest : public QObject {
    Q_OBJECT

private slots:
    void seedDemoFillsOnlyAnEmptyDatabase();
    void seedDemoJustAfterMidnight();
    void addUserRefusals_data();
    void addUserRefusals();
    void plainHttpOnlyOnLoopback();
    void servesHttpsWithACertificate();
    void settingsFile();
    void settingsFileRefusals_data();
    void settingsFileRefusals();
    void clientAddressBehindAProxy_data();
    void clientAddressBehindAProxy();
};

// Seeds an empty database, reads the result through the API, then seeds again with another
// password and checks that neither the products nor the login changed.
void ServerCliTest::seedDemoFillsOnlyAnEmptyDatabase()
{
    TestDatabase database(Backend::Sqlite);
    const QStringList args{"seed-demo", "--database", QString::fromStdString(database.url())};
    auto environment = QProcessEnvironment::systemEnvironment();
    // A password set in the caller's environment would be used instead of a generated one, and the
    // line matched below would be missing.
    environment.remove("KELMORA_DEMO_PASSWORD");
    const auto first = ServerProcess::runCommand(args, {}, environment);
    QCOMPARE(first.exitCode, 0);
    // The generated password appears only in this output, so the test has to take it from there to
    // log in.
    const auto match = QRegularExpression("shown only this once\\): (\\S+)").match(first.out);
    QVERIFY2(match.hasMatch(), qPrintable(first.out));
    const std::string password = match.captured(1).toStdString();

    ServerProcess server(database.url());
    QVERIFY(server.listening());
    auto client = server.client();
    const Reply login = request(*client, "POST", "/api/v1/auth/login", Json{{"username", "demo"}, {"password", password}});
    QCOMPARE(login.status, 200);
    const std::string token = login.body["token"].get<std::string>();
    // The query is appended to existing parameters, so it must be empty or begin with '&'.
    auto total = [&](const std::string &query) {
        return request(*client, "GET", "/api/v1/products?limit=100&withTotal=true" + query, std::nullopt, token).body["total"].get<int>();
    };
    QVERIFY(total("") >= 55 && total("") <= 65);
    QVERIFY(total("&isLowStock=true") > 0);
    QVERIFY(total("&isExpired=true") > 0);
    // The total is at most 65, so a limit of 100 brings the whole catalogue; the comparison after
    // the second run relies on that.
    const Json products = request(*client, "GET", "/api/v1/products?limit=100", std::nullopt, token).body["data"];
    QSet<QString> categories;
    int withImages = 0;
    for (const auto &product : products) {
        categories.insert(QString::fromStdString(product["category"].get<std::string>()));
        // Counts only products whose images field is an array, so one without images may carry
        // null there.
        withImages += product["images"].is_array() ? 1 : 0;
    }
    QVERIFY(categories.size() >= 5);
    QVERIFY(withImages > 0);
    QCOMPARE(request(*client, "GET", "/api/v1/customers/count", std::nullopt, token).body["data"]["count"].get<int>(), 12);
    const Json sales = request(*client, "GET", "/api/v1/transactions", std::nullopt, token).body["data"];
    QVERIFY(sales.size() >= 3);
    // The demo's sale lines carry their product's name, as recorded sales do.
    for (const auto &sale : sales) {
        // In an answer, productId is an object with the product's name and sku, not the bare id
        // that a sale is sent with.
        for (const auto &line : sale["items"])
            QVERIFY2(line["productId"]["name"].is_string() && line["productId"]["sku"].is_string(), line.dump().c_str());
    }
    QVERIFY(request(*client, "GET", "/api/v1/transactions/count?date=today", std::nullopt, token)
                .body["data"]["count"].get<int>() > 0);
    // Fewer today than in total: the demo must also hold sales of earlier days.
    QVERIFY(request(*client, "GET", "/api/v1/transactions/count?date=today", std::nullopt, token)
                .body["data"]["count"].get<int>() < static_cast<int>(sales.size()));

    // A second run never touches a database that holds data.
    environment.insert("KELMORA_DEMO_PASSWORD", "another password");
    // Runs while the server still has the database open. Finding data is not an error here, so the
    // exit code is 0 and only the output tells that nothing was done.
    const auto second = ServerProcess::runCommand(args, {}, environment);
    QCOMPARE(second.exitCode, 0);
    QVERIFY(second.out.contains("not empty"));
    QCOMPARE(total(""), static_cast<int>(products.size()));
    // The demo user still exists, so a 401 shows that the second run did not replace the password.
    QCOMPARE(request(*client, "POST", "/api/v1/auth/login", Json{{"username", "demo"}, {"password", "another password"}}).status,
             401);

    // migrate names no default database: it must be told which one.
    const auto migrate = ServerProcess::runCommand({"migrate"});
    QCOMPARE(migrate.exitCode, 2);
    QVERIFY(migrate.err.contains("migrate needs --database URL"));
}

// The demo's three sales of the day stay on the day when the shop is seeded
// a minute after midnight: a time zone is chosen in which it is 00:01 now.
void ServerCliTest::seedDemoJustAfterMidnight()
{
    const QDateTime utcNow = QDateTime::currentDateTimeUtc();
    // Seconds since midnight UTC, from 0 to 86399.
    const int utcSeconds = utcNow.time().msecsSinceStartOfDay() / 1000;
    // At 15:00:00 UTC this gives (60 - 54000 + 86400) % 86400 = 32460, or 9:01 hours east, where
    // it is 00:01 of the next day. The added day keeps the value positive, and the remainder
    // brings it back below one day.
    int east = (60 - utcSeconds + 86400) % 86400; // seconds east of UTC where it is 00:01
    // Keeps the offset within 12 hours of UTC. At 06:00:00 UTC the value 64860 becomes -21540,
    // which is 5:59 hours west and also gives 00:01.
    if (east > 12 * 3600)
        east -= 86400;
    const int west = -east; // POSIX zones count west of UTC
    // The sign is written on its own and the parts come from the absolute value, since dividing a
    // negative number would put a minus into each part. The two examples above give KLM-09:01:00
    // and KLM+05:59:00.
    const QString zone = QStringLiteral("KLM%1%2:%3:%4")
                             .arg(west < 0 ? "-" : "+")
                             .arg(std::abs(west) / 3600, 2, 10, QChar('0'))
                             .arg(std::abs(west) / 60 % 60, 2, 10, QChar('0'))
                             .arg(std::abs(west) % 60, 2, 10, QChar('0'));
    // A null array means that TZ was not set, which differs from set but empty; the guard below
    // needs the difference to put back the same state.
    const QByteArray previousZone = qgetenv("TZ");
    // Must come before the environment is read and the processes are started, so that seeding and
    // serving agree on what today is.
    qputenv("TZ", zone.toLatin1());
    // A failing QCOMPARE returns early from the test; the guard restores the zone on that path
    // too, so later tests do not run in this one.
    const auto restoreZone = qScopeGuard([&] {
        if (previousZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previousZone);
    });

    TestDatabase database(Backend::Sqlite);
    auto environment = QProcessEnvironment::systemEnvironment();
    // A given password saves reading a generated one from the output.
    environment.insert("KELMORA_DEMO_PASSWORD", "midnight password");
    QCOMPARE(ServerProcess::runCommand({"seed-demo", "--database", QString::fromStdString(database.url())}, {},
                                       environment)
                 .exitCode,
             0);
    ServerProcess server(database.url());
    QVERIFY(server.listening());
    auto client = server.client();
    const Reply login =
        request(*client, "POST", "/api/v1/auth/login", Json{{"username", "demo"}, {"password", "midnight password"}});
    QCOMPARE(login.status, 200);
    const std::string token = login.body["token"].get<std::string>();
    // At a minute past midnight, a sale dated only two minutes back would already count for
    // yesterday and lower this number.
    QCOMPARE(request(*client, "GET", "/api/v1/transactions/count?date=today", std::nullopt, token)
                 .body["data"]["count"]
                 .get<int>(),
             3);
}

void ServerCliTest::addUserRefusals_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QByteArray>("password");
    // The password is long enough, so only the name, which the test has already added, can be the
    // reason for the refusal.
    QTest::newRow("taken name") << "carol" << QByteArray("long enough 2\n");
    QTest::newRow("short password") << "dave" << QByteArray("short\n");
    // Nothing at all on the input, not even an empty line.
    QTest::newRow("no password") << "erin" << QByteArray();
}

void ServerCliTest::addUserRefusals()
{
    QFETCH(QString, username);
    QFETCH(QByteArray, password);
    TestDatabase database(Backend::Sqlite);
    ServerProcess::addUser(database.url(), "Shop", "carol", "long enough 1");
    // The password goes in as the command's input, not as an argument.
    const auto outcome = ServerProcess::runCommand({"add-user", "--database", QString::fromStdString(database.url()),
                                                    "--organization", "Shop", "--username", username},
                                                   password);
    QVERIFY(outcome.exitCode != 0);
    QVERIFY(outcome.err.contains("kelmora-server:"));
    // The error text must not repeat the password. The row without one needs the second condition,
    // because contains() is true for an empty string.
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
    // Makes a self-signed certificate for one day; -nodes leaves the key without a passphrase, so
    // the server can read it unattended.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                              "-keyout", key, "-out", cert});
    // waitForFinished also fails when openssl could not be started, so a machine without it skips
    // the test.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        QSKIP("openssl could not make a test certificate");

    TestDatabase database(Backend::Sqlite);
    QProcess server;
    // Started directly instead of through ServerProcess, because this test reads the https address
    // from the output itself. Port 0 lets the system pick a free port.
    server.start(QStringLiteral(KELMORA_SERVER_EXE),
                 {"--listen", "127.0.0.1:0", "--database", QString::fromStdString(database.url()), "--tls-cert", cert,
                  "--tls-key", key});
    QVERIFY(server.waitForReadyRead(30000));
    const auto match = QRegularExpression("listening on https://127\\.0\\.0\\.1:(\\d+)")
                           .match(QString::fromUtf8(server.readAllStandardOutput()));
    QVERIFY(match.hasMatch());
    httplib::SSLClient client("127.0.0.1", match.captured(1).toInt());
    // No known authority signed the test certificate, so verification would turn the connection
    // down.
    client.enable_server_certificate_verification(false);
    const auto result = client.Get("/healthz");
    // The result is empty when no answer came, so this check has to precede the access to the
    // status.
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    server.terminate();
    QVERIFY(server.waitForFinished(30000));
    QCOMPARE(server.exitCode(), 0);
}

void ServerCliTest::settingsFile()
{
    QTemporaryDir dir;
    // Each database gets a user that the other lacks, so a login tells which of the two the server
    // opened.
    TestDatabase fileDatabase(Backend::Sqlite);
    TestDatabase lineDatabase(Backend::Sqlite);
    const QString config = dir.filePath("server.conf");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Covers the forms a line may take: a comment, an empty line, a quoted value, and spaces
    // around the sign, around the line or nowhere.
    file.write("# the service's settings\n\n"
               "database = \"" + QByteArray::fromStdString(fileDatabase.url()) + "\"\n"
               "listen = 127.0.0.1:1\n"
               "  token-ttl=77  \n");
    // Closing writes out the buffered text before another process reads the file.
    file.close();

    // The admin commands take the file's database and ignore what only
    // serving takes (listen, token-ttl).
    const auto added = ServerProcess::runCommand({"add-user", "--config", config, "--organization", "Shop", "--username",
                                                  "filed"},
                                                 "long enough 1\n");
    QVERIFY2(added.exitCode == 0, qPrintable(added.err));
    ServerProcess::addUser(lineDatabase.url(), "Shop", "lined", "long enough 2");

    // The command line wins (ServerProcess gives --listen and --database);
    // what it leaves out comes from the file.
    ServerProcess server(lineDatabase.url(), {"--config", config});
    QVERIFY2(server.listening(), qPrintable(server.errorOutput()));
    auto client = server.client();
    // This user exists only in the file's database, so a 401 shows that the server did not open
    // that one.
    QCOMPARE(request(*client, "POST", "/api/v1/auth/login", Json{{"username", "filed"}, {"password", "long enough 1"}}).status,
             401);
    const Reply login = request(*client, "POST", "/api/v1/auth/login", Json{{"username", "lined"}, {"password", "long enough 2"}});
    QCOMPARE(login.status, 200);
    // The command line gives no --token-ttl, so 77 can only come from the file.
    QCOMPARE(login.body["expiresIn"].get<int>(), 77);

    const auto help = ServerProcess::runCommand({"--help"});
    QCOMPARE(help.exitCode, 0);
    for (const char *option : {"--config", "--database", "--listen", "--tls-cert", "--tls-key", "--token-ttl", "backup",
                               "restore", "/etc/kelmora/server.conf"})
        QVERIFY2(help.out.contains(option), option);
}

void ServerCliTest::settingsFileRefusals_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown setting") << QByteArray("listen = 127.0.0.1:0\ncolour = blue\n") << "server.conf:2: unknown setting 'colour'";
    QTest::newRow("no equals sign") << QByteArray("database sqlite:/tmp/x.db\n") << "server.conf:1: expected";
    QTest::newRow("command line only") << QByteArray("username = root\n") << "'username' is given on the command line only";
    // A bad value is reported under the name of the command-line option, even when it comes from
    // the file.
    QTest::newRow("bad value") << QByteArray("token-ttl = soon\n") << "--token-ttl needs a whole number";
    QTest::newRow("missing file") << QByteArray() << "cannot read the configuration file";
}

void ServerCliTest::settingsFileRefusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString config = dir.filePath("server.conf");
    // For the row without content the file is not created, but its path is still passed to
    // --config.
    if (!content.isEmpty()) {
        // The inner scope closes the file, and so writes it out, before the command starts.
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The address and the database given here are well-formed, which leaves the settings file as
    // the cause of the refusal.
    const auto outcome = ServerProcess::runCommand({"--config", config, "--listen", "127.0.0.1:0", "--database",
                                                    "sqlite:" + dir.filePath("pos.db")});
    QCOMPARE(outcome.exitCode, 2);
    QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
}

void ServerCliTest::clientAddressBehindAProxy_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("proxy trusted") << true;
    QTest::newRow("header of an untrusted peer") << false;
}

// 20 failed logins from one address lock that address. Behind a trusted
// proxy the address is the one it forwards, so one client's failures do not
// lock the others; anyone else's X-Forwarded-For is ignored.
void ServerCliTest::clientAddressBehindAProxy()
{
    QFETCH(bool, trusted);
    TestDatabase database(Backend::Sqlite);
    ServerProcess::addUser(database.url(), "Shop", "anna", "long enough 1");
    ServerProcess server(database.url(), trusted ? QStringList{"--trusted-proxy", "10.9.9.9, 127.0.0.1"} : QStringList{});
    QVERIFY(server.listening());
    auto client = server.client();
    // Posts directly and sets X-Forwarded-For for each call; answers the status, or 0 when no
    // answer came.
    auto loginFrom = [&](const std::string &forwardedFor, const std::string &username, const std::string &password) {
        const httplib::Headers headers{{"X-Forwarded-For", forwardedFor}};
        const auto result = client->Post("/api/v1/auth/login", headers,
                                         Json{{"username", username}, {"password", password}}.dump(), "application/json");
        return result ? result->status : 0;
    };
    for (int i = 0; i < 20; ++i)
        QCOMPARE(loginFrom("198.51.100.1, 203.0.113.7", "guess" + std::to_string(i), "wrong password"), 401);
    // Name and password are right, so the 429 comes from the lock on the address alone.
    QCOMPARE(loginFrom("203.0.113.7", "anna", "long enough 1"), 429);
    // Another client's address: locked too unless the proxy is trusted.
    QCOMPARE(loginFrom("203.0.113.8", "anna", "long enough 1"), trusted ? 200 : 429);
    // A forged earlier entry changes nothing: the proxy's own is the last.
    QCOMPARE(loginFrom("203.0.113.8, 203.0.113.7", "anna", "long enough 1"), 429);
}

QTEST_GUILESS_MAIN(ServerCliTest)
#include "tst_server_cli.moc"
