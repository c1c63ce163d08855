/*
 * Holds at most one PDF document on offer and suspends the caller's layoutPdf until finish() emits
 * finished. In between, the document can be saved, opened in a viewer or printed any number of
 * times, with its bytes built anew for each save or view. Printing with widgets goes through a
 * dialog that answers later by signal, so the document is checked again before anything is drawn.
 * Receipts take a separate path, straight to the printer in the settings.
 */
#include "platform/print_share_desktop.h"

#include "core/app_settings.h"
#include "core/console_log.h"
#include "core/errors.h"
#include "platform/receipt_printer.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QDir>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kelmora {

namespace {

// QPrintDialog is a widget and needs a QApplication; under a plain QGuiApplication the cast gives
// null.
bool hasWidgets()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // pdfBytes() reports failure as empty bytes, so this check keeps a failed build from replacing
    // an existing file with an empty one.
    if (bytes.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and renames it on commit. A failed write makes commit()
    // return false and leaves the old file as it was, which is why the result of write() is not
    // checked.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

DesktopPrintShare::DesktopPrintShare(QObject *parent) : QObject(parent) {}

DesktopPrintShare::~DesktopPrintShare() = default;

DesktopPrintShare *DesktopPrintShare::instance()
{
    static DesktopPrintShare *service = new DesktopPrintShare();
    return service;
}

DesktopPrintShare *DesktopPrintShare::create(QQmlEngine *, QJSEngine *)
{
    auto *service = instance();
    // The object has no parent, so without this the QML engine would take it over and delete it,
    // while instance() still hands out the same pointer.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

QCoro::Task<void> DesktopPrintShare::layoutPdf(PrintDocument document)
{
    // One document at a time: a new one takes the place of one still offered.
    if (m_document)
        finish();
    // Read before the move below, which takes printOnto out of the parameter.
    m_canPrint = document.printOnto && (hasWidgets() || !QPrinterInfo::defaultPrinter().isNull());
    m_document = std::move(document);
    emit documentChanged();
    co_await qCoro(this, &DesktopPrintShare::finished);
}

bool DesktopPrintShare::hasReceiptPrinter() const
{
    return AppSettings::receiptPrinter().has_value();
}

QCoro::Task<void> DesktopPrintShare::printReceipt(ReceiptDocument receipt)
{
    const auto printer = AppSettings::receiptPrinter();
    if (!printer)
        throw AppException(QStringLiteral("No receipt printer is set up."));
    co_await receipt_printer::print(*printer, std::move(receipt));
}

QUrl DesktopPrintShare::suggestedFile() const
{
    // A fresh account may have no documents folder yet: the dialog would
    // open on a folder that is not there.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::homePath();
    return QUrl::fromLocalFile(QDir(dir).filePath(documentName() + QStringLiteral(".pdf")));
}

QPageLayout DesktopPrintShare::defaultFormat()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
}

QByteArray DesktopPrintShare::pdfBytes(const QPageLayout &format) const
{
    // The two empty returns look the same to callers: no document to lay out, or a callback that
    // threw. The exception stops here because QML calls reach this code.
    if (!m_document || !m_document->onLayout)
        return {};
    try {
        return m_document->onLayout(format);
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Unhandled Exception: ") + errorText(e));
        return {};
    }
}

bool DesktopPrintShare::saveTo(const QUrl &file)
{
    // Qt Quick's own save dialog (where the platform has none) names the
    // file by its absolute path, without the file: scheme.
    if (file.scheme().isEmpty() && QDir::isAbsolutePath(file.path()))
        return writeFile(file.path(), pdfBytes());
    if (!file.isLocalFile())
        return false;
    return writeFile(file.toLocalFile(), pdfBytes());
}

bool DesktopPrintShare::openInViewer()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return false;
    const QString path = QDir(dir).filePath(documentName() + QStringLiteral(".pdf"));
    return writeFile(path, pdfBytes()) && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DesktopPrintShare::print()
{
    if (!m_document || !m_canPrint) {
        // Even a print that cannot start is answered, so a listener waiting for printFinished is
        // not left hanging.
        emit printFinished(false);
        return;
    }
    // A repeated call gets no answer of its own; the one printFinished of the open dialog serves
    // both.
    if (m_printDialog) {
        m_printDialog->raise();
        m_printDialog->activateWindow();
        return;
    }
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printer->setDocName(m_document->name);
    if (!hasWidgets()) {
        emit printFinished(printTo(*m_printer));
        return;
    }
    // The dialog works on m_printer itself, so the choices made in it are already there when
    // printTo() runs. It has no parent and is deleted in printDialogAnswered().
    auto *dialog = new QPrintDialog(m_printer.get());
    dialog->setWindowModality(Qt::ApplicationModal);
    connect(dialog, &QDialog::finished, this,
            [this, dialog](int result) { printDialogAnswered(dialog, result); });
    m_printDialog = dialog;
    dialog->show();
    emit choosingPrinterChanged();
}

bool DesktopPrintShare::choosingPrinter() const
{
    return !m_printDialog.isNull();
}

QDialog *DesktopPrintShare::printDialog() const
{
    return m_printDialog.data();
}

void DesktopPrintShare::printDialogAnswered(QPrintDialog *dialog, int result)
{
    // The dialog is in its own signal: it goes once control is back in the
    // event loop.
    dialog->disconnect(this);
    dialog->deleteLater();
    // Cleared before the signals go out, so that listeners read choosingPrinter as false and a new
    // print() opens a fresh dialog.
    m_printDialog = nullptr;
    emit choosingPrinterChanged();
    // printTo prints nothing when the document was finished meanwhile.
    emit printFinished(result == QDialog::Accepted && printTo(*m_printer));
}

bool DesktopPrintShare::printTo(QPrinter &printer)
{
    // The dialog may have been left open across a change of document.
    if (!m_document || !m_document->printOnto)
        return false;
    try {
        m_document->printOnto(printer);
        // The painting callback returns nothing, so a failure it does not throw shows only in the
        // printer's state.
        return printer.printerState() != QPrinter::Error;
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Unhandled Exception: ") + errorText(e));
        return false;
    }
}

void DesktopPrintShare::finish()
{
    // A second call emits nothing, so finished goes out once per document.
    if (!m_document)
        return;
    // The document goes before the dialog is rejected. Rejecting runs printDialogAnswered() at
    // once, so printFinished(false) is emitted ahead of documentChanged and finished.
    m_document.reset();
    m_canPrint = false;
    // The dialog was for this document.
    if (m_printDialog)
        m_printDialog->reject();
    emit documentChanged();
    emit finished();
}

} // namespace kelmora
