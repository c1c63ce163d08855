/*
 * Trims, lower-cases and checks UTF-8 text, and builds LIKE patterns. The functions do not depend
 * on each other; the one thing kept between calls is a locale made at the first fold. fold copies
 * a byte it cannot decode and goes on, while isCleanText stops at the first bad one.
 */
#include "util/text.h"

#include <cwctype>
#include <locale.h>

namespace kelmora::server::text {
namespace {

locale_t utf8Locale()
{
    // Made once, on the first call, and kept for the life of the process. It is null when the
    // system has no C.UTF-8.
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l;
    }();
    return locale;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

std::string trim(std::string_view value)
{
    std::size_t begin = 0;
    std::size_t end = value.size();
    while (begin < end && isSpace(value[begin]))
        ++begin;
    while (end > begin && isSpace(value[end - 1]))
        --end;
    return std::string(value.substr(begin, end - begin));
}

std::string fold(std::string_view value)
{
    const locale_t locale = utf8Locale();
    std::string out;
    out.reserve(value.size());
    std::size_t pos = 0;
    while (pos < value.size()) {
        const auto lead = static_cast<unsigned char>(value[pos]);
        if (lead < 0x80) {
            out += (lead >= 'A' && lead <= 'Z') ? static_cast<char>(lead - 'A' + 'a') : static_cast<char>(lead);
            ++pos;
            continue;
        }
        // Decode one multi-byte sequence; an invalid one is copied unchanged.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        // The length marks of the lead byte are masked off, then each further byte adds six bits:
        // C3 89 (É) gives 3, then 3 * 64 + 9 = 0xC9, which folds to 0xE9 and is written as C3 A9.
        char32_t code = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        bool valid = length != 0 && pos + length <= value.size();
        for (std::size_t i = 1; valid && i < length; ++i) {
            const auto next = static_cast<unsigned char>(value[pos + i]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Only one byte is passed over, so a letter right after a broken sequence is still folded:
        // E2 41 gives E2, then a.
        if (!valid) {
            out += value[pos];
            ++pos;
            continue;
        }
        // Without the locale only ASCII letters are lower-cased.
        if (locale != static_cast<locale_t>(nullptr))
            code = static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale));
        // The size follows the folded code, not the input: U+212A takes three bytes, its lower
        // case k only one.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        pos += length;
    }
    return out;
}

bool isCleanText(std::string_view value)
{
    std::size_t pos = 0;
    const std::size_t size = value.size();
    while (pos < size) {
        const auto lead = static_cast<unsigned char>(value[pos]);
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        // C0 and C1 could only start overlong forms, and 80 to BF only continue a sequence: the
        // last branch refuses them, and F5 and up.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing past U+10FFFF
        } else {
            return false;
        }
        // Checked before the second byte is read, as the text may end inside a sequence.
        if (pos + length > size)
            return false;
        const auto second = static_cast<unsigned char>(value[pos + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t i = 2; i < length; ++i) {
            if ((static_cast<unsigned char>(value[pos + i]) & 0xC0) != 0x80)
                return false;
        }
        pos += length;
    }
    return true;
}

std::string containsPattern(std::string_view needle)
{
    std::string pattern = "%";
    for (char c : needle) {
        // The escape character is itself escaped. The needle 50% gives %50\%%, and an empty one
        // gives %%, which matches any text.
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

} // namespace kelmora::server::text
