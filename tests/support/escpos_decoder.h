#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace kelmora::test {

// One ESC/POS command as a receipt printer would read it.
struct EscPosCommand
{
    enum class Kind { Initialize, DrawerPulse, Raster, Cut };
    Kind kind = Kind::Initialize;
    // DrawerPulse: connector pin (0: pin 2, 1: pin 5) and on/off times in ms.
    int pin = 0;
    int onMs = 0;
    int offMs = 0;
    // Raster: the band, black dots black (0) on white (255).
    QImage band;
    // Cut: GS V's function byte and its feed amount.
    int cutFunction = 0;
    int feed = 0;
};

// What a receipt printer made of a byte stream: the commands in order, or
// where it stopped understanding it.
struct EscPosJob
{
    QList<EscPosCommand> commands;
    QString error;

    bool ok() const { return error.isEmpty(); }
    // "init", "pulse", "raster", "cut" in order; neighbouring raster bands
    // count as one "raster".
    QStringList sequence() const;
    // The raster bands stacked top to bottom (Format_Grayscale8, 0 or 255).
    QImage image() const;
};

// Decodes the commands the app sends: ESC @, ESC p, GS v 0, GS V. Anything
// else is an error.
EscPosJob decodeEscPos(const QByteArray &bytes);

} // namespace kelmora::test
