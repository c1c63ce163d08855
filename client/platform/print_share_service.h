#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPageLayout>
#include <QString>

#include <functional>
#include <memory>

class QPagedPaintDevice;

namespace kelmora {

// A document handed to the platform's print/share facility.
struct PrintDocument
{
    // The document's PDF bytes for the page format the service asks for.
    using LayoutCallback = std::function<QByteArray(const QPageLayout &format)>;
    // Draws the same document straight onto a printer: sets its page up,
    // then paints it. Optional; without it the document is not offered for
    // printing on a platform that cannot print PDF bytes itself.
    using PrintCallback = std::function<void(QPagedPaintDevice &printer)>;

    LayoutCallback onLayout;
    PrintCallback printOnto;
    QString name = QStringLiteral("Document");
};

// A receipt for the shop's receipt printer.
struct ReceiptDocument
{
    // Draws the receipt `widthDots` wide (the printer's dot width), dark on
    // white, as tall as it needs. Runs on a worker thread: it must use only
    // what it holds.
    using Render = std::function<QImage(int widthDots)>;

    Render render;
    // Pulses the cash drawer before the receipt prints.
    bool openDrawer = false;
};

// The platform's print/share service: lays out a PDF document and lets the
// user print it, save it or open it elsewhere; and prints receipts on the
// shop's receipt printer, when there is one.
class PrintShareService
{
public:
    virtual ~PrintShareService();

    // Lays out and prints `document`. Completes when the user is done with
    // it (whatever they chose, dismissing included).
    virtual QCoro::Task<void> layoutPdf(PrintDocument document) = 0;

    // A receipt printer is set up. None by default.
    virtual bool hasReceiptPrinter() const;
    // Renders and sends the receipt off the UI thread; completes once the
    // printer has taken the last byte. Throws AppException with a message
    // for the shop's staff when it could not be printed.
    virtual QCoro::Task<void> printReceipt(ReceiptDocument receipt);

    // The app's service: the desktop one unless another has been installed.
    static std::shared_ptr<PrintShareService> instance();
    // Installs another service (nullptr brings the default back).
    static void setInstance(std::shared_ptr<PrintShareService> service);
};

} // namespace kelmora
