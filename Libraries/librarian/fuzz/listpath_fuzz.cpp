// List path texts of schema 1.9.1 as a library file holds them: any bytes
// split into titles (or refused with 115) and joined again, and old titles
// made fit for a path. A text that splits comes back unchanged from its
// titles when none of them is empty; a fixed title never holds ";". The
// pattern of the titles one level below a path (the titles written
// literally, run whole-text as the REGEXP function runs them) matches
// exactly the paths one level below.
#include "librarian/legacy/list_1_9_1.h"
#include "librarian/legacy/records_1_8_1.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <string>

namespace
{

bool matches(const QRegularExpression& expression, const std::string& text)
{
    const QRegularExpressionMatch match
        = expression.match(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    if (!match.isValid())
        __builtin_trap();
    return match.hasMatch();
}

// Only texts that are UTF-8 without NUL reach REGEXP unchanged.
void checkChildPattern(const std::string& parent)
{
    const QString utf8 = QString::fromUtf8(parent.data(), static_cast<int>(parent.size()));
    if (utf8.toUtf8().toStdString() != parent || parent.find('\0') != std::string::npos)
        return;
    const std::string pattern = librarian::Crate_1_8_1::escapeForRegularExpression(parent) + "[^;]+;$";
    const QRegularExpression expression(QRegularExpression::anchoredPattern(QString::fromStdString(pattern)));
    if (!expression.isValid())
        __builtin_trap();
    if (!matches(expression, parent + "x;") || matches(expression, parent + "x;y;")
        || (!parent.empty() && matches(expression, "x" + parent + "y;")))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using librarian::List_1_9_1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const List_1_9_1::Titles titles = List_1_9_1::convertFromStringListPathToVectorListPath(text);
        bool anyEmpty = false;
        for (const std::string& title : titles)
            anyEmpty = anyEmpty || title.empty();
        if (!anyEmpty && List_1_9_1::convertFromVectorListPathToStringListPath(titles) != text)
            __builtin_trap();
        if (!anyEmpty)
            checkChildPattern(text);
    } catch (const librarian::exception& error) {
        if (error.code() != 115)
            __builtin_trap();
    }
    const std::string fixed = List_1_9_1::replacePathSeperator(text);
    if (fixed.find(List_1_9_1::kPathSeparator) != std::string::npos)
        __builtin_trap();
    List_1_9_1 list;
    if (list.setTitle(fixed) != librarian::Ok
        || list.setPath(List_1_9_1::Titles { fixed.empty() ? "x" : fixed }) != librarian::Ok)
        __builtin_trap();
    return 0;
}
