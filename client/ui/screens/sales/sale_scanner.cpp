/*
 * Queues scanned codes and works them off with one coroutine, which looks each up through the
 * screen state's product provider and hands a found product to the cart. scan() starts that
 * coroutine when none is running; otherwise the running loop picks the code up. Whether scans are
 * accepted is checked both on arrival and after each lookup, and codeHandled is emitted in either
 * case.
 */
#include "ui/screens/sales/sale_scanner.h"

#include "core/errors.h"
#include "core/transient_messages.h"
#include "providers/auth_provider.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"

namespace kelmora {

SaleScanner::SaleScanner(QObject *parent) : QObject(parent) {}

void SaleScanner::setScreenState(SalesScreenState *state)
{
    if (m_screenState == state)
        return;
    m_screenState = state;
    emit screenStateChanged();
}

bool SaleScanner::isTakingScans() const
{
    return m_screenState && !m_screenState->isClosed() && !m_screenState->isProcessing();
}

void SaleScanner::scan(const QString &code)
{
    if (!isTakingScans()) {
        emit codeHandled(code);
        return;
    }
    m_pending.push_back(code);
    emit pendingCountChanged();
    if (!m_running)
        lookUpPending();
}

QCoro::Task<void> SaleScanner::lookUpPending()
{
    const QPointer<SaleScanner> self(this);
    // Set before the first wait, so a scan arriving meanwhile joins the queue instead of starting
    // a second loop that could overtake this one. It also counts the code in flight: one in flight
    // and two queued make 3.
    m_running = true;
    while (self && !m_pending.empty()) {
        const QString code = m_pending.front();
        m_pending.pop_front();
        ProductProvider *provider = m_screenState ? m_screenState->productProvider() : nullptr;
        std::optional<Product> product;
        std::exception_ptr failure;
        if (provider) {
            try {
                auto lookup = provider->findProductBySku(code);
                product = co_await std::move(lookup);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // The scanner may have been destroyed during the wait; no member may be touched before
        // this check.
        if (!self)
            co_return;
        // The provider is tested but not dereferenced here, as it too may have gone during the
        // wait.
        if (provider && isTakingScans()) {
            if (failure)
                TransientMessages::instance()->showFailure(QStringLiteral("Failed to look up code ") + code
                                                           + QStringLiteral(": ") + errorText(failure));
            else if (!product)
                TransientMessages::instance()->showFailure(QStringLiteral("No product with code ") + code);
            else
                m_screenState->_addProductToCart(*product);
        }
        emit codeHandled(code);
        // A codeHandled receiver may delete the scanner, hence another check.
        if (self)
            emit pendingCountChanged();
    }
    if (self) {
        m_running = false;
        emit pendingCountChanged();
    }
}

} // namespace kelmora
