#pragma once

#include <QString>

#include <functional>

namespace kelmora::console {

// Writes one plain diagnostic line (no levels, no log file). Never pass a
// token or a password through it.
void print(const QString &line);

// A body for a log line, cut to a bounded length: texts longer than
// kBodyLimit characters keep their first kBodyLimit and end in
// "… (N bytes)", N being the whole text's size in UTF-8.
inline constexpr qsizetype kBodyLimit = 2048;
QString bounded(const QString &body);

// Where lines go; by default standard output. Tests install their own sink.
using Sink = std::function<void(const QString &)>;
// Returns the previous sink.
Sink setSink(Sink sink);

} // namespace kelmora::console
