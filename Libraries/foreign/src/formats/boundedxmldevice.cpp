#include "boundedxmldevice.h"

#include <algorithm>
#include <cstring>

namespace foreign
{

namespace
{

constexpr qint64 kChunk = 64 * 1024;

bool endsWith(const QByteArray& tail, char byte, const char* end)
{
    const int length = static_cast<int>(std::strlen(end));
    if (byte != end[length - 1] || tail.size() < length - 1)
        return false;
    return std::memcmp(tail.constData() + tail.size() - (length - 1), end, static_cast<std::size_t>(length - 1)) == 0;
}

} // namespace

BoundedXmlDevice::BoundedXmlDevice(QIODevice& source, int keptBytes, int fillerBytes)
    : m_source(source)
    , m_keptBytes(keptBytes)
    , m_fillerBytes(fillerBytes)
{
    QIODevice::open(QIODevice::ReadOnly);
}

bool BoundedXmlDevice::atEnd() const
{
    return m_outAt >= m_out.size() && m_source.atEnd();
}

qint64 BoundedXmlDevice::bytesAvailable() const
{
    return (m_out.size() - m_outAt) + m_source.bytesAvailable() + QIODevice::bytesAvailable();
}

qint64 BoundedXmlDevice::readData(char* data, qint64 maxSize)
{
    while (m_out.size() - m_outAt < maxSize && !m_source.atEnd()) {
        char chunk[kChunk];
        const qint64 read = m_source.read(chunk, std::min(kChunk, maxSize));
        if (read <= 0)
            break;
        for (qint64 i = 0; i < read; ++i)
            take(chunk[i]);
    }
    const qint64 count = std::min<qint64>(maxSize, m_out.size() - m_outAt);
    std::memcpy(data, m_out.constData() + m_outAt, static_cast<std::size_t>(count));
    m_outAt += static_cast<int>(count);
    m_out.remove(0, m_outAt);
    m_outAt = 0;
    return count > 0 || !m_source.atEnd() ? count : -1;
}

bool BoundedXmlDevice::cutsCleanly(char byte) const
{
    return !m_inReference && (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

bool BoundedXmlDevice::keep(char byte)
{
    if (m_dropping)
        return false;
    if (m_run >= m_keptBytes && cutsCleanly(byte)) {
        m_dropping = true;
        return false;
    }
    ++m_run;
    if (m_state == State::Text || m_state == State::Value) {
        if (byte == '&')
            m_inReference = true;
        else if (byte == ';')
            m_inReference = false;
    }
    return true;
}

void BoundedXmlDevice::take(char byte)
{
    const auto startRun = [this](State state) {
        m_state = state;
        m_run = 0;
        m_dropping = false;
        m_inReference = false;
        m_tail.clear();
    };
    // A run of markup ends at `end`; dropped bytes still count towards it.
    const auto inMarkup = [&](const char* end, const char* dropEnd) {
        if (endsWith(m_tail, byte, end)) {
            if (m_dropping)
                m_out.append(dropEnd);
            else
                m_out.append(byte);
            startRun(State::Text);
            return;
        }
        m_tail.append(byte);
        if (m_tail.size() > 2)
            m_tail.remove(0, m_tail.size() - 2);
        if (keep(byte))
            m_out.append(byte);
    };
    switch (m_state) {
    case State::Text:
        if (byte == '<') {
            m_out.append(byte);
            m_state = State::TagOpen;
        } else if (keep(byte)) {
            m_out.append(byte);
        }
        return;
    case State::TagOpen:
        m_out.append(byte);
        if (byte == '!') {
            m_bang.clear();
            m_state = State::Bang;
        } else if (byte == '?') {
            startRun(State::Instruction);
        } else {
            m_state = State::Tag;
        }
        return;
    case State::Tag:
        m_out.append(byte);
        if (byte == '"' || byte == '\'') {
            m_quote = byte;
            startRun(State::Value);
        } else if (byte == '>') {
            startRun(State::Text);
        }
        return;
    case State::Value:
        if (byte == m_quote) {
            m_out.append(byte);
            m_state = State::Tag;
        } else if (keep(byte)) {
            m_out.append(byte);
        } else {
            m_state = State::DroppedValue;
            take(byte);
        }
        return;
    case State::DroppedValue:
        if (byte == m_quote) {
            m_out.append(QByteArray(m_fillerBytes, 'x'));
            m_out.append(byte);
            m_state = State::Tag;
        } else if (byte == '<') {
            m_out.append(byte);
        }
        return;
    case State::Bang: {
        m_out.append(byte);
        m_bang.append(byte);
        static const QByteArray kComment("--");
        static const QByteArray kCData("[CDATA[");
        if (m_bang == kComment)
            startRun(State::Comment);
        else if (m_bang == kCData)
            startRun(State::CData);
        else if (!kComment.startsWith(m_bang) && !kCData.startsWith(m_bang)) {
            m_state = State::DocType;
            m_docTypeDepth = 0;
            m_docTypeQuote = 0;
            if (byte == '>')
                startRun(State::Text);
        }
        return;
    }
    case State::Comment:
        inMarkup("-->", " -->");
        return;
    case State::CData:
        inMarkup("]]>", "]]>");
        return;
    case State::Instruction:
        inMarkup("?>", "?>");
        return;
    case State::DocType:
        m_out.append(byte);
        if (m_docTypeQuote != 0) {
            if (byte == m_docTypeQuote)
                m_docTypeQuote = 0;
        } else if (byte == '"' || byte == '\'') {
            m_docTypeQuote = byte;
        } else if (byte == '[') {
            ++m_docTypeDepth;
        } else if (byte == ']') {
            --m_docTypeDepth;
        } else if (byte == '>' && m_docTypeDepth <= 0) {
            startRun(State::Text);
        }
        return;
    }
}

} // namespace foreign
