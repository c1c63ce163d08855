#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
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

// The platform's print/share service: lays out a PDF document and lets the
// user print it, save it or open it elsewhere.
class PrintShareService
{
public:
    virtual ~PrintShareService();

    // Lays out and prints `document`. Completes when the user is done with
    // it (whatever they chose, dismissing included).
    virtual QCoro::Task<void> layoutPdf(PrintDocument document) = 0;

    // The app's service: the desktop one unless another has been installed.
    static std::shared_ptr<PrintShareService> instance();
    // Installs another service (nullptr brings the default back).
    static void setInstance(std::shared_ptr<PrintShareService> service);
};

} // namespace kelmora
