#pragma once

#include <QString>

#include <functional>

namespace kelmora::console {

// Writes one plain diagnostic line (no levels, no log file). Never pass a
// token or a password through it.
void print(const QString &line);

// Where lines go; by default standard output. Tests install their own sink.
using Sink = std::function<void(const QString &)>;
// Returns the previous sink.
Sink setSink(Sink sink);

} // namespace kelmora::console
