#include "tracklisting.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace listing
{

namespace
{

constexpr int kGap = 2;
// A free text column is not shortened below this (or its header's width).
constexpr int kNarrowest = 6;

int widthOf(const QString& text)
{
    return static_cast<int>(text.toUcs4().size());
}

QString fitted(const QString& text, int width)
{
    const QVector<uint> characters = text.toUcs4();
    if (characters.size() <= width)
        return text;
    return QString::fromUcs4(characters.constData(), std::max(width - 1, 0)) + QChar(0x2026);
}

QString padded(const QString& text, int width, bool right)
{
    const QString filler(std::max(width - widthOf(text), 0), QLatin1Char(' '));
    return right ? filler + text : text + filler;
}

// Tabs and line ends would break a line of values.
QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return text;
}

void writeLine(std::ostream& out, const QString& line)
{
    out << line.toStdString() << '\n';
}

std::vector<int> naturalWidths(const Rows& rows)
{
    std::vector<int> widths;
    for (const Column* column : rows.columns)
        widths.push_back(widthOf(QLatin1String(column->name)));
    for (const std::vector<Cell>& row : rows.cells)
        for (std::size_t i = 0; i < widths.size() && i < row.size(); ++i)
            widths[i] = std::max(widths[i], widthOf(oneLine(row[i].text)));
    return widths;
}

// Narrows the widest text column one character at a time until the table
// fits or no text column can give more.
void fit(const Rows& rows, std::vector<int>& widths, int width)
{
    if (width <= 0 || widths.empty())
        return;
    const int gaps = kGap * static_cast<int>(widths.size() - 1);
    int total = std::accumulate(widths.begin(), widths.end(), gaps);
    while (total > width) {
        int widest = -1;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const Column& column = *rows.columns[i];
            const int narrowest = std::max(kNarrowest, widthOf(QLatin1String(column.name)));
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

void writeTable(std::ostream& out, const Rows& rows, int width)
{
    std::vector<int> widths = naturalWidths(rows);
    fit(rows, widths, width);
    const auto line = [&](const auto& textAt) {
        QString text;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const bool last = i + 1 == widths.size();
            const bool right = rows.columns[i]->alignRight;
            const QString value = fitted(oneLine(textAt(i)), widths[i]);
            text += last && !right ? value : padded(value, widths[i], right);
            if (!last)
                text += QString(kGap, QLatin1Char(' '));
        }
        writeLine(out, text);
    };
    line([&](std::size_t i) { return QString::fromLatin1(rows.columns[i]->name); });
    for (const std::vector<Cell>& row : rows.cells)
        line([&](std::size_t i) { return i < row.size() ? row[i].text : QString(); });
}

void writeTsvHeader(std::ostream& out, const Columns& columns)
{
    QStringList header;
    for (const Column* column : columns)
        header.append(QString::fromLatin1(column->name));
    writeLine(out, header.join(QLatin1Char('\t')));
}

// The line in one write; tabs and line ends are ASCII, never part of a
// longer UTF-8 sequence, so they are replaced in the bytes.
void writeTsvRow(std::ostream& out, const std::vector<Cell>& row)
{
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i)
            line += '\t';
        const std::size_t start = line.size();
        line += row[i].text.toStdString();
        for (std::size_t c = start; c < line.size(); ++c)
            if (line[c] == '\t' || line[c] == '\n' || line[c] == '\r')
                line[c] = ' ';
    }
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void writeTsv(std::ostream& out, const Rows& rows)
{
    writeTsvHeader(out, rows.columns);
    for (const std::vector<Cell>& row : rows.cells)
        writeTsvRow(out, row);
}

// One JSON value as text (QJsonDocument holds only arrays and objects).
QString jsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// One track's object, without the comma that separates it from the next.
QString jsonObject(const Columns& columns, const std::vector<Cell>& row)
{
    QStringList members;
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i)
        members.append(
            jsonText(QString::fromLatin1(columns[i]->name)) + QStringLiteral(": ") + jsonText(row[i].json()));
    return QStringLiteral("  {") + members.join(QStringLiteral(", ")) + QStringLiteral("}");
}

void writeJson(std::ostream& out, const Rows& rows)
{
    writeLine(out, QStringLiteral("["));
    for (std::size_t r = 0; r < rows.cells.size(); ++r) {
        const bool last = r + 1 == rows.cells.size();
        writeLine(out, jsonObject(rows.columns, rows.cells[r]) + (last ? "" : ","));
    }
    writeLine(out, QStringLiteral("]"));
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

void write(std::ostream& out, const Rows& rows, Format format, int width)
{
    switch (format) {
    case Format::Table:
        writeTable(out, rows, width);
        return;
    case Format::Tsv:
        writeTsv(out, rows);
        return;
    case Format::Json:
        writeJson(out, rows);
        return;
    }
}

RowStream::RowStream(std::ostream& out, const Columns& columns, Format format)
    : m_out(out)
    , m_columns(columns)
    , m_format(format)
{
    if (m_format == Format::Json)
        writeLine(m_out, QStringLiteral("["));
    else
        writeTsvHeader(m_out, m_columns);
}

void RowStream::add(const std::vector<Cell>& row)
{
    ++m_count;
    if (m_format != Format::Json) {
        writeTsvRow(m_out, row);
        return;
    }
    if (!m_pending.isEmpty())
        writeLine(m_out, m_pending + QLatin1Char(','));
    m_pending = jsonObject(m_columns, row);
}

void RowStream::finish()
{
    if (m_format != Format::Json)
        return;
    if (!m_pending.isEmpty())
        writeLine(m_out, m_pending);
    m_pending.clear();
    writeLine(m_out, QStringLiteral("]"));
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
