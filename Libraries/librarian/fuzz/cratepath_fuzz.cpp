// Crate path texts as a library file holds them: any bytes split into titles
// and joined again, and turned into a REGEXP pattern that matches the text
// itself literally. A text that ends with the separator (or is empty) comes
// back unchanged from its titles.
#include "librarian/legacy/records_1_8_1.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using librarian::Crate_1_8_1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Crate_1_8_1 crate;
    crate._path.setValue(text);
    const Crate_1_8_1::Titles titles = crate.getCratePath();
    const std::string joined = Crate_1_8_1::convertFromVectorCratePathToStringCratePath(titles);
    if ((text.empty() || text.back() == Crate_1_8_1::kCratePathSeparator) && text.find('\0') == std::string::npos
        && joined != text)
        __builtin_trap();

    const QString utf8 = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    if (utf8.toUtf8().toStdString() == text && text.find('\0') == std::string::npos) {
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QString::fromStdString(Crate_1_8_1::escapeForRegularExpression(text))));
        if (!pattern.isValid() || !pattern.match(utf8).hasMatch())
            __builtin_trap();
    }
    return 0;
}
