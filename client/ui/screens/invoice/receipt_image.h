#pragma once

#include "ui/screens/invoice/invoice_pdf.h"

#include <QImage>
#include <QStringList>

namespace kelmora::receipt_image {

// The fonts a receipt is set in, in the order they are tried for each
// character: DejaVu Sans (Latin, Greek, Cyrillic, Hebrew, Arabic), Noto
// Sans Devanagari, WenQuanYi Micro Hei (Chinese). Named exactly, so that a
// receipt looks the same on every till that has them (scripts/install-deps).
QStringList fontFamilies();

// The receipt of a sale: `heading` (the shop), "Invoice #" and the id, the
// date, one entry per line (quantity x name, then the unit price and the
// line total), subtotal, discount, total paid, amount tendered, change due
// and the closing thanks. Laid out by Qt's text layout `widthDots` wide
// (384 for 58 mm paper, 576 for 80 mm), black text on white, without
// antialiasing (a thermal printer prints dots, no greys). Safe to call on a
// worker thread.
QImage render(const InvoicePdfContent &content, const QString &heading, int widthDots);

} // namespace kelmora::receipt_image
