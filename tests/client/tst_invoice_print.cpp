// The invoice page's print action end to end: the real product and customer
// state objects loaded from the scripted server, the PDF built from them,
// handed to the desktop print/share service, saved, printed to a PDF printer.
#include "coro_test.h"
#include "log_capture.h"
#include "scripted_http_server.h"
#include "test_app_context.h"

#include "models/transaction.h"
#include "platform/print_share_desktop.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "ui/app/registry.h"
#include "ui/screens/invoice/invoice_page_state.h"

#include <QDialog>
#include <QPageSize>
#include <QPrinter>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kelmora;
using kelmora::test::await;

namespace {

// Returns the whole document as one line: simplified() turns line breaks and runs of spaces into
// single spaces, so a check can span several printed lines.
QString pdfText(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

// The amounts agree with each other: 2 x 2.5 + 3 x 2.5 = 12.5, and 20 - 12.5 = 7.5 change. Product
// p-2 is missing from the list that init() serves, so its line has to show the placeholder name.
Transaction saleFor(const char *customerId)
{
    Json sale = Json::parse(R"({
        "_id": "t-9", "organizationId": "org-1", "userId": "user-1",
        "transactionDate": "2025-03-04T09:05:00", "totalAmount": 12.5, "paymentMethod": "Cash",
        "amountTendered": 20, "changeAmount": 7.5,
        "items": [
            {"organizationId": "org-1", "productId": "p-1", "quantity": 2, "priceAtSale": 2.5},
            {"organizationId": "org-1", "productId": "p-2", "quantity": 3, "priceAtSale": 2.5}
        ]})");
    sale["customerId"] = customerId;
    return Transaction::fromJson(sale);
}

} // namespace

// The tests share the scripted server, the temporary directory and the single DesktopPrintShare
// instance. init() and cleanup() run around every test and every data row, so each starts with
// freshly loaded lists and no document on offer.
class TestInvoicePrint : public QObject
{
    Q_OBJECT

    test::ScriptedHttpServer m_server;
    // Lives as long as the test object. Both rows of printAction save to the same saved.pdf, so
    // the second save has to replace the content of the first for its text checks to hold.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils (pdftotext) is not installed");
        QVERIFY(m_server.isListening());
    }

    void init()
    {
        m_server.clear();
        QVERIFY(test::TestAppContext::instance()->startLoggedIn(m_server.baseUrl() + "/api/v1", "user-1", "org-1"));
        // The replies must be in place before the fetches below ask for them.
        m_server.reply("GET", "/api/v1/products", test::Response::json(200, R"({"data": [
            {"_id": "p-1", "organizationId": "org-1", "name": "Coffee Beans", "price": 2.5, "stock": 9}]})"));
        m_server.reply("GET", "/api/v1/customers", test::Response::json(200, R"({"data": [
            {"_id": "c-1", "organizationId": "org-1", "name": "Ann Lee", "email": "ann@example.com"}]})"));
        await(Registry::instance()->get<ProductProvider>()->fetchProducts());
        await(Registry::instance()->get<CustomerProvider>()->fetchCustomers());
        // Checks that both lists really arrived. Otherwise "Unknown Product" or an absent customer
        // could come from a failed load instead of the case under test.
        QCOMPARE(Registry::instance()->get<ProductProvider>()->products().size(), 1);
        QCOMPARE(Registry::instance()->get<CustomerProvider>()->customers().size(), 1);
    }

    void cleanup()
    {
        // A failed check leaves the test function early, but cleanup() still runs. Finishing here
        // keeps a document that is still on offer from reaching the next test through the shared
        // service.
        DesktopPrintShare::instance()->finish();
        test::TestAppContext::instance()->stop();
    }

    // The customer of the document comes from the loaded customer list; the
    // service gets one document, the same bytes for any page format, and the
    // call ends when the user is done with it.
    void printAction_data()
    {
        // An empty customerText means that no customer block is expected and that the log must
        // name the missing id.
        QTest::addColumn<QString>("customerId");
        QTest::addColumn<QString>("customerText");
        QTest::newRow("customer in the list") << "c-1" << "Customer: Ann Lee ann@example.com";
        QTest::newRow("customer not loaded") << "c-404" << "";
    }
    void printAction()
    {
        QFETCH(QString, customerId);
        QFETCH(QString, customerText);
        test::LogCapture log;
        auto products = Registry::instance()->get<ProductProvider>();
        auto customers = Registry::instance()->get<CustomerProvider>();
        const Transaction sale = saleFor(customerId.toUtf8().constData());

        auto *service = DesktopPrintShare::instance();
        InvoicePageState state;
        bool done = false;
        // The coroutine reaches its captures through this lambda object, so the lambda has to be a
        // named local that outlives the task. Calling a temporary lambda would leave the captures
        // dangling after the first suspension.
        auto run = [&]() -> QCoro::Task<void> {
            co_await state._generatePdfInvoice(sale, sale.items(), products.get(), customers.get());
            done = true;
        };
        auto task = run();
        // The document is written on a worker thread, then handed over.
        QTRY_VERIFY(service->active());
        QCOMPARE(service->documentName(), QStringLiteral("Document"));
        // The call stays suspended while the document is on offer; it ends only after finish()
        // below.
        QVERIFY(!done);

        const QByteArray a4 = service->pdfBytes(DesktopPrintShare::defaultFormat());
        const QByteArray letter = service->pdfBytes(
            QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10)));
        QVERIFY(a4.startsWith("%PDF"));
        // A landscape Letter layout with other margins must give the very same bytes as the
        // default format, as the document is not laid out again for the requested page.
        QCOMPARE(letter, a4);

        const QString path = m_dir.filePath(QStringLiteral("saved.pdf"));
        QVERIFY(service->saveTo(QUrl::fromLocalFile(path)));
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QStringLiteral("Coffee Beans 2 $2.50 $5.00")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Unknown Product 3 $2.50 $7.50")), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("Customer:")), !customerText.isEmpty());
        // The words are checked one by one because the left block's text can stand between them:
        // "Customer:" is followed by "Transaction ID: t-9" before the name.
        for (const QString &word : customerText.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            QVERIFY2(text.contains(word), qPrintable(word));
        if (customerText.isEmpty())
            QVERIFY(log.contains(QStringLiteral("c-404")));

        service->finish();
        QVERIFY(!service->active());
        // The service is inactive at once, but the waiting coroutine may need the event loop to
        // resume, so this check retries.
        QTRY_VERIFY(done);
    }

    // Printing draws the same invoice straight onto the printer.
    void printsOnAPrinter()
    {
        auto products = Registry::instance()->get<ProductProvider>();
        auto customers = Registry::instance()->get<CustomerProvider>();
        const Transaction sale = saleFor("c-1");
        InvoicePageState state;
        auto task = state._generatePdfInvoice(sale, sale.items(), products.get(), customers.get());
        QTRY_VERIFY(DesktopPrintShare::instance()->active());

        const QString path = m_dir.filePath(QStringLiteral("printed.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        // Set to Letter on purpose: the A4 check after printing then proves that printTo() changes
        // the page size on the caller's printer.
        printer.setPageSize(QPageSize(QPageSize::Letter));
        QVERIFY(DesktopPrintShare::instance()->printTo(printer));
        QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::A4);
        const QString text = pdfText(path);
        QVERIFY2(text.startsWith(QStringLiteral("Invoice Customer: Transaction ID: t-9 Ann Lee")), qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral("Thank you for your business!")));

        DesktopPrintShare::instance()->finish();
        // The printer is still usable, so the false result comes from having no document on offer
        // any more.
        QVERIFY(!DesktopPrintShare::instance()->printTo(printer));
    }

    // The print dialog is opened, not run: print() returns with it open, a
    // second print() keeps the one dialog, and finishing the document
    // dismisses it without printing; the dialog is deleted afterwards.
    void printDialogIsOpenedNotRun()
    {
        auto products = Registry::instance()->get<ProductProvider>();
        auto customers = Registry::instance()->get<CustomerProvider>();
        const Transaction sale = saleFor("c-1");
        InvoicePageState state;
        auto task = state._generatePdfInvoice(sale, sale.items(), products.get(), customers.get());
        auto *service = DesktopPrintShare::instance();
        QTRY_VERIFY(service->active());
        QVERIFY(service->canPrint());

        // Connected before print() so that no signal is missed. The first argument of
        // printFinished is false when nothing was printed.
        QSignalSpy printed(service, &DesktopPrintShare::printFinished);
        service->print();
        QVERIFY(service->choosingPrinter());
        // QPointer turns null when the dialog is destroyed, which lets the test watch the deletion
        // without touching a dead object.
        const QPointer<QDialog> dialog = service->printDialog();
        QVERIFY(dialog && dialog->isVisible());
        service->print();
        QCOMPARE(service->printDialog(), dialog.data());
        QVERIFY(printed.isEmpty());

        service->finish();
        QCOMPARE(printed.size(), 1);
        QCOMPARE(printed.at(0).at(0).toBool(), false);
        QVERIFY(!service->choosingPrinter());
        // The dialog is gone for the service right after finish(), but its deletion may wait for
        // the event loop, hence the retry.
        QTRY_VERIFY(dialog.isNull());

        // Nothing offered: nothing to print, and no dialog.
        service->print();
        // print() without a document still reports through printFinished, so a caller waiting for
        // that signal gets an answer: one signal from the dismissed dialog plus this one makes 2.
        QCOMPARE(printed.size(), 2);
        QVERIFY(!service->choosingPrinter());
    }

    // A new document replaces the one still offered; the earlier call ends.
    void newDocumentEndsTheEarlierOne()
    {
        auto products = Registry::instance()->get<ProductProvider>();
        auto customers = Registry::instance()->get<CustomerProvider>();
        const Transaction sale = saleFor("c-1");
        InvoicePageState state;
        // A counter instead of a flag, because two calls run: at 1 one of them has ended while the
        // other still has its document on offer.
        int finished = 0;
        auto run = [&]() -> QCoro::Task<void> {
            co_await state._generatePdfInvoice(sale, sale.items(), products.get(), customers.get());
            ++finished;
        };
        auto first = run();
        // Started with no event loop turn after the first call, so both are under way before
        // either document can be finished by the test.
        auto second = run();
        QTRY_COMPARE(finished, 1);
        QVERIFY(DesktopPrintShare::instance()->active());
        DesktopPrintShare::instance()->finish();
        QTRY_COMPARE(finished, 2);
    }

    // Leaving the page while its document is being written: the call ends
    // without offering the document, and nothing of the page is touched.
    void pageClosedWhileWriting()
    {
        auto products = Registry::instance()->get<ProductProvider>();
        auto customers = Registry::instance()->get<CustomerProvider>();
        const Transaction sale = saleFor("c-1");
        // On the heap so that the test can destroy the page while its coroutine is still
        // suspended.
        auto *state = new InvoicePageState;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await state->_generatePdfInvoice(sale, sale.items(), products.get(), customers.get());
            done = true;
        };
        auto task = run();
        // No events are processed between starting the call and this delete, so the page is gone
        // before the coroutine can resume. After that it must not use any member of the page.
        delete state;
        QTRY_VERIFY(done);
        QVERIFY(!DesktopPrintShare::instance()->active());
    }
};

// The print dialog is a widget, so the test needs the QApplication that QTEST_MAIN creates when Qt
// Widgets is linked.
QTEST_MAIN(TestInvoicePrint)
#include "tst_invoice_print.moc"
