#include "tracklisting.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace listing
{

namespace
{

constexpr int kGap = 2;
// A free text column is not shortened below this (or its header's width).
constexpr int kNarrowest = 6;
constexpr char kEllipsis[] = "\xe2\x80\xa6";

bool continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

// Characters of valid UTF-8 text.
int widthOf(std::string_view text)
{
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char byte) { return !continuation(byte); }));
}

// The text cut to `width` characters, "…" marking the cut.
std::string fitted(std::string_view text, int width)
{
    if (widthOf(text) <= width)
        return std::string(text);
    std::size_t end = 0;
    for (int kept = 0; end < text.size() && kept < std::max(width - 1, 0); ++kept)
        for (++end; end < text.size() && continuation(text[end]); ++end) { }
    return std::string(text.substr(0, end)) + kEllipsis;
}

void appendPadded(std::string& line, std::string_view text, int width, bool right)
{
    const std::size_t filler = static_cast<std::size_t>(std::max(width - widthOf(text), 0));
    if (right)
        line.append(filler, ' ');
    line.append(text);
    if (!right)
        line.append(filler, ' ');
}

// Tabs and line ends would break a line; they are ASCII, never part of a
// longer UTF-8 sequence, so they are replaced in the bytes.
void appendOneLine(std::string& line, std::string_view text)
{
    const std::size_t start = line.size();
    line.append(text);
    for (std::size_t c = start; c < line.size(); ++c)
        if (line[c] == '\t' || line[c] == '\n' || line[c] == '\r')
            line[c] = ' ';
}

// Narrows the widest text column one character at a time until the table
// fits or no text column can give more.
void fit(const Columns& columns, std::vector<int>& widths, int width)
{
    if (width <= 0 || widths.empty())
        return;
    const int gaps = kGap * static_cast<int>(widths.size() - 1);
    int total = std::accumulate(widths.begin(), widths.end(), gaps);
    while (total > width) {
        int widest = -1;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const Column& column = *columns[i];
            const int narrowest = std::max(kNarrowest, widthOf(column.name));
            if (!column.shortens || widths[i] <= narrowest)
                continue;
            if (widest < 0 || widths[i] > widths[static_cast<std::size_t>(widest)])
                widest = static_cast<int>(i);
        }
        if (widest < 0)
            return;
        --widths[static_cast<std::size_t>(widest)];
        --total;
    }
}

// A JSON string as QJsonDocument writes it: quotes, backslashes and control
// characters escaped, everything else as it is.
void appendJsonString(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char byte : text) {
        const auto code = static_cast<unsigned char>(byte);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (code < 0x20) {
                out += "\\u00";
                out += kHex[code >> 4];
                out += kHex[code & 0xf];
            } else {
                out += byte;
            }
        }
    }
    out += '"';
}

// A number as QJsonDocument writes it: whole numbers as integers, others
// in their shortest form; outside the range where the two ways agree, Qt's.
void appendJsonNumber(std::string& out, double number)
{
    char text[64];
    std::to_chars_result written { text, std::errc() };
    const double magnitude = std::fabs(number);
    if (number == std::trunc(number) && magnitude < 9007199254740992.0)
        written = std::to_chars(text, text + sizeof text, static_cast<long long>(number));
    else if (magnitude >= 1e-4 && magnitude < 1e15)
        written = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
    else
        written.ec = std::errc::value_too_large;
    if (written.ec == std::errc()) {
        out.append(text, written.ptr);
        return;
    }
    const QByteArray array = QJsonDocument(QJsonArray { QJsonValue(number) }).toJson(QJsonDocument::Compact);
    out.append(array.constData() + 1, static_cast<std::size_t>(array.size() - 2));
}

void appendJsonValue(std::string& out, const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Kind::Text:
        appendJsonString(out, cell.text);
        return;
    case Cell::Kind::Number:
        appendJsonNumber(out, cell.number);
        return;
    case Cell::Kind::Truth:
        out += cell.number != 0.0 ? "true" : "false";
        return;
    case Cell::Kind::Null:
        break;
    }
    out += "null";
}

// One track's object, without the comma that separates it from the next.
void jsonObject(std::string& out, const Columns& columns, const std::vector<Cell>& row)
{
    out = "  {";
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
        if (i)
            out += ", ";
        appendJsonString(out, columns[i]->name);
        out += ": ";
        appendJsonValue(out, row[i]);
    }
    out += '}';
}

void writeLine(std::ostream& out, std::string& line)
{
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

} // namespace

std::optional<Format> formatNamed(const QString& name)
{
    if (name == QLatin1String("table"))
        return Format::Table;
    if (name == QLatin1String("tsv"))
        return Format::Tsv;
    if (name == QLatin1String("json"))
        return Format::Json;
    return std::nullopt;
}

Table::Table(const Columns& columns)
    : m_columns(columns)
{
    for (const Column* column : m_columns)
        m_widths.push_back(widthOf(column->name));
}

void Table::add(const std::vector<Cell>& row)
{
    ++m_count;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const std::size_t start = m_texts.size();
        if (i < row.size())
            appendOneLine(m_texts, row[i].text);
        const std::string_view text(m_texts.data() + start, m_texts.size() - start);
        m_lengths.push_back(static_cast<std::uint32_t>(text.size()));
        m_widths[i] = std::max(m_widths[i], widthOf(text));
    }
}

void Table::write(std::ostream& out, int width) const
{
    std::vector<int> widths = m_widths;
    fit(m_columns, widths, width);
    std::string line;
    const auto append = [&](std::size_t i, std::string_view text) {
        const bool last = i + 1 == widths.size();
        const bool right = m_columns[i]->alignRight;
        const std::string value = fitted(text, widths[i]);
        if (last && !right)
            line += value;
        else
            appendPadded(line, value, widths[i], right);
        if (!last)
            line.append(kGap, ' ');
    };
    line.clear();
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        append(i, m_columns[i]->name);
    writeLine(out, line);
    std::size_t offset = 0;
    std::size_t cell = 0;
    for (std::size_t row = 0; row < m_count; ++row) {
        line.clear();
        for (std::size_t i = 0; i < m_columns.size(); ++i, ++cell) {
            const std::uint32_t length = m_lengths[cell];
            append(i, std::string_view(m_texts.data() + offset, length));
            offset += length;
        }
        writeLine(out, line);
    }
}

RowStream::RowStream(std::ostream& out, const Columns& columns, Format format)
    : m_out(out)
    , m_columns(columns)
    , m_format(format)
{
    if (m_format == Format::Json) {
        m_line = "[";
    } else {
        m_line.clear();
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            if (i)
                m_line += '\t';
            m_line += m_columns[i]->name;
        }
    }
    writeLine(m_out, m_line);
}

void RowStream::add(const std::vector<Cell>& row)
{
    ++m_count;
    if (m_format != Format::Json) {
        m_line.clear();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                m_line += '\t';
            appendOneLine(m_line, row[i].text);
        }
        writeLine(m_out, m_line);
        return;
    }
    if (!m_pending.empty()) {
        m_pending += ',';
        writeLine(m_out, m_pending);
    }
    jsonObject(m_pending, m_columns, row);
}

void RowStream::finish()
{
    if (m_format != Format::Json)
        return;
    if (!m_pending.empty())
        writeLine(m_out, m_pending);
    m_pending.clear();
    m_line = "]";
    writeLine(m_out, m_line);
}

int terminalWidth()
{
    winsize size {};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const QByteArray columns = qgetenv("COLUMNS");
    bool ok = false;
    const int width = columns.toInt(&ok);
    return ok && width > 0 ? width : 0;
}

} // namespace listing
