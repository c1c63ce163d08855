#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>

// One result line as scripts/bench reads it:
//   KELMORA-BENCH <tab> figure <tab> unit <tab> samples, space-separated
inline void printBenchResult(const char *figure, const char *unit, const QList<double> &samples,
                             int decimals = 2)
{
    QString line;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (i)
            line += QLatin1Char(' ');
        line += QString::number(samples[i], 'f', decimals);
    }
    std::printf("KELMORA-BENCH\t%s\t%s\t%s\n", figure, unit, qPrintable(line));
    std::fflush(stdout);
}

// VmRSS of this process in MB, or -1.
inline double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}
