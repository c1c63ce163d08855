#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmora::server {

// Moments are held as microseconds since the Unix epoch (UTC).
using EpochMicros = std::int64_t;

EpochMicros nowMicros();

// An ISO 8601 date-time as received: the moment it names (a text without a
// zone designator is read in the server's time zone) and its canonical text.
struct IsoDateTime {
    EpochMicros epochMicros = 0;
    bool hasZone = false;
    // "YYYY-MM-DDTHH:MM:SS.mmm" (+ "uuu" when the microseconds are not zero),
    // with "Z" for a value that carried a zone (converted to UTC).
    std::string canonical;
};

// Accepts YYYY-MM-DD with an optional time (T or space) HH:MM[:SS[.fraction]]
// and an optional zone (Z, +HH:MM, +HHMM, +HH). Returns nothing for anything else.
std::optional<IsoDateTime> parseIsoDateTime(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" (microseconds appended when not zero).
std::string formatUtc(EpochMicros moment);

// The same form in the server's time zone, without a zone designator.
std::string formatLocal(EpochMicros moment);

// A calendar day in the server's time zone: [start, end).
struct LocalDay {
    EpochMicros start = 0;
    EpochMicros end = 0;
    std::string text; // YYYY-MM-DD
};
LocalDay localDayOf(EpochMicros moment);
// "today" or a YYYY-MM-DD text; nothing when the text is neither.
std::optional<LocalDay> parseLocalDay(std::string_view text);

} // namespace kelmora::server
