#include "OutputCollector.h"

#include "SetupText.h"

Shell::OutputCollector::OutputCollector(LineCallback onLine)
    : m_onLine(std::move(onLine))
{}

void Shell::OutputCollector::append(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    {
        std::lock_guard guard(m_lock);
        m_data.append(chunk);
    }
    if (!m_onLine)
        return;
    // Only the newest line matters to whoever shows progress; earlier lines of
    // the same chunk are already out of date.
    const QStringList lines = SetupText::nonBlankLines(QString::fromUtf8(chunk));
    if (!lines.isEmpty())
        m_onLine(lines.last());
}

QString Shell::OutputCollector::text() const
{
    std::lock_guard guard(m_lock);
    return QString::fromUtf8(m_data);
}
