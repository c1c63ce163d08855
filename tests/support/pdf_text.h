#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace kelmora::test {

// PDF files as text for QML tests, through poppler's pdftotext.
//
// In QML (module Kelmora.Test, singleton PdfText):
//   if (!PdfText.available) skip("no pdftotext")
//   const file = PdfText.temporaryFile("invoice.pdf")
//   ... write the document to `file` ...
//   const text = PdfText.layoutText(file)
class PdfText : public QObject
{
    Q_OBJECT
    // pdftotext is on the PATH.
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit PdfText(QObject *parent = nullptr);

    bool available() const;

    // A file URL in a folder of this object's own, removed with it; the file
    // does not exist yet.
    Q_INVOKABLE QUrl temporaryFile(const QString &name) const;
    // The text of the PDF at `file` as `pdftotext -layout` reads it; empty
    // when the file cannot be read as a PDF.
    Q_INVOKABLE QString layoutText(const QUrl &file) const;

private:
    QTemporaryDir m_dir;
};

// Registers PdfText in Kelmora.Test.
void registerPdfTextType();

} // namespace kelmora::test
