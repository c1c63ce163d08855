// The PDF invoice of a 30-line sale: resolving its texts and writing the
// one-page document, as the invoice page's print action does. Reports the
// time per document (take the median of the repetitions) and its size.
// Needs a platform for fonts: run with QT_QPA_PLATFORM=offscreen headless.

#include "models/transaction.h"
#include "ui/screens/invoice/invoice_pdf.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace kelmora;

namespace {

Transaction saleOf(int lines)
{
    QList<TransactionItem> items;
    double total = 0;
    for (int i = 0; i < lines; ++i) {
        const double price = 1.25 + i;
        items << TransactionItem(QStringLiteral("i-%1").arg(i), QStringLiteral("org-1"), QStringLiteral("t-1"),
                                 QStringLiteral("p-%1").arg(i), std::nullopt, i + 1, price);
        total += (i + 1) * price;
    }
    Transaction::Fields f;
    f.id = QStringLiteral("t-1");
    f.organizationId = QStringLiteral("org-1");
    f.userId = QStringLiteral("user-1");
    f.customerId = QStringLiteral("c-1");
    f.transactionDate = DateTime::parseIso(QStringLiteral("2025-03-04T09:05:00"));
    f.totalAmount = total - 5.0;
    f.paymentMethod = QStringLiteral("Cash");
    f.discount = 5.0;
    f.amountTendered = total;
    f.changeAmount = 5.0;
    f.items = items;
    return Transaction(std::move(f));
}

void BM_InvoicePdf30Lines(benchmark::State &state)
{
    const Transaction sale = saleOf(30);
    const auto productName = [](const QString &id) -> std::optional<QString> {
        if (id.endsWith(QLatin1Char('7')))
            return std::nullopt; // not loaded: "Unknown Product"
        return QStringLiteral("Product ") + id;
    };
    const auto customer = [](const QString &) -> std::optional<InvoicePdfCustomer> {
        return InvoicePdfCustomer{QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"),
                                  QStringLiteral("555-0101")};
    };
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = invoice_pdf::toPdf(invoice_pdf::contentOf(sale, sale.items(), productName, customer));
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InvoicePdf30Lines)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
