#pragma once

#include "core/receipt_printer_setting.h"
#include "platform/print_share_service.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace kelmora::receipt_printer {

// How long a printer may take before it counts as off or busy.
inline constexpr int kConnectTimeoutMs = 3000;
inline constexpr int kWriteTimeoutMs = 10000;
inline constexpr int kQueueTimeoutMs = 30000;

// Sends the bytes of one job to the printer and returns once it has taken
// the last one (for a CUPS queue: once lp has queued it). Blocks: call it on
// a worker thread. Returns an empty text on success, otherwise what went
// wrong, for the shop's staff ("the receipt printer at 10.0.0.7:9100
// refused the connection; is it switched on?").
//   tcp:  one connection, closed after the job;
//   file: the device file opened for writing, never created;
//   cups: `lp -d QUEUE -o raw` with the bytes on its standard input (the
//         program and its arguments are passed as they are, no shell).
QString send(const ReceiptPrinterSetting &printer, const QByteArray &job);

// Renders the receipt at the printer's dot width, makes the ESC/POS job
// (escpos::receiptJob) and sends it, all on the receipt printer's own
// thread: jobs go out one at a time, in the order they were given. Throws
// AppException with send()'s text when it was not printed.
QCoro::Task<void> print(ReceiptPrinterSetting printer, ReceiptDocument receipt);

// Waits up to `timeoutMs` for the receipts still being drawn or sent and
// for the printer's thread to end; true when it has. The app does this when
// it quits, so that a receipt is not cut off halfway and the thread's fonts
// are released while the toolkit is still there.
bool waitForIdle(int timeoutMs);

} // namespace kelmora::receipt_printer
