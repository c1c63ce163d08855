// What QML sees of the catalogue: the provider's properties, the list model's
// roles in real delegates, the product value type, and the invokables the
// screens call.

#include "tst_product_fixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

// Required properties are filled by role name, so a role missing from the model stops the delegate
// from being created. Each delegate adds one comma-joined row to root.texts when it completes, and
// nothing takes rows out, so the list counts delegates ever made, not products now shown.
const QByteArray kView = R"(
import QtQuick
Item {
    id: root
    property var provider
    property var texts: []
    property string firstViaValue: provider.products.get(0).name + "|" + provider.products.get(0).priceText
    Repeater {
        id: repeater
        model: root.provider.products
        delegate: Item {
            required property string productId
            required property string name
            required property string priceText
            required property int stock
            required property string expiryDateText
            required property bool isExpired
            required property string primaryImageUrl
            required property var product
            Component.onCompleted: root.texts = root.texts.concat(
                [[productId, name, priceText, stock, expiryDateText, isExpired, primaryImageUrl,
                  product.stock].join(",")])
        }
    }
    function search(text) { provider.startNewListing(text, {isLowStock: true, isExpired: true}) }
}
)";

} // namespace

class TestProductQml : public QObject
{
    Q_OBJECT
private slots:
    // Loads one product, shows it through kView, then runs a search from QML on the same provider.
    void delegatesReadTheRoles()
    {
        Catalogue c;
        Json p1 = productJson("p1", "Tea", 12);
        p1["price"] = 1234.5;
        p1["expiryDate"] = "2020-01-31T00:00:00Z";
        c.reply("GET", "products", 200, wrapData(Json::array({p1})));
        awaitDone(c.provider->fetchProducts({.isNewSearchOrFilter = true}));

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(kView, QUrl("qrc:/product_view.qml"));
        // The provider has to be an initial property because the bindings for firstViaValue and
        // the Repeater's model read it during creation. Locals are destroyed in reverse order, so
        // root goes before the engine and before the Catalogue whose provider it reads.
        std::unique_ptr<QObject> root(component.createWithInitialProperties(
            {{"provider", QVariant::fromValue(c.provider.get())}}));
        QVERIFY2(root, qPrintable(component.errorString()));

        // Stock appears twice: the fourth field is the role, the last is product.stock read
        // through the value type. The comma inside $1,234.50 belongs to the price.
        QCOMPARE(root->property("texts").toStringList(),
                 QStringList{"p1,Tea,$1,234.50,12,2020-01-31,true,http://img/a.png,12"});
        QCOMPARE(root->property("firstViaValue").toString(), QString("Tea|$1,234.50"));

        // A search from QML: filters keep the order they were written in.
        c.reply("GET", "products", 200, page(2, "s"));
        // An untyped QML function parameter is a QVariant to the meta-object system, hence the
        // double wrapping.
        QMetaObject::invokeMethod(root.get(), "search", Q_ARG(QVariant, QVariant("green tea")));
        QVERIFY(c.server.waitForRequests(2));
        // Sorted keys would put isExpired before isLowStock, so this string fails if the filters
        // pass through a sorting map.
        QCOMPARE(c.server.requests().at(1).rawQuery,
                 QString("page=1&limit=20&search=green+tea&isLowStock=true&isExpired=true"));
        // The server having seen the request does not mean the client has handled the answer, so
        // the list is polled.
        QTRY_COMPARE(c.provider->products().size(), 2);
        QTRY_COMPARE(root->property("texts").toStringList().size(), 3); // two new delegates
    }

    void deleteReportsThroughSignals()
    {
        Catalogue c;
        QVERIFY(c.loadFirstPage(2));
        // Both spies are attached before the first delete so that their counts cover both calls.
        QSignalSpy deleted(c.provider.get(), &ProductProvider::productDeleted);
        QSignalSpy failed(c.provider.get(), &ProductProvider::deleteFailed);

        c.reply("DELETE", "products/p1", 200, "");
        c.provider->startDeleteProduct("p1");
        QTRY_COMPARE(deleted.size(), 1);
        QCOMPARE(deleted.at(0).at(0).toString(), QString("p1"));
        QCOMPARE(idsOf(c.provider->products()), QStringList{"p2"});

        c.reply("DELETE", "products/p2", 404, R"({"message":"Product not found"})");
        c.provider->startDeleteProduct("p2");
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(1).toString(), QString("Exception: Product not found"));
        QCOMPARE(c.provider->errorMessageText(), QString("Failed to delete product: Exception: Product not found"));
        // Still 1: the failed delete must not also report success.
        QCOMPARE(deleted.size(), 1);
    }
};

QTEST_MAIN(TestProductQml)
#include "tst_product_qml.moc"
