#pragma once

#include "core/json.h"

#include <QFuture>
#include <QString>

namespace kelmora::json {

// Answers at least this long (in characters) are decoded off the UI thread.
inline constexpr qsizetype kBackgroundParseSize = 16 * 1024;

// json::parse of `text` on a thread of the global pool; the future carries
// the value or parse's FormatError.
QFuture<Json> parseInBackground(QString text);

} // namespace kelmora::json
