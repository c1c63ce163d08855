#pragma once

#include "ui/screens/sales/sales_screen_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <deque>

namespace kelmora {

// What a scanned code does on the new-sale screen: the product whose SKU is
// exactly the code is asked of the back end and added to the cart as its
// "Add" button adds it (the same stock checks and messages); an unknown code
// shows "No product with code X" (red). Codes are looked up one after the
// other, in the order scanned, so the cart takes them in that order. A code
// scanned while a sale is being confirmed or recorded is ignored, and so is a
// lookup that ends meanwhile (the cart belongs to that sale then).
//
//   SaleScanner { id: scanner; screenState: salesState }
//   ScanDetector { onScanned: (code) => scanner.scan(code) }
class SaleScanner : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelmora::SalesScreenState *screenState READ screenState WRITE setScreenState NOTIFY screenStateChanged)
    // Codes scanned and not yet answered.
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)

public:
    explicit SaleScanner(QObject *parent = nullptr);

    SalesScreenState *screenState() const { return m_screenState; }
    void setScreenState(SalesScreenState *state);
    int pendingCount() const { return int(m_pending.size()) + (m_running ? 1 : 0); }

    Q_INVOKABLE void scan(const QString &code);

signals:
    void screenStateChanged();
    void pendingCountChanged();
    // One code has been dealt with (added, refused, unknown or ignored).
    void codeHandled(const QString &code);

private:
    QCoro::Task<void> lookUpPending();
    bool isTakingScans() const;

    QPointer<SalesScreenState> m_screenState;
    std::deque<QString> m_pending;
    bool m_running = false;
};

} // namespace kelmora
