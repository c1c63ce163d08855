// One page of the catalogue arriving: 20 product objects decoded from the
// answer's text and appended to a list model that already holds N rows. The
// time per page should not grow with N (1,000 vs 50,000 rows).

#include "core/json.h"
#include "models/product.h"
#include "providers/product_list_model.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace kelmora;

namespace {

// 20 products; ids are idPrefix + 0..19, or idPrefix alone when sameId.
QByteArray pageText(const QString &idPrefix, bool sameId = false)
{
    Json data = Json::array();
    for (int i = 0; i < 20; ++i) {
        Json p = Json::object();
        p["_id"] = (sameId ? idPrefix : idPrefix + QString::number(i)).toStdString();
        p["name"] = "Product " + std::to_string(i);
        p["price"] = 12.5 + i;
        p["stock"] = 40 + i;
        p["sku"] = "SKU-" + std::to_string(i);
        p["category"] = "Groceries";
        p["description"] = "A product of the shop's catalogue";
        p["attributes"] = Json::parse(R"({"size":"M","colour":"Red"})");
        p["expiryDate"] = "2026-06-30T00:00:00.000Z";
        p["createdAt"] = "2025-01-01T10:00:00.000Z";
        p["updatedAt"] = "2025-01-02T10:00:00.000Z";
        p["images"] = Json::parse(R"([{"url":"https://img.example/a.png","isPrimary":true}])");
        p["organizationId"] = "org-1";
        p["categoryName"] = "Groceries";
        data.push_back(p);
    }
    Json body = Json::object();
    body["data"] = data;
    return json::dumpUtf8(body);
}

QList<Product> parsePage(const QByteArray &text)
{
    const Json body = json::parse(text);
    QList<Product> products;
    products.reserve(20);
    for (const Json &item : body.at("data"))
        products.append(Product::fromJson(item));
    return products;
}

void BM_ParsePage(benchmark::State &state)
{
    const QByteArray text = pageText(QStringLiteral("p"));
    for (auto _ : state)
        benchmark::DoNotOptimize(parsePage(text));
}
BENCHMARK(BM_ParsePage)->Unit(benchmark::kMicrosecond);

// Parse a page and append it to a model of state.range(0) rows. The appended
// rows are taken out again outside the timing so every page meets the same
// size; by row number, as a scan of the whole list would leave the caches
// cold for the next page at 50,000 rows only.
void BM_ParseAndAppendPage(benchmark::State &state)
{
    ProductListModel model;
    const QByteArray filler = pageText(QStringLiteral("old-"));
    const QList<Product> fillerPage = parsePage(filler);
    while (model.count() < state.range(0))
        model.append(fillerPage);
    const QByteArray text = pageText(QStringLiteral("new"), true);

    for (auto _ : state) {
        model.append(parsePage(text));
        state.PauseTiming();
        model.removeRows(model.count() - 20, 20);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(model.count());
}
BENCHMARK(BM_ParseAndAppendPage)->Arg(1000)->Arg(50000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
