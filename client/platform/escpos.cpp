/*
 * Builds receipt printer jobs as plain byte arrays; sending them is left to the caller. receiptJob
 * joins the pieces in the order the printer must act on them, with the reset first, and the image
 * is split into bands, each a raster command with its own size.
 */
#include "platform/escpos.h"

#include <algorithm>
#include <initializer_list>

namespace kelmora::escpos {

namespace {

constexpr int ESC = 0x1B;
constexpr int GS = 0x1D;

// Keeps the low 8 bits of each value, so a size and the size >> 8 give its low and high byte: 300
// becomes 44, 1.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    out.reserve(qsizetype(values.size()));
    for (const int value : values)
        out.append(char(value & 0xFF));
    return out;
}

} // namespace

QByteArray initialize()
{
    return bytes({ESC, '@'});
}

QByteArray pulseDrawer()
{
    return bytes({ESC, 'p', 0, 25, 250});
}

QByteArray rasterImage(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    const int bytesPerRow = (width + 7) / 8;
    QByteArray out;
    // An empty image gives no raster command at all.
    if (width <= 0 || height <= 0)
        return out;
    // Rounds up: 600 rows make 3 bands of 255, 255 and 90 rows, each with an 8-byte header.
    const int bands = (height + kRasterBandRows - 1) / kRasterBandRows;
    out.reserve(bands * 8 + bytesPerRow * height);
    for (int top = 0; top < height; top += kRasterBandRows) {
        const int rows = std::min(kRasterBandRows, height - top);
        out.append(bytes({GS, 'v', '0', 0, bytesPerRow, bytesPerRow >> 8, rows, rows >> 8}));
        const qsizetype start = out.size();
        out.append(QByteArray(qsizetype(bytesPerRow) * rows, '\0'));
        char *dots = out.data() + start;
        for (int y = 0; y < rows; ++y) {
            const uchar *line = grey.constScanLine(top + y);
            char *row = dots + qsizetype(y) * bytesPerRow;
            for (int x = 0; x < width; ++x) {
                // x = 10 sets bit 0x20 of byte 1. The band starts as zeros, so white pixels and
                // the padding need no write.
                if (line[x] < 128)
                    row[x >> 3] = char(row[x >> 3] | (0x80 >> (x & 7)));
            }
        }
    }
    return out;
}

QByteArray feedAndCut()
{
    return bytes({GS, 'V', 66, 0});
}

QByteArray receiptJob(const QImage &image, bool openDrawer)
{
    QByteArray job = initialize();
    if (openDrawer)
        job += pulseDrawer();
    job += rasterImage(image);
    job += feedAndCut();
    return job;
}

} // namespace kelmora::escpos
