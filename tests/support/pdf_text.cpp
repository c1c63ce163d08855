/*
 * Runs pdftotext as a child process and returns its output to QML tests, with a temporary folder
 * for the PDFs they write.
 */
#include "pdf_text.h"

#include <QProcess>
#include <QQmlEngine>
#include <QStandardPaths>

namespace kelmora::test {
namespace {

const QString program = QStringLiteral("pdftotext");

} // namespace

PdfText::PdfText(QObject *parent) : QObject(parent) {}

bool PdfText::available() const { return !QStandardPaths::findExecutable(program).isEmpty(); }

QUrl PdfText::temporaryFile(const QString &name) const
{
    // An empty URL tells the caller that the temporary folder could not be created.
    return m_dir.isValid() ? QUrl::fromLocalFile(m_dir.filePath(name)) : QUrl();
}

QString PdfText::layoutText(const QUrl &file) const
{
    QProcess process;
    // The final dash makes pdftotext write to standard output instead of a file.
    process.start(program, {QStringLiteral("-layout"), file.toLocalFile(), QStringLiteral("-")});
    // Covers a program that cannot start, a run over 30 seconds, a crash and an error exit.
    // Killing and waiting ends a process that still runs before its QProcess is destroyed.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void registerPdfTextType()
{
    qmlRegisterSingletonType<PdfText>("Kelmora.Test", 1, 0, "PdfText",
                                      [](QQmlEngine *, QJSEngine *) -> QObject * { return new PdfText(); });
}

} // namespace kelmora::test
