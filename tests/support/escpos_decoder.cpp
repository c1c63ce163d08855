/*
 * Decodes an ESC/POS byte stream into a list of commands, so that tests can check what a printer
 * would receive. decodeEscPos() walks the bytes once and stops at the first error, keeping the
 * commands decoded up to there. sequence() and image() then read that list: one gives the order of
 * the commands as words, the other joins the raster bands into one picture.
 */
#include "escpos_decoder.h"

#include <algorithm>
#include <cstring>

namespace kelmora::test {

namespace {

EscPosCommand command(EscPosCommand::Kind kind)
{
    EscPosCommand out;
    out.kind = kind;
    return out;
}

} // namespace

QStringList EscPosJob::sequence() const
{
    QStringList out;
    for (const auto &command : commands) {
        QString name;
        switch (command.kind) {
        case EscPosCommand::Kind::Initialize:
            name = QStringLiteral("init");
            break;
        case EscPosCommand::Kind::DrawerPulse:
            name = QStringLiteral("pulse");
            break;
        case EscPosCommand::Kind::Raster:
            name = QStringLiteral("raster");
            break;
        case EscPosCommand::Kind::Cut:
            name = QStringLiteral("cut");
            break;
        }
        // Neighbouring bands count as one raster, so the result doesn't depend on how a picture
        // was split: init, raster, raster, cut becomes init, raster, cut.
        if (name == QLatin1String("raster") && !out.isEmpty() && out.last() == name)
            continue;
        out << name;
    }
    return out;
}

// Bands are stacked in order and aligned left on white. Bands of 384 x 24 and 200 x 10 give a 384
// x 34 image; without a raster command the image is null.
QImage EscPosJob::image() const
{
    int width = 0;
    int height = 0;
    for (const auto &command : commands) {
        if (command.kind != EscPosCommand::Kind::Raster)
            continue;
        width = std::max(width, command.band.width());
        height += command.band.height();
    }
    QImage out(width, height, QImage::Format_Grayscale8);
    out.fill(255);
    int y = 0;
    for (const auto &command : commands) {
        if (command.kind != EscPosCommand::Kind::Raster)
            continue;
        // Grayscale8 has one byte per pixel, so the width is also the byte count. Scan lines may
        // be padded, which is why rows are copied one by one.
        for (int row = 0; row < command.band.height(); ++row)
            memcpy(out.scanLine(y + row), command.band.constScanLine(row), size_t(command.band.width()));
        y += command.band.height();
    }
    return out;
}

EscPosJob decodeEscPos(const QByteArray &bytes)
{
    EscPosJob job;
    // The cast through uchar keeps bytes from 0x80 up positive where char is signed.
    const auto at = [&](qsizetype i) { return int(uchar(bytes.at(i))); };
    qsizetype i = 0;
    // Checks that count bytes remain from i on, and records the error itself when they don't.
    const auto need = [&](qsizetype count) {
        if (i + count <= bytes.size())
            return true;
        job.error = QStringLiteral("command cut short at byte %1").arg(i);
        return false;
    };
    while (i < bytes.size() && job.ok()) {
        const int first = at(i);
        if (first == 0x1B && need(2) && at(i + 1) == '@') {
            job.commands.append(command(EscPosCommand::Kind::Initialize));
            i += 2;
        } else if (first == 0x1B && need(2) && at(i + 1) == 'p') {
            if (!need(5))
                break;
            EscPosCommand pulse = command(EscPosCommand::Kind::DrawerPulse);
            // The lowest bit gives the same pin for the number and the digit form: 1 and '1'
            // (0x31) both give 1.
            pulse.pin = at(i + 2) & 1;
            // The pulse times are sent in units of 2 ms, so a byte of 25 means 50 ms.
            pulse.onMs = at(i + 3) * 2;
            pulse.offMs = at(i + 4) * 2;
            job.commands.append(pulse);
            i += 5;
        } else if (first == 0x1D && need(2) && at(i + 1) == 'v') {
            if (!need(8))
                break;
            if (at(i + 2) != '0') {
                job.error = QStringLiteral("GS v %1 is not a raster command").arg(at(i + 2));
                break;
            }
            // Both sizes come low byte first: 72 and 0 make 72 bytes per row, which is 576 dots.
            const int bytesPerRow = at(i + 4) | (at(i + 5) << 8);
            const int rows = at(i + 6) | (at(i + 7) << 8);
            i += 8;
            // Widened before multiplying, since two 16-bit sizes can overflow an int. i is already
            // past the header, so an error names the start of the pixel data.
            if (!need(qsizetype(bytesPerRow) * rows))
                break;
            QImage band(bytesPerRow * 8, rows, QImage::Format_Grayscale8);
            for (int y = 0; y < rows; ++y) {
                uchar *line = band.scanLine(y);
                for (int x = 0; x < bytesPerRow * 8; ++x) {
                    const int byte = at(i + qsizetype(y) * bytesPerRow + x / 8);
                    // The highest bit is the leftmost dot and a set bit prints black: 0xA0
                    // blackens dots 0 and 2 of its eight.
                    line[x] = (byte & (0x80 >> (x % 8))) ? 0 : 255;
                }
            }
            EscPosCommand raster = command(EscPosCommand::Kind::Raster);
            raster.band = band;
            job.commands.append(raster);
            i += qsizetype(bytesPerRow) * rows;
        } else if (first == 0x1D && need(2) && at(i + 1) == 'V') {
            if (!need(3))
                break;
            EscPosCommand cut = command(EscPosCommand::Kind::Cut);
            cut.cutFunction = at(i + 2);
            // Functions 65 and 66 carry a feed byte and take 4 bytes in all; the others take 3.
            const bool withFeed = cut.cutFunction == 65 || cut.cutFunction == 66;
            if (withFeed && !need(4))
                break;
            cut.feed = withFeed ? at(i + 3) : 0;
            job.commands.append(cut);
            i += withFeed ? 4 : 3;
        } else if (job.ok()) {
            job.error = QStringLiteral("unknown byte 0x%1 at %2").arg(first, 2, 16, QLatin1Char('0')).arg(i);
        }
    }
    return job;
}

} // namespace kelmora::test
