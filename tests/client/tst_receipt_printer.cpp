// Receipts for thermal printers: the setting, the receipt drawn and turned
// into ESC/POS (checked against stored bytes and images), and the three ways
// of reaching a printer, over real sockets, files and processes.

#include "coro_test.h"
#include "escpos_decoder.h"
#include "test_receipt_printer.h"

#include "core/app_settings.h"
#include "core/receipt_printer_setting.h"
#include "platform/escpos.h"
#include "platform/receipt_printer.h"
#include "ui/screens/invoice/receipt_image.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

const QString kHeading = QStringLiteral("Kelmora Corner Shop");

// The sale behind the stored receipts. Its date, amounts and names are constants so that each run
// draws the same pixels; changing one that is printed means writing the golden files again.
InvoicePdfContent fixedSale()
{
    InvoicePdfContent sale;
    sale.transactionId = QStringLiteral("6761a0c2e4b0f1a2b3c4d5e6");
    sale.transactionDate = DateTime::parseIso(QStringLiteral("2026-12-14T18:30:00"));
    sale.lines = {{QStringLiteral("Espresso Beans 1kg"), 2, 18.5},
                  {QStringLiteral("Oat Milk, barista edition, 1 litre carton"), 3, 2.25},
                  {QStringLiteral("Paper Cups"), 1, 1234.5}};
    sale.discount = 5.0;
    // 37 + 6.75 + 1234.5 - 5 = 1273.25, which leaves 26.75 change from 1300.
    sale.totalAmount = 2 * 18.5 + 3 * 2.25 + 1234.5 - 5.0;
    sale.amountTendered = 1300.0;
    sale.changeAmount = 1300.0 - sale.totalAmount;
    return sale;
}

// One product name each in Arabic, Chinese and Devanagari. The lines add up to the total: 2 * 3 +
// 12 + 2 = 20, paid exactly, so the change is zero.
InvoicePdfContent otherScriptsSale()
{
    InvoicePdfContent sale;
    sale.transactionId = QStringLiteral("sale-7");
    sale.transactionDate = DateTime::parseIso(QStringLiteral("2026-12-14T09:05:00"));
    sale.lines = {{QStringLiteral("شاي بالنعناع"), 2, 3.0},
                  {QStringLiteral("乌龙茶 茶叶"), 1, 12.0},
                  {QStringLiteral("मसाला चाय"), 1, 2.0}};
    sale.totalAmount = 20.0;
    sale.amountTendered = 20.0;
    sale.changeAmount = 0.0;
    return sale;
}

QString dataPath(const QString &name)
{
    // KELMORA_TEST_DATA names the directory that holds receipts/. Without it the path is relative
    // to the working directory.
    return QDir(qEnvironmentVariable("KELMORA_TEST_DATA")).filePath(QStringLiteral("receipts/") + name);
}

// Golden files are written again with KELMORA_UPDATE_GOLDEN=1 (then look
// at the PNGs before committing them).
bool updatingGolden()
{
    // Only the number 1 turns this on; an unset or non-numeric variable reads as 0.
    return qEnvironmentVariableIntValue("KELMORA_UPDATE_GOLDEN") == 1;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one both give an empty array, so callers checking
    // for missing data test isEmpty().
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Replaces the old content, and counts a short write as a failure. Empty bytes succeed and
    // leave an empty file, which deviceFile() relies on.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Pixels that differ between two same-sized images; -1 when the sizes differ.
qsizetype differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    // One byte per pixel lets the scan lines be indexed by column, whatever format the images came
    // in.
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8);
    qsizetype count = 0;
    // Both pixels are reduced to dark or light at 128 before comparing: 0 and 100 count as equal,
    // 127 and 128 as different. Images that differ only in shade therefore match.
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            count += (x.constScanLine(row)[col] < 128) != (y.constScanLine(row)[col] < 128);
    return count;
}

// Where a compared image went wrong, kept for a look.
QString keepActual(const QImage &image, const QString &name)
{
    // The name is the same on each run, so a later failure overwrites the earlier picture.
    const QString path = QDir::temp().filePath(QStringLiteral("actual-") + name);
    image.save(path);
    return path;
}

ReceiptDocument document(const InvoicePdfContent &content, bool openDrawer)
{
    ReceiptDocument receipt;
    receipt.openDrawer = openDrawer;
    // The receipt is drawn only when the callback is given a width in dots, so the same document
    // fits either paper size. The sale is captured by value and need not outlive this call.
    receipt.render = [content](int dots) { return receipt_image::render(content, kHeading, dots); };
    return receipt;
}

// Prints without opening the drawer and returns the error text, which is empty when printing
// succeeded.
QString failureOf(const ReceiptPrinterSetting &printer, const InvoicePdfContent &content)
{
    return await(receipt_printer::print(printer, document(content, false))).errorText();
}

} // namespace

class TestReceipts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots and runs none of them if it fails, so a missing
    // font shows up here and not as a row of image mismatches.
    void initTestCase()
    {
        // The pinned fonts must be there, and must hold the receipt's
        // letters themselves: a system fallback would make the images
        // depend on the machine.
        const QStringList installed = QFontDatabase::families();
        for (const QString &family : receipt_image::fontFamilies())
            QVERIFY2(installed.contains(family), qPrintable(family + " is missing; run scripts/install-deps"));
        QVERIFY(QFontMetrics(QFont("DejaVu Sans")).inFont(QChar(0x0634)));   // Arabic sheen
        QVERIFY(QFontMetrics(QFont("WenQuanYi Micro Hei")).inFont(QChar(0x8336))); // 茶
        QVERIFY(QFontMetrics(QFont("Noto Sans Devanagari")).inFont(QChar(0x092E))); // म
    }

    // Each row is a printer address and a paper width, with the description expected from the
    // parsed setting. Refused rows leave the description empty.
    void setting_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("described"); // empty: refused

        QTest::newRow("network printer") << "tcp://192.168.1.50:9100" << 80 << "192.168.1.50:9100";
        // Without a port the address gets 9100, and the description shows it.
        QTest::newRow("default port") << "tcp://till-printer.local" << 58 << "till-printer.local:9100";
        QTest::newRow("ipv6") << "tcp://[::1]:9101" << 58 << "[::1]:9101";
        QTest::newRow("device file") << "file:/dev/usb/lp0" << 58 << "/dev/usb/lp0";
        QTest::newRow("device file, three slashes") << "file:///dev/usb/lp1" << 80 << "/dev/usb/lp1";
        QTest::newRow("cups queue") << "cups:Receipts_1" << 80 << "queue Receipts_1";
        QTest::newRow("width 70") << "tcp://10.0.0.7:9100" << 70 << "";
        QTest::newRow("port 0") << "tcp://10.0.0.7:0" << 58 << "";
        QTest::newRow("path after the port") << "tcp://10.0.0.7:9100/print" << 58 << "";
        QTest::newRow("no host") << "tcp://:9100" << 58 << "";
        QTest::newRow("relative file") << "file:dev/usb/lp0" << 58 << "";
        QTest::newRow("remote file") << "file://other-host/dev/usb/lp0" << 58 << "";
        QTest::newRow("no scheme") << "/dev/usb/lp0" << 58 << "";
        QTest::newRow("other scheme") << "http://10.0.0.7:9100" << 58 << "";
        // A name that starts with a dash could be taken by lp as an option, so it must be refused.
        QTest::newRow("queue as an option") << "cups:-oraw" << 58 << "";
        QTest::newRow("queue with a space") << "cups:Front desk" << 58 << "";
        QTest::newRow("queue with a slash") << "cups:../x" << 58 << "";
        QTest::newRow("queue with a quote") << "cups:a'b" << 58 << "";
        QTest::newRow("empty queue") << "cups:" << 58 << "";
    }
    void setting()
    {
        QFETCH(QString, url);
        QFETCH(int, width);
        QFETCH(QString, described);
        QString error;
        const auto printer = ReceiptPrinterSetting::parse(url, width, &error);
        // The parser returns no value for a refused setting and puts the reason in error.
        QCOMPARE(printer.has_value(), !described.isEmpty());
        if (printer) {
            QCOMPARE(printer->describe(), described);
            // The two accepted widths map to 576 and 384 dots, both divisible by 8, so a raster
            // row fills exactly 72 or 48 bytes.
            QCOMPARE(printer->widthDots(), width == 80 ? 576 : 384);
        } else {
            QVERIFY2(error.startsWith("Invalid receipt"), qPrintable(error));
        }
    }

    void configure()
    {
        // configure() reads the process environment, so variables set on the machine running the
        // tests have to be cleared first.
        qunsetenv("KELMORA_API_BASE_URL");
        qunsetenv("KELMORA_RECEIPT_WIDTH");
        qunsetenv("KELMORA_RECEIPT_HEADING");
        qunsetenv("KELMORA_RECEIPT_PRINTER");
        QString error;
        QVERIFY(AppSettings::configure({"app"}, &error));
        QVERIFY(!AppSettings::receiptPrinter());

        qputenv("KELMORA_RECEIPT_PRINTER", "tcp://10.0.0.7");
        QVERIFY(AppSettings::configure({"app"}, &error));
        QCOMPARE(AppSettings::receiptPrinter()->describe(), "10.0.0.7:9100");
        // No width was given anywhere, so this is the default: 58 mm, or 384 dots.
        QCOMPARE(AppSettings::receiptPrinter()->widthDots(), 384);

        // The command line wins over the variable that is still set from the step above. Both ways
        // of giving a value are covered, as a separate argument and after an equals sign.
        QVERIFY(AppSettings::configure({"app", "--receipt-printer", "cups:Receipts", "--receipt-width=80",
                                        "--receipt-heading", "Corner Shop"},
                                       &error));
        QCOMPARE(AppSettings::receiptPrinter()->describe(), "queue Receipts");
        QCOMPARE(AppSettings::receiptPrinter()->widthDots(), 576);
        QCOMPARE(AppSettings::receiptHeading(), "Corner Shop");

        QVERIFY(!AppSettings::configure({"app", "--receipt-width", "57"}, &error));
        QVERIFY2(error.contains("58 or 80"), qPrintable(error));
        // A bare device name has no scheme and is refused, as in the setting table.
        QVERIFY(!AppSettings::configure({"app", "--receipt-printer", "lp0"}, &error));
        QVERIFY(!AppSettings::configure({"app", "--receipt-printer"}, &error));
        QCOMPARE(error, "Missing value for --receipt-printer.");
        // The variable and the printer setting both belong to the process, so they are cleared for
        // the tests that run after this one.
        qunsetenv("KELMORA_RECEIPT_PRINTER");
        AppSettings::setReceiptPrinter(std::nullopt);
    }

    // A fixed cash sale makes exactly the stored bytes at both widths; the
    // stored bytes decode to the PNG beside them.
    void goldenBytes_data()
    {
        QTest::addColumn<int>("widthMm");
        QTest::newRow("58 mm") << 58;
        QTest::newRow("80 mm") << 80;
    }
    void goldenBytes()
    {
        QFETCH(int, widthMm);
        ReceiptPrinterSetting printer;
        printer.widthMm = widthMm;
        // Drawn at the printer's own width, since the job is expected to carry the image dot for
        // dot.
        const QImage receipt = receipt_image::render(fixedSale(), kHeading, printer.widthDots());
        QCOMPARE(receipt.width(), printer.widthDots());
        const QByteArray job = escpos::receiptJob(receipt, true);

        const EscPosJob decoded = decodeEscPos(job);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        // The drawer was asked for, so a pulse comes right after the reset and before the picture:
        // the drawer opens without waiting for the paper.
        QCOMPARE(decoded.sequence(), QStringList({"init", "pulse", "raster", "cut"}));
        QCOMPARE(decoded.commands.at(1).pin, 0);
        QCOMPARE(decoded.commands.at(1).onMs, 50);
        QCOMPARE(decoded.image().width(), printer.widthDots());
        QCOMPARE(decoded.image().height(), receipt.height());
        QCOMPARE(decoded.commands.last().cutFunction, 66);

        const QString base = QStringLiteral("receipt-%1mm").arg(widthMm);
        // Writes before the comparison reads, so an updating run compares the job with the bytes
        // it has just stored. The PNG is made from the decoded job and not from the drawn image,
        // which ties it to those bytes.
        if (updatingGolden()) {
            QVERIFY(writeFile(dataPath(base + ".escpos"), job));
            QVERIFY(decoded.image().save(dataPath(base + ".png")));
        }
        const QByteArray stored = readFile(dataPath(base + ".escpos"));
        QVERIFY2(!stored.isEmpty(), "stored bytes missing (KELMORA_UPDATE_GOLDEN=1 writes them)");
        // The bytes decide. The pixel count only helps to explain a failure: 0 means the commands
        // changed but not the picture, and -1 means the image size changed.
        if (job != stored) {
            const QString kept = keepActual(decoded.image(), base + ".png");
            QFAIL(qPrintable(QStringLiteral("%1: %2 bytes, stored %3; %4 pixels differ (actual image: %5)")
                                     .arg(base)
                                     .arg(job.size())
                                     .arg(stored.size())
                                     .arg(differingPixels(decoded.image(), decodeEscPos(stored).image()))
                                     .arg(kept)));
        }
        // Keeps the picture that people look at in step with the bytes that are compared. A
        // missing PNG loads as a null image, whose size differs, so the result is -1 and the check
        // fails.
        const QImage png(dataPath(base + ".png"));
        QCOMPARE(differingPixels(decodeEscPos(stored).image(), png), 0);
    }

    // Arabic (joined, right to left), Chinese and Devanagari product names
    // print as drawn: the decoded raster matches the stored image.
    void otherScriptNames()
    {
        ReceiptPrinterSetting printer;
        printer.widthMm = 58;
        const QByteArray job = escpos::receiptJob(
                receipt_image::render(otherScriptsSale(), kHeading, printer.widthDots()), false);
        const EscPosJob decoded = decodeEscPos(job);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        // The job was built without opening the drawer, so there is no pulse.
        QCOMPARE(decoded.sequence(), QStringList({"init", "raster", "cut"}));
        const QString name = QStringLiteral("receipt-other-scripts-58mm.png");
        if (updatingGolden())
            QVERIFY(decoded.image().save(dataPath(name)));
        const QImage golden(dataPath(name));
        // Checked separately so that a missing file is reported as such and not as -1 differing
        // pixels.
        QVERIFY2(!golden.isNull(), "golden image missing (KELMORA_UPDATE_GOLDEN=1 writes it)");
        const qsizetype differing = differingPixels(decoded.image(), golden);
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ; actual image: %2")
                                                    .arg(differing)
                                                    .arg(keepActual(decoded.image(), name))));
    }

    // Tall receipts go out in bands the printer's buffer can take.
    void tallReceiptInBands()
    {
        // 600 rows split into bands of 255, 255 and 90.
        QImage tall(384, 600, QImage::Format_Grayscale8);
        tall.fill(255);
        // Two black dots in opposite corners: the first dot of the last row and the last dot of
        // the first. Losing the short final band, or the last bit of a row, would lose one of
        // them.
        tall.setPixel(0, 599, 0);
        tall.setPixel(383, 0, 0);
        const EscPosJob decoded = decodeEscPos(escpos::rasterImage(tall));
        QVERIFY(decoded.ok());
        // rasterImage() gives only the picture, so the three commands are the three bands, with no
        // reset or cut among them.
        QCOMPARE(decoded.commands.size(), 3);
        QCOMPARE(decoded.commands.at(0).band.height(), 255);
        QCOMPARE(decoded.commands.at(2).band.height(), 600 - 2 * 255);
        QCOMPARE(differingPixels(decoded.image(), tall), 0);
    }

    void networkPrinter()
    {
        kelmora::test::TestReceiptPrinter device;
        QString error;
        // Parsed from the device's own address, so the test covers the way from a setting string
        // to the bytes on the socket.
        const auto printer = ReceiptPrinterSetting::parse(device.url(), 80, &error);
        QVERIFY(printer);
        const auto outcome = await(receipt_printer::print(*printer, document(fixedSale(), false)));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
        // The sender can finish before the device has read everything, so the job is waited for
        // before it is looked at.
        QVERIFY(device.waitForJobs(1));
        QCOMPARE(device.jobs().first().sequence(), QStringList({"init", "raster", "cut"}));
        // 576 dots is what the 80 mm setting above must lead to.
        const QImage expected = receipt_image::render(fixedSale(), kHeading, 576);
        QCOMPARE(differingPixels(device.jobs().first().image(), expected), 0);
    }

    void deviceFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("lp0");
        // The file has to exist beforehand, because printing opens a device and must not create
        // one.
        QVERIFY(writeFile(path, {}));
        ReceiptPrinterSetting printer;
        printer.kind = ReceiptPrinterSetting::Kind::File;
        printer.path = path;
        QCOMPARE(failureOf(printer, fixedSale()), QString());
        // The setting above leaves its width alone, so the default of 384 dots applies.
        const QByteArray expected = escpos::receiptJob(receipt_image::render(fixedSale(), kHeading, 384), false);
        QCOMPARE(readFile(path), expected);

        // Unplugged: no device file, and none is made.
        printer.path = dir.filePath("lp1");
        QCOMPARE(failureOf(printer, fixedSale()), "Exception: the receipt printer " + printer.path
                                                          + " is not connected.");
        // An ordinary file left at this path would swallow later receipts while looking like a
        // printer.
        QVERIFY(!QFile::exists(printer.path));
    }

    // The lp command gets the queue as one argument of its own and the
    // bytes on its standard input; its refusal is passed on.
    void cupsQueue_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("failure");
        QTest::newRow("queued") << 0 << "";
        QTest::newRow("refused") << 1
                                 << "Exception: the print queue Receipts;$(touch_x) refused the receipt: "
                                    "lp: The printer or class does not exist.";
    }
    void cupsQueue()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        // Writes each argument on a line of its own to args and standard input to data, and only
        // then complains and exits with the row's code. Both files therefore exist in the refused
        // row too.
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1/args\"\n"
                                              "cat > \"%1/data\"\n"
                                              "[ %2 -eq 0 ] || echo 'lp: The printer or class does not exist.' >&2\n"
                                              "exit %2\n")
                                       .arg(dir.path())
                                       .arg(exitCode);
        QVERIFY(writeFile(dir.filePath("lp"), script.toUtf8()));
        // Without the execute permission the search through PATH would pass over the script.
        QFile::setPermissions(dir.filePath("lp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // The directory goes in front so that this lp is found before an installed one. The old
        // entries stay because the script itself needs cat.
        qputenv("PATH", dir.path().toLocal8Bit() + ':' + path);

        ReceiptPrinterSetting printer;
        printer.kind = ReceiptPrinterSetting::Kind::Cups;
        // A valid queue name that a shell would take apart: the semicolon would end the command
        // and $(touch_x) would be run. Arriving as one unchanged line in args shows that no shell
        // came between.
        printer.queue = QStringLiteral("Receipts;$(touch_x)");
        QVERIFY(ReceiptPrinterSetting::isValidQueueName(printer.queue));
        const QString got = failureOf(printer, fixedSale());
        // Restored before the first comparison, because a failing QCOMPARE returns at once and
        // would leave the changed PATH to later tests.
        qputenv("PATH", path);
        QCOMPARE(got, failure);
        // -o raw tells CUPS to pass the bytes on without filtering them, which ESC/POS data needs.
        QCOMPARE(QString::fromUtf8(readFile(dir.filePath("args"))),
                 QString("-d\nReceipts;$(touch_x)\n-o\nraw\n-t\nReceipt\n"));
        QCOMPARE(readFile(dir.filePath("data")),
                 escpos::receiptJob(receipt_image::render(fixedSale(), kHeading, 384), false));
    }

    // A refused connection must end in an error that names the printer's address and hints at the
    // cause.
    void switchedOffPrinter()
    {
        QString error;
        const auto printer = ReceiptPrinterSetting::parse(kelmora::test::TestReceiptPrinter::switchedOffUrl(), 58,
                                                          &error);
        QVERIFY(printer);
        QCOMPARE(failureOf(*printer, fixedSale()), "Exception: the receipt printer at " + printer->describe()
                                                           + " refused the connection; is it switched on?");
    }
};

// Drawing text needs a GUI application, unlike the repository tests, which do without one.
QTEST_MAIN(TestReceipts)
#include "tst_receipt_printer.moc"
