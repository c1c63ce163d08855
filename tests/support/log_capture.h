/*
 * Puts a sink of its own in front of the current console sink for one scope, stores the lines in a
 * list that tests can search, and passes them on to the earlier sink.
 */
#pragma once

#include "core/console_log.h"

#include <QStringList>

namespace kelmora::test {

// Captures the console lines written while it lives (and still echoes them).
class LogCapture
{
public:
    LogCapture()
    {
        m_previous = console::setSink([this](const QString &line) {
            m_lines << line;
            if (m_previous)
                m_previous(line);
        });
    }
    // Puts back the sink found at construction, so nested captures must end in reverse order.
    ~LogCapture() { console::setSink(std::move(m_previous)); }
    // The installed sink points to this object, so a copy would not receive lines.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    bool contains(const QString &fragment) const
    {
        for (const auto &line : m_lines)
            if (line.contains(fragment))
                return true;
        return false;
    }
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const auto &line : m_lines)
            if (line.startsWith(prefix))
                out << line;
        return out;
    }

private:
    console::Sink m_previous;
    QStringList m_lines;
};

} // namespace kelmora::test
