#pragma once

#include "ui/app/object_graph.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

#include <memory>

Q_MOC_INCLUDE("providers/auth_provider.h")
Q_MOC_INCLUDE("providers/product_provider.h")
Q_MOC_INCLUDE("providers/customer_provider.h")
Q_MOC_INCLUDE("providers/sales_provider.h")
Q_MOC_INCLUDE("providers/dashboard_provider.h")
Q_MOC_INCLUDE("providers/waiting_sales_provider.h")

namespace kelmora {

class AuthProvider;
class ProductProvider;
class CustomerProvider;
class SalesProvider;
class DashboardProvider;
class WaitingSalesProvider;

// The state registry of the app: the object graph of nine entries
// (AuthProvider, ApiService, the three repositories, the four state objects
// made from them), reachable by type from C++ (Registry::instance()->get<T>())
// and as the QML singleton `Registry` (Registry.productProvider, ...).
//
// Each QML property changes when its object is replaced, so a binding such
// as `property var products: Registry.productProvider` follows the new
// object, and a screen redraws from it. See ObjectGraph for the ownership
// rule; the AuthProvider is owned by the start-up code and only handed out.
class Registry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isSetUp READ isSetUp NOTIFY objectsChanged)
    Q_PROPERTY(kelmora::AuthProvider *authProvider READ authProvider NOTIFY objectsChanged)
    Q_PROPERTY(kelmora::ProductProvider *productProvider READ productProvider NOTIFY objectsChanged)
    Q_PROPERTY(kelmora::CustomerProvider *customerProvider READ customerProvider NOTIFY objectsChanged)
    Q_PROPERTY(kelmora::SalesProvider *salesProvider READ salesProvider NOTIFY objectsChanged)
    Q_PROPERTY(kelmora::DashboardProvider *dashboardProvider READ dashboardProvider NOTIFY objectsChanged)
    // The sales waiting on this till; lives for the run, outside the graph
    // (null until setWaitingSales()).
    Q_PROPERTY(kelmora::WaitingSalesProvider *waitingSales READ waitingSales NOTIFY objectsChanged)

public:
    static Registry *instance();
    static Registry *create(QQmlEngine *, QJSEngine *);

    // Declares the nine entries around the session of the run (replacing any
    // earlier set-up, whose objects are dropped). Nothing is made yet.
    void setUp(std::shared_ptr<AuthProvider> auth, const QString &apiBaseUrl);
    // Drops every entry.
    void tearDown();
    // The run's waiting sales, given to every SalesProvider made from now
    // on; owned by the start-up code like the session.
    void setWaitingSales(std::shared_ptr<WaitingSalesProvider> waitingSales);
    WaitingSalesProvider *waitingSales() const;
    bool isSetUp() const { return m_setUp; }

    // The current object of type T, made now if need be; null before set-up.
    template<class T>
    std::shared_ptr<T> get()
    {
        return m_graph.get<T>();
    }
    template<class T>
    std::shared_ptr<T> peek() const
    {
        return m_graph.peek<T>();
    }

    AuthProvider *authProvider();
    ProductProvider *productProvider();
    CustomerProvider *customerProvider();
    SalesProvider *salesProvider();
    DashboardProvider *dashboardProvider();

signals:
    // An entry was replaced (or the registry set up or torn down).
    void objectsChanged();

private:
    explicit Registry(QObject *parent = nullptr);
    template<class T>
    T *forQml();

    ObjectGraph m_graph;
    std::shared_ptr<WaitingSalesProvider> m_waitingSales;
    bool m_setUp = false;
};

} // namespace kelmora
