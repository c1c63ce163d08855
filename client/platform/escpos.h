#pragma once

#include <QByteArray>
#include <QImage>

namespace kelmora::escpos {

// The ESC/POS commands the app sends to a receipt printer, all in this one
// place: a job is init, [drawer pulse], the receipt as a raster image, cut.

// Rows in one raster command: the command allows more, but small printers
// have small buffers; 255 keeps the height's high byte at 0.
inline constexpr int kRasterBandRows = 255;

// ESC @: resets the printer's modes.
QByteArray initialize();
// ESC p 0 25 250: a 50 ms pulse on the drawer kick-out connector's pin 2,
// then 500 ms off.
QByteArray pulseDrawer();
// GS v 0 (normal density), in bands of kRasterBandRows rows: one bit a dot,
// the leftmost dot in a byte's high bit, 1 printing black. A pixel prints
// black when its grey level is below 128; rows are padded with white to
// whole bytes.
QByteArray rasterImage(const QImage &image);
// GS V 66 0: feeds the paper to the cutter and cuts it (a partial cut where
// the printer has only that).
QByteArray feedAndCut();

// A whole receipt: initialize, the drawer pulse when `openDrawer`, the
// image, the cut.
QByteArray receiptJob(const QImage &image, bool openDrawer);

} // namespace kelmora::escpos
