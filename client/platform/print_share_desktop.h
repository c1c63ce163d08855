#pragma once

#include "platform/print_share_service.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QDialog;
class QPrintDialog;
class QPrinter;

namespace kelmora {

// The print/share service of a desktop till. Receipts go to the ESC/POS
// receipt printer named in the app's settings. A document handed to it waits
// in `active` until the user is done with it; the PrintShareSheet component
// offers it: print it (the system's print dialog, or the default printer
// when the app has no widgets), save the PDF to a file the user picks, or
// open it in the system's PDF viewer. Failures are not shown: the actions
// report false and the document stays offered.
//
// The print dialog is opened and left to run on the app's own event loop
// (no nested loop): whatever happens meanwhile (a 401 and the logout it
// starts, the page closing) runs as usual, and the dialog's answer comes
// later through printFinished.
class DesktopPrintShare : public QObject, public PrintShareService
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PrintShare)
    QML_SINGLETON
    Q_PROPERTY(bool active READ active NOTIFY documentChanged)
    Q_PROPERTY(QString documentName READ documentName NOTIFY documentChanged)
    Q_PROPERTY(bool canPrint READ canPrint NOTIFY documentChanged)
    Q_PROPERTY(QUrl suggestedFile READ suggestedFile NOTIFY documentChanged)
    // The print dialog is open.
    Q_PROPERTY(bool choosingPrinter READ choosingPrinter NOTIFY choosingPrinterChanged)

public:
    static DesktopPrintShare *instance();
    static DesktopPrintShare *create(QQmlEngine *, QJSEngine *);
    ~DesktopPrintShare() override;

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
    // Asks for a printer and prints there: opens the system's print dialog
    // and returns at once (printFinished follows once it is answered), or,
    // without widgets, prints on the default printer straight away. A
    // second call while the dialog is open brings it to the front.
    Q_INVOKABLE void print();
    bool choosingPrinter() const;
    // The open print dialog, else null.
    QDialog *printDialog() const;
    // Prints the offered document on `printer` as it is set up.
    bool printTo(QPrinter &printer);
    // The user is done: the sheet closes and layoutPdf completes. An open
    // print dialog is dismissed.
    Q_INVOKABLE void finish();

signals:
    void documentChanged();
    void finished();
    // A print() has ended: printed, or not (dismissed, failed, or the
    // document was finished while the dialog was open).
    void printFinished(bool printed);
    void choosingPrinterChanged();

private:
    explicit DesktopPrintShare(QObject *parent = nullptr);
    void printDialogAnswered(QPrintDialog *dialog, int result);

    std::optional<PrintDocument> m_document;
    bool m_canPrint = false;
    // Kept from one print to the next, with the user's last choices; it
    // outlives every dialog made on it.
    std::unique_ptr<QPrinter> m_printer;
    QPointer<QPrintDialog> m_printDialog;
};

} // namespace kelmora
