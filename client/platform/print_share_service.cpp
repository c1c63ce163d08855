/*
 * Holds the app's one print service: an installed one if set, otherwise the desktop service,
 * wrapped in a shared_ptr with no owner so that dropping the last copy does not delete it.
 */
#include "platform/print_share_service.h"

#include "core/errors.h"
#include "platform/print_share_desktop.h"

namespace kelmora {

namespace {

std::shared_ptr<PrintShareService> &installed()
{
    static std::shared_ptr<PrintShareService> service;
    return service;
}

} // namespace

PrintShareService::~PrintShareService() = default;

bool PrintShareService::hasReceiptPrinter() const
{
    return false;
}

QCoro::Task<void> PrintShareService::printReceipt(ReceiptDocument)
{
    // The co_return below makes this a coroutine, so the exception reaches the caller on awaiting
    // the task.
    throw AppException(QStringLiteral("No receipt printer is set up."));
    co_return;
}

std::shared_ptr<PrintShareService> PrintShareService::instance()
{
    if (auto service = installed())
        return service;
    // The desktop service lives for the whole run; QML reaches it too.
    return std::shared_ptr<PrintShareService>(std::shared_ptr<void>(), DesktopPrintShare::instance());
}

void PrintShareService::setInstance(std::shared_ptr<PrintShareService> service)
{
    installed() = std::move(service);
}

} // namespace kelmora
