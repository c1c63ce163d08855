#pragma once

#include "platform/print_share_service.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QPrinter;

namespace kelmora {

// The print/share service of a desktop till. Receipts go to the ESC/POS
// receipt printer named in the app's settings. A document handed to it waits
// in `active` until the user is done with it; the PrintShareSheet component
// offers it: print it (the system's print dialog, or the default printer
// when the app has no widgets), save the PDF to a file the user picks, or
// open it in the system's PDF viewer. Failures are not shown: the actions
// report false and the document stays offered.
class DesktopPrintShare : public QObject, public PrintShareService
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PrintShare)
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY documentChanged)
    Q_PROPERTY(QString documentName READ documentName NOTIFY documentChanged)
    Q_PROPERTY(bool canPrint READ canPrint NOTIFY documentChanged)
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY documentChanged)

public:
    static DesktopPrintShare *instance();
    static DesktopPrintShare *create(QQmlEngine *, QJSEngine *);

    QCoro::Task<void> layoutPdf(PrintDocument document) override;
    // The receipt printer of the app's settings (ESC/POS, receipt_printer.h).
    bool hasReceiptPrinter() const override;
    QCoro::Task<void> printReceipt(ReceiptDocument receipt) override;

    bool active() const { return m_document.has_value(); }
    QString documentName() const { return m_document ? m_document->name : QString(); }
    bool canPrint() const { return m_canPrint; }
    // <Documents>/<name>.pdf
    QUrl suggestedFile() const;

    // The PDF of the offered document for `format` (A4 by default); empty
    // when there is none or building it failed.
    QByteArray pdfBytes(const QPageLayout &format = defaultFormat()) const;
    static QPageLayout defaultFormat();

    Q_INVOKABLE bool saveTo(const QUrl &file);
    Q_INVOKABLE bool openInViewer();
    // Asks for a printer (the system's print dialog, or the default printer
    // without widgets) and prints there.
    Q_INVOKABLE bool print();
    // Prints the offered document on `printer` as it is set up.
    bool printTo(QPrinter &printer);
    // The user is done: the sheet closes and layoutPdf completes.
    Q_INVOKABLE void finish();

signals:
    void documentChanged();
    void finished();

private:
    explicit DesktopPrintShare(QObject *parent = nullptr);

    std::optional<PrintDocument> m_document;
    bool m_canPrint = false;
};

} // namespace kelmora
