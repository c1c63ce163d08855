#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

Q_MOC_INCLUDE("providers/dashboard_provider.h")

namespace kelmora {

class DashboardProvider;

// Behaviour of the home screen: which body form shows, the four stat cards
// and five quick actions, and the calls to the dashboard figures and the
// session. It watches the registry's DashboardProvider and follows it when
// the provider is replaced.
class HomeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelmora::DashboardProvider *dashboard READ dashboard NOTIFY changed)
    Q_PROPERTY(Body body READ body NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // [{title, value, icon, color}] in display order.
    Q_PROPERTY(QVariantList statCards READ statCards NOTIFY changed)
    // [{title, icon, color, screen}]; screen is the URL to push, empty while
    // that screen is not part of the app.
    Q_PROPERTY(QVariantList quickActions READ quickActions CONSTANT)
    // A pull-to-refresh is waiting for its fetch.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    enum class Body { Loading, Failed, Content };
    Q_ENUM(Body)

    explicit HomeScreenState(QObject *parent = nullptr);
    ~HomeScreenState() override;

    DashboardProvider *dashboard() const { return m_dashboard; }
    Body body() const;
    QString errorMessage() const;
    QVariantList statCards() const;
    QVariantList quickActions() const;
    bool refreshing() const { return m_refreshing; }

    // After the first frame: the one fetch the screen makes by itself.
    Q_INVOKABLE void start();
    // The refresh button and "Try Again": fetch without waiting.
    Q_INVOKABLE void refresh();
    // The pull gesture: `refreshing` stays true until the fetch completes.
    Q_INVOKABLE void pullToRefresh();
    // The confirmed logout dialog.
    Q_INVOKABLE void logout();

signals:
    void changed();
    void refreshingChanged();

private:
    void follow();
    QCoro::Task<void> fetchWhileRefreshing();

    QPointer<DashboardProvider> m_dashboard;
    QMetaObject::Connection m_dashboardConnection;
    bool m_started = false;
    bool m_refreshing = false;
};

} // namespace kelmora
