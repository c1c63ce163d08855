// The PDF invoice of a 30-line sale: resolving its texts and writing the
// one-page document, as the invoice page's print action does. Reports the
// time per document (wall time; take the median of the repetitions) and its
// size.
// Needs a platform for fonts: run with QT_QPA_PLATFORM=offscreen headless.

#include "invoice_sale_fixture.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace kelmora;

namespace {

void BM_InvoicePdf30Lines(benchmark::State &state)
{
    const Transaction sale = bench::saleOf(30);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = invoice_pdf::toPdf(bench::invoiceOf(sale));
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
// Repetitions come from the command line (--benchmark_repetitions=9).
BENCHMARK(BM_InvoicePdf30Lines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
