/*
 * Sends diagnostic lines to one process-wide sink, standard output until setSink swaps it, and
 * shortens long bodies for logging.
 */
#include "core/console_log.h"

#include <cstdio>

namespace kelmora::console {

namespace {

void writeStdout(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Sink &currentSink()
{
    static Sink sink = writeStdout;
    return sink;
}

} // namespace

void print(const QString &line)
{
    currentSink()(line);
}

QString bounded(const QString &body)
{
    if (body.size() <= kBodyLimit)
        return body;
    qsizetype keep = kBodyLimit;
    // If index 2047 holds the first half of a surrogate pair, 2047 units are kept.
    if (body.at(keep - 1).isHighSurrogate())
        --keep; // never half a character
    return body.left(keep) + QStringLiteral("\u2026 (%1 bytes)").arg(body.toUtf8().size());
}

Sink setSink(Sink sink)
{
    Sink previous = std::move(currentSink());
    // An empty function restores standard output, so print finds a callable sink.
    currentSink() = sink ? std::move(sink) : Sink(writeStdout);
    return previous;
}

} // namespace kelmora::console
