// The catalogue list as the product list screen draws it: a ListView of
// product cards over the product list model holding 50,000 products.
//
// BM_AppendPageToView: one page of 20 appended to the model and the view
// laid out again. It should cost about the same at 1,000 and 50,000 rows.
// BM_ScrollTopToBottom: the view scrolled from the first to the last row one
// screen at a time; the counters give the most card delegates alive and
// visible at any point, which should stay near what fits on one screen.

#include "models/product.h"
#include "providers/product_list_model.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(KelmoraPlugin)

using namespace kelmora;

namespace {

QList<Product> productsFrom(int first, int count)
{
    QList<Product> products;
    products.reserve(count);
    for (int i = first; i < first + count; ++i) {
        products.append(Product(QStringLiteral("Product %1").arg(i), 12.5 + i % 10, i % 30,
                                {.id = QStringLiteral("p%1").arg(i),
                                 .sku = QStringLiteral("SKU-%1").arg(i),
                                 .category = QStringLiteral("Groceries"),
                                 .description = QStringLiteral("A product of the shop's catalogue"),
                                 .expiryDate = DateTime::localDate(2030, 6, 30)}));
    }
    return products;
}

// The list of the screen, in a 420 x 800 window.
struct ListFixture
{
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *view = nullptr;
    ProductListModel model;

    explicit ListFixture(int rows)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            import Kelmora
            ApplicationWindow {
                width: 420; height: 800; visible: true
                property alias list: list
                ListView {
                    id: list
                    anchors.fill: parent
                    spacing: 10
                    reuseItems: true
                    delegate: ProductCard { width: ListView.view.width }
                }
            })",
                          QUrl());
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            qFatal("%s", qPrintable(component.errorString()));
        view = window->property("list").value<QQuickItem *>();
        model.replaceAll(productsFrom(0, rows));
        view->setProperty("model", QVariant::fromValue(static_cast<QObject *>(&model)));
        layOut();
    }

    void layOut()
    {
        QMetaObject::invokeMethod(view, "forceLayout");
        QCoreApplication::processEvents();
    }

    // Card delegates that exist, and those shown.
    std::pair<int, int> delegates() const
    {
        QQuickItem *content = view->property("contentItem").value<QQuickItem *>();
        int alive = 0;
        int shown = 0;
        for (QQuickItem *child : content->childItems()) {
            if (!child->objectName().startsWith(QStringLiteral("productCard_")))
                continue;
            ++alive;
            if (child->isVisible())
                ++shown;
        }
        return {alive, shown};
    }
};

// Pages timed per run; each is taken out again, so the list keeps its size.
constexpr int timedPages = 400;

void BM_AppendPageToView(benchmark::State &state)
{
    constexpr int warmUpPages = 5;
    ListFixture fixture(int(state.range(0)));
    // The page is made beforehand: only the append and the layout count.
    const QList<Product> page = productsFrom(int(state.range(0)), 20);
    // Each timed page is taken out again untimed (by row number, without
    // scanning the list), so every page meets the same number of rows.
    const auto takeOut = [&fixture] {
        fixture.model.removeRows(fixture.model.count() - 20, 20);
        fixture.layOut();
    };
    // Untimed first pages: the view's first reaction to an append costs
    // more than the ones after it.
    for (int i = 0; i < warmUpPages; ++i) {
        fixture.model.append(page);
        fixture.layOut();
        takeOut();
    }
    for (auto _ : state) {
        fixture.model.append(page);
        fixture.layOut();
        state.PauseTiming();
        takeOut();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(fixture.model.count());
}
BENCHMARK(BM_AppendPageToView)->Arg(1000)->Arg(50000)->Iterations(timedPages)->Unit(benchmark::kMicrosecond);

void BM_ScrollTopToBottom(benchmark::State &state)
{
    ListFixture fixture(50000);
    int mostAlive = 0;
    int mostShown = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(fixture.view, "positionViewAtBeginning");
        fixture.layOut();
        bool atEnd = false;
        while (!atEnd) {
            const qreal y = fixture.view->property("contentY").toReal() + fixture.view->height();
            fixture.view->setProperty("contentY", y);
            fixture.layOut();
            const auto [alive, shown] = fixture.delegates();
            mostAlive = std::max(mostAlive, alive);
            mostShown = std::max(mostShown, shown);
            atEnd = fixture.view->property("atYEnd").toBool();
        }
    }
    state.counters["mostDelegatesAlive"] = mostAlive;
    state.counters["mostDelegatesShown"] = mostShown;
}
BENCHMARK(BM_ScrollTopToBottom)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
