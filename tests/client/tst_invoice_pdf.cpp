// The printed invoice, read back the way a person or a search would: the PDF
// is written to a file and its text and word positions are extracted with
// poppler's pdftotext / pdfinfo.
#include "models/transaction.h"
#include "models/transaction_item.h"
#include "ui/screens/invoice/invoice_pdf.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kelmora;

namespace {

// One word as pdftotext reports it, with its box in points. The y values grow downwards from the
// top of the page, so a word near the footer has the larger yMin and yMax.
struct Word
{
    QString text;
    double xMin, yMin, xMax, yMax;
};

// Holds one PDF as a file in a temporary directory that is deleted with the object. The readers
// don't cache: each call of info(), lines() or words() starts the tool again on the same file.
class PdfFile
{
public:
    explicit PdfFile(const QByteArray &bytes)
    {
        m_path = m_dir.filePath(QStringLiteral("invoice.pdf"));
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        // Closing flushes the buffered bytes. It has to come before the copy below and before
        // run() starts a tool, since both read the file by its path.
        file.close();
        // Set to keep every document the tests make, for a look at them.
        const QString keep = qEnvironmentVariable("KELMORA_KEEP_PDF_DIR");
        // QFile::copy does not overwrite. The counter starts again at 1.pdf in each run of the
        // program, so the directory should be empty if it is to show the documents of this run.
        if (!keep.isEmpty())
            QFile::copy(m_path, QDir(keep).filePath(QString::number(++s_kept) + QStringLiteral(".pdf")));
    }

    // The file path is added after the options. For pdftotext a final "-" follows, which sends the
    // text to standard output instead of a .txt file; pdfinfo prints there by itself.
    QString run(const QString &program, QStringList args) const
    {
        QProcess process;
        args << m_path;
        if (program == QLatin1String("pdftotext"))
            args << QStringLiteral("-");
        process.start(program, args);
        // Blocks for up to 30 seconds. A tool that does not start or finish gives no error here:
        // the result is whatever was printed so far, often an empty string, and the caller's
        // checks then fail on that text.
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    QString info() const { return run(QStringLiteral("pdfinfo"), {}); }
    // With -layout the cells of one table row come out on one text line, which lets the tests
    // compare a whole row such as "Coffee Beans 2 $1,000.00 $2,000.00".
    QString layoutText() const { return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout")}); }
    // Non-empty lines of the layout text, each with its runs of spaces collapsed.
    QStringList lines() const
    {
        QStringList out;
        for (const QString &line : layoutText().split(QLatin1Char('\n'))) {
            // simplified() also strips the form feed that pdftotext writes after a page. A line
            // holding nothing else becomes empty and is dropped, so lines().last() is the last
            // printed text.
            const QString simple = line.simplified();
            if (!simple.isEmpty())
                out << simple;
        }
        return out;
    }
    QList<Word> words() const
    {
        // Compiled once and shared by all calls. The raw string needs its own delimiter "re"
        // because the pattern contains )" several times, which would end a plain raw string early.
        // The coordinate groups accept digits and dots only, so a word with a negative coordinate
        // would not match.
        static const QRegularExpression re(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
        QList<Word> out;
        auto it = re.globalMatch(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox")}));
        while (it.hasNext()) {
            const auto m = it.next();
            // The word's text is the fifth group but the first member of Word, hence the changed
            // order; the four coordinates follow as xMin, yMin, xMax, yMax.
            out.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                        m.captured(3).toDouble(), m.captured(4).toDouble()});
        }
        return out;
    }

private:
    // Shared by all PdfFile objects of the process, so documents kept by different tests get
    // different numbers.
    static inline int s_kept = 0;
    QTemporaryDir m_dir;
    QString m_path;
};

// Returns the first word equal to the text, in the order pdftotext lists them. The text must be a
// single word without spaces. A missing word gets coordinates of -1, outside every range the
// layout test accepts, so it fails there without a separate check.
Word wordOf(const QList<Word> &words, const QString &text)
{
    for (const auto &w : words)
        if (w.text == text)
            return w;
    return {QString(), -1, -1, -1, -1};
}

// Builds a line that carries no product record, so its printed name can come only from the lookup
// or the placeholder. The item id derives from the product id, so lines for the same product share
// one id.
TransactionItem line(const QString &productId, qint64 quantity, double price)
{
    return TransactionItem(QStringLiteral("i-") + productId, QStringLiteral("org"), QStringLiteral("t-77"),
                           productId, std::nullopt, quantity, price);
}

// Builds the sale with amounts that do not depend on the items. Total plus discount is always
// 1234.50 and tendered minus total is the change: with a discount of 4.5 the total is 1230.00 and
// the change 70.00, since 1300.00 - 1230.00 = 70.00.
Transaction sale(std::optional<QString> customerId, double discount, QList<TransactionItem> items)
{
    Transaction::Fields f;
    f.id = QStringLiteral("t-77");
    f.organizationId = QStringLiteral("org");
    f.userId = QStringLiteral("u-1");
    f.customerId = std::move(customerId);
    // The tests expect this printed as "2025-03-04 09:05": the 59 seconds are cut off, not rounded
    // up to the next minute.
    f.transactionDate = DateTime::parseIso(QStringLiteral("2025-03-04T09:05:59Z"));
    f.totalAmount = 1234.5 - discount;
    f.paymentMethod = QStringLiteral("Cash");
    f.discount = discount;
    f.amountTendered = 1300.0;
    f.changeAmount = 65.5 + discount;
    f.items = std::move(items);
    return Transaction(std::move(f));
}

// Stands in for the loaded product list and knows one id. Every other id gives nullopt, which
// sends contentOf to its fallback names.
const invoice_pdf::ProductNameLookup coffeeOnly = [](const QString &id) -> std::optional<QString> {
    if (id == QLatin1String("p-coffee"))
        return QStringLiteral("Coffee Beans");
    return std::nullopt;
};

// Content area of A4 with 2 cm margins, in points.
constexpr double kLeft = 56.69, kTop = 56.69, kRight = 595.28 - 56.69, kBottom = 841.89 - 56.69;

} // namespace

class TestInvoicePdf : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class. Only pdftotext is looked for;
        // pdfinfo comes from the same package.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils (pdftotext) is not installed");
    }

    // One A4 portrait page; every text of the invoice in reading order, the
    // unknown product by its placeholder and the zero discount still shown.
    void onePageWithAllTextsInOrder()
    {
        // The second line shows where rounding happens. 3 x 78.1666 = 234.4998 prints as $234.50,
        // while multiplying the rounded unit price would give 3 x 78.17 = $234.51. The line totals
        // add up to about 2234.50, yet the expected subtotal is 1,234.50, as it follows the sale's
        // own amounts.
        const Transaction t = sale(QStringLiteral("c-1"), 0.0,
                                   {line(QStringLiteral("p-coffee"), 2, 1000.0),
                                    line(QStringLiteral("p-gone"), 3, 78.1666)});
        const auto content = invoice_pdf::contentOf(
            t, t.items(), coffeeOnly, [](const QString &id) -> std::optional<InvoicePdfCustomer> {
                if (id == QLatin1String("c-1"))
                    return InvoicePdfCustomer{QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"),
                                              QStringLiteral("555-0101")};
                return std::nullopt;
            });
        PdfFile pdf(invoice_pdf::toPdf(content));

        const QString info = pdf.info();
        // The line break after the 1 matters: without it a document of 10 or 12 pages would match
        // too.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
        // A4 is 595.28 x 841.89 points, so the pattern accepts both the exact size and one rounded
        // to 595 x 842.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12]"))),
                 qPrintable(info));

        const QStringList lines = pdf.lines();
        const QStringList expected{
            QStringLiteral("Invoice"),
            QStringLiteral("Customer:"),
            QStringLiteral("Transaction ID: t-77"),
            QStringLiteral("Ann Lee"),
            QStringLiteral("Date: 2025-03-04 09:05"),
            QStringLiteral("ann@example.com"),
            QStringLiteral("555-0101"),
            QStringLiteral("Items"),
            QStringLiteral("Product Qty Price Total"),
            QStringLiteral("Coffee Beans 2 $1,000.00 $2,000.00"),
            QStringLiteral("Unknown Product 3 $78.17 $234.50"),
            QStringLiteral("Subtotal: $1,234.50"),
            QStringLiteral("Discount: -$0.00"),
            QStringLiteral("Total Due: $1,234.50"),
            QStringLiteral("Amount Tendered: $1,300.00"),
            QStringLiteral("Change: $65.50"),
            QStringLiteral("Thank you for your business!"),
        };
        // Each expected text appears after the previous one; the header row
        // interleaves its two blocks line by line, so search by containment.
        qsizetype at = 0;
        const QString joined = lines.join(QLatin1Char('\n'));
        for (const QString &text : expected) {
            const qsizetype found = joined.indexOf(text, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: ") + text + "\n" + joined));
            // The next search starts behind this match, so one printed text cannot satisfy two
            // entries of the list.
            at = found + text.size();
        }
        // The search above accepts extra text between and after the entries; this makes sure that
        // nothing is printed below the closing line.
        QCOMPARE(lines.last(), QStringLiteral("Thank you for your business!"));
    }

    // A line's name: the loaded product's, else the name the sale record
    // carries for the line, else "Unknown Product"; read back from the PDF.
    void lineNames_data()
    {
        // "carries" is separate from "carriedName" because a line without a product record and a
        // record with an empty name are different inputs, though both must end in "Unknown
        // Product".
        QTest::addColumn<QString>("productId");
        QTest::addColumn<bool>("carries");
        QTest::addColumn<QString>("carriedName");
        QTest::addColumn<QString>("shown");
        QTest::newRow("loaded product wins") << "p-coffee" << true << "Coffee (old name)" << "Coffee Beans";
        QTest::newRow("carried name when not loaded") << "p-gone" << true << "Shift Lantern" << "Shift Lantern";
        QTest::newRow("neither") << "p-gone" << false << "" << "Unknown Product";
        QTest::newRow("carried product without a name") << "p-gone" << true << "" << "Unknown Product";
    }
    void lineNames()
    {
        QFETCH(QString, productId);
        QFETCH(bool, carries);
        QFETCH(QString, carriedName);
        QFETCH(QString, shown);
        std::optional<Product> carried;
        if (carries)
            carried = Product(carriedName, 4.0, 1, {.id = productId});
        const TransactionItem item(QStringLiteral("i-1"), QStringLiteral("org"), QStringLiteral("t-77"), productId,
                                   carried, 2, 4.0);
        const Transaction t = sale(std::nullopt, 0.0, {item});
        // The customer lookup may be empty here because the sale names no customer; customerBlock
        // checks that no lookup is made in that case.
        const auto content = invoice_pdf::contentOf(t, t.items(), coffeeOnly, {});
        QCOMPARE(content.lines.size(), 1);
        QCOMPARE(content.lines[0].productName, shown);
        // The temporary PdfFile lives until the end of this statement, so its directory still
        // exists while lines() runs the tool.
        const QStringList lines = PdfFile(invoice_pdf::toPdf(content)).lines();
        QVERIFY2(lines.contains(shown + QStringLiteral(" 2 $4.00 $8.00")), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // Where things sit on the page: content area edges, the right-aligned
    // customer and totals, the table's column split and the footer at the bottom.
    void layoutOnThePage()
    {
        // The discount of 4.5 makes the total 1230.00, so "$1,234.50" occurs as the subtotal and
        // "-$4.50" as the discount, and the words looked up below are distinct.
        const Transaction t = sale(QStringLiteral("c-1"), 4.5, {line(QStringLiteral("p-coffee"), 1, 9.0)});
        const auto content = invoice_pdf::contentOf(
            t, t.items(), coffeeOnly, [](const QString &) -> std::optional<InvoicePdfCustomer> {
                return InvoicePdfCustomer{QStringLiteral("Ann"), std::nullopt, std::nullopt};
            });
        const QList<Word> words = PdfFile(invoice_pdf::toPdf(content)).words();

        const Word title = wordOf(words, QStringLiteral("Invoice"));
        QVERIFY(std::abs(title.xMin - kLeft) < 3.0);
        QVERIFY(title.yMin >= kTop - 1.0 && title.yMin < kTop + 10.0);
        QVERIFY(title.yMax - title.yMin > 25.0); // 30 pt

        // Right-aligned texts end at the right edge of the content area.
        for (const QString &text : {QStringLiteral("Customer:"), QStringLiteral("Ann"),
                                    QStringLiteral("$1,234.50"), QStringLiteral("-$4.50")}) {
            const Word w = wordOf(words, text);
            // The right edge is at 538.59 points. A text may end up to 3 points short of it but at
            // most 0.5 beyond it, so running into the margin fails sooner than a small gap.
            QVERIFY2(w.xMax > kRight - 3.0 && w.xMax <= kRight + 0.5, qPrintable(text));
        }

        // Column headers centred in columns of 3 : 1 : 1.5 : 1.5 of the width.
        const double unit = (kRight - kLeft) / 7.0;
        // One unit is 481.90 / 7 = 68.84 points. A centre is the widths of the columns before it
        // plus half its own: for Price 3 + 1 + 0.75 = 4.75 units, for Total 3 + 1 + 1.5 + 0.75 =
        // 6.25.
        const QList<std::pair<QString, double>> centres{
            {QStringLiteral("Product"), kLeft + 1.5 * unit},
            {QStringLiteral("Qty"), kLeft + 3.5 * unit},
            {QStringLiteral("Price"), kLeft + 4.75 * unit},
            {QStringLiteral("Total"), kLeft + 6.25 * unit}};
        for (const auto &[text, centre] : centres) {
            // "Total" is also the first word of "Total Due:". wordOf returns the earlier one,
            // which is the table header as long as the table is listed before the totals.
            const Word w = wordOf(words, text);
            QVERIFY2(std::abs((w.xMin + w.xMax) / 2 - centre) < 2.0, qPrintable(text));
        }
        // Data cells start 5 pt (plus the line) inside their column.
        const Word quantity = wordOf(words, QStringLiteral("1"));
        // The quantity column starts after three units, at 263.22 points, so the digit must begin
        // between 268.22 and 271.22. Only the quantity is the bare word "1"; amounts such as
        // "$1,234.50" are different words.
        QVERIFY(quantity.xMin > kLeft + 3 * unit + 5.0 && quantity.xMin < kLeft + 3 * unit + 8.0);

        const Word thanks = wordOf(words, QStringLiteral("Thank"));
        const Word business = wordOf(words, QStringLiteral("business!"));
        QVERIFY(business.yMax <= kBottom + 0.5 && business.yMax > kBottom - 6.0);
        // The closing line runs from "Thank" to "business!", so these two words give its full
        // width. The left and right margins are equal, which makes the middle of the page the
        // middle of the content area too.
        QVERIFY(std::abs((thanks.xMin + business.xMax) / 2 - 595.28 / 2) < 2.0);
    }

    // The right block of the header row for the customer the sale names.
    void customerBlock_data()
    {
        QTest::addColumn<bool>("hasCustomerId");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("rightBlock");
        QTest::newRow("found, no e-mail or phone") << true << true << QStringList{"Customer:", "Bo Chen"};
        QTest::newRow("not in the loaded list") << true << false << QStringList{};
        // "found" is true although no id is given: if the lookup were called by mistake, a name
        // could be returned, and the count of lookups would be wrong.
        QTest::newRow("sale without customer") << false << true << QStringList{};
    }
    void customerBlock()
    {
        QFETCH(bool, hasCustomerId);
        QFETCH(bool, found);
        QFETCH(QStringList, rightBlock);

        int lookups = 0;
        const Transaction t = sale(hasCustomerId ? std::optional<QString>(QStringLiteral("c-9")) : std::nullopt,
                                   0.0, {});
        const auto content = invoice_pdf::contentOf(
            t, t.items(), coffeeOnly, [&](const QString &id) -> std::optional<InvoicePdfCustomer> {
                ++lookups;
                if (!found || id != QLatin1String("c-9"))
                    return std::nullopt;
                return InvoicePdfCustomer{QStringLiteral("Bo Chen"), std::nullopt, std::nullopt};
            });
        // A named customer is looked up exactly once, found or not, and a sale without one never
        // reaches the lookup.
        QCOMPARE(lookups, hasCustomerId ? 1 : 0);

        // The header row: the lines between the title and "Items", with the
        // left block's texts taken out.
        const QStringList lines = PdfFile(invoice_pdf::toPdf(content)).lines();
        const qsizetype items = lines.indexOf(QStringLiteral("Items"));
        QVERIFY(items > 0);
        QStringList right;
        // Works on a copy of each line because remove() changes it. A merged line such as
        // "Transaction ID: t-77 Bo Chen" leaves "Bo Chen", and a line with only left block text
        // becomes empty and is dropped.
        for (QString text : lines.mid(1, items - 1)) {
            text.remove(QStringLiteral("Transaction ID: t-77"));
            text.remove(QStringLiteral("Date: 2025-03-04 09:05"));
            if (!text.trimmed().isEmpty())
                right << text.trimmed();
        }
        QCOMPARE(right, rightBlock);
    }

    // No lines: the table has its header row only, then the totals follow.
    void saleWithoutLines()
    {
        // With no items the amounts still come from the sale: total 1232.50 plus discount 2.00
        // gives the subtotal of 1234.50.
        const Transaction t = sale(std::nullopt, 2.0, {});
        const QStringList lines = PdfFile(invoice_pdf::toPdf(invoice_pdf::contentOf(t, t.items(), coffeeOnly, {})))
                                      .lines();
        const qsizetype header = lines.indexOf(QStringLiteral("Product Qty Price Total"));
        QVERIFY(header > 0);
        QCOMPARE(lines.at(header + 1), QStringLiteral("Subtotal: $1,234.50"));
        QCOMPARE(lines.at(header + 2), QStringLiteral("Discount: -$2.00"));
        QCOMPARE(lines.at(header + 3), QStringLiteral("Total Due: $1,232.50"));
    }

    // A sale with more lines than one page holds stays on one page: the
    // lines that fit, a row counting the rest, the totals, the closing line.
    void longSaleStaysOnOnePage()
    {
        QList<TransactionItem> items;
        // Quantities run from 1 to 40, so the rows differ but all contain "Coffee Beans", and
        // counting that name counts the printed rows.
        for (int i = 0; i < 40; ++i)
            items << line(QStringLiteral("p-coffee"), i + 1, 1.25);
        const Transaction t = sale(std::nullopt, 0.0, items);
        PdfFile pdf(invoice_pdf::toPdf(invoice_pdf::contentOf(t, t.items(), coffeeOnly, {})));
        QVERIFY(pdf.info().contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));

        const QStringList lines = pdf.lines();
        const qsizetype shown = lines.filter(QStringLiteral("Coffee Beans")).size();
        const QStringList more = lines.filter(QStringLiteral("more lines not shown"));
        QCOMPARE(more.size(), 1);
        // Without a lower bound, a page that shows no rows and reports all 40 as left out would
        // pass the sum below.
        QVERIFY(shown > 5);
        // Printed and left out rows must add up to 40: with 25 rows shown, the text has to be "15
        // more lines not shown".
        QCOMPARE(more.first(), QString::number(40 - shown) + QStringLiteral(" more lines not shown"));
        QVERIFY(lines.contains(QStringLiteral("Change: $65.50")));
        QCOMPARE(lines.last(), QStringLiteral("Thank you for your business!"));
    }
};

QTEST_MAIN(TestInvoicePdf)
#include "tst_invoice_pdf.moc"
