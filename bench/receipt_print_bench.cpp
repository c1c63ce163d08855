// From a sale recorded to the last byte of its receipt at the printer.
//
// A network receipt printer is played by a socket on 127.0.0.1 in this
// process. Each run hands a freshly "recorded" 30-line cash sale to the hook
// the new-sale screen calls once the back end has stored a sale
// (receipt_printing::printAfterSale) and times until the printer has read
// the last byte of the job (drawer pulse, raster, cut) and seen the
// connection closed. The receipt is drawn and sent on the printer's own
// thread, as in the app; 80 mm paper (576 dots, the larger image).
//
// Usage: bench_receipt_print [RUNS]   (default KELMORA_BENCH_RUNS or 9)
// Prints KELMORA-BENCH lines: receipt.sale_to_last_byte (ms).

#include "bench_support.h"
#include "invoice_sale_fixture.h"

#include "core/app_settings.h"
#include "models/product.h"
#include "platform/receipt_printer.h"
#include "ui/screens/invoice/receipt_printing.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

using namespace kelmora;

namespace {

[[noreturn]] void fail(const char *message)
{
    std::fprintf(stderr, "bench_receipt_print: %s\n", message);
    std::exit(1);
}

// The sold lines as the cart holds them: each with its product.
QList<TransactionItem> soldLinesOf(const Transaction &sale)
{
    QList<TransactionItem> lines;
    int i = 0;
    for (const TransactionItem &item : sale.items()) {
        const Product product = Product::fromJson(
                Json{{"_id", item.productId().toStdString()},
                     {"name", QStringLiteral("Item %1 of the long list, %2 g").arg(i).arg(100 * i).toStdString()},
                     {"price", item.priceAtSale()},
                     {"stock", 100},
                     {"organizationId", "org-1"}});
        lines << TransactionItem(std::nullopt, QString(), QString(), item.productId(), product, item.quantity(),
                                 item.priceAtSale());
        ++i;
    }
    return lines;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt()
                              : qEnvironmentVariableIntValue("KELMORA_BENCH_RUNS") > 0
                                      ? qEnvironmentVariableIntValue("KELMORA_BENCH_RUNS")
                                      : 9;

    QTcpServer printer;
    if (!printer.listen(QHostAddress::LocalHost, 0))
        fail("cannot listen");
    QString error;
    auto setting = ReceiptPrinterSetting::parse(QStringLiteral("tcp://127.0.0.1:%1").arg(printer.serverPort()), 80,
                                                &error);
    if (!setting)
        fail("bad printer setting");
    AppSettings::setReceiptPrinter(setting);

    QElapsedTimer clock;
    qint64 lastByteNs = 0;
    qint64 received = 0;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&printer, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = printer.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
                received += socket->readAll().size();
                lastByteNs = clock.nsecsElapsed();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, [&, socket] {
                received += socket->readAll().size();
                socket->deleteLater();
                done = true;
                loop.quit();
            });
        }
    });

    const Transaction sale = bench::saleOf(30);
    const QList<TransactionItem> sold = soldLinesOf(sale);
    QList<double> samples;
    for (int run = -1; run < runs; ++run) { // one warm-up run first
        done = false;
        received = 0;
        clock.start();
        receipt_printing::printAfterSale(sale, sold, nullptr);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        if (!done)
            loop.exec();
        if (!done || received < 10000)
            fail("the printer did not get the receipt");
        if (run >= 0)
            samples << double(lastByteNs) / 1e6;
        std::fprintf(stderr, "run %d: %lld bytes, last byte after %.2f ms\n", run, static_cast<long long>(received),
                     double(lastByteNs) / 1e6);
    }
    printBenchResult("receipt.sale_to_last_byte", "ms", samples);
    receipt_printer::waitForIdle(30000);
    return 0;
}
