// The memo files of the older controller's drive:
//   legacy_memo write JSON FILE        a memo from JSON ("-" reads standard input); FILE is the
//                                      memo, or a drive folder under which the track's own memo
//                                      path is used (printed on standard output)
//   legacy_memo dump FILE              the memo as JSON
//   legacy_memo set-cue FILE SLOT MS   cue 0 to 9 set to MS milliseconds ("none" removes it)
// JSON: "title", "path", "fileName", "averageBpm", "cues" (10 values in ms or null),
// "beats" ([ms, tempo] pairs), "anchors" ([int, uint] pairs).
#include "legacymemojson.h"
#include "legacy/drivefile.h"
#include "legacy/memofile.h"
#include "legacy/util.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

int usage()
{
    std::fprintf(stderr,
        "usage: legacy_memo write JSON FILE\n"
        "       legacy_memo dump FILE\n"
        "       legacy_memo set-cue FILE SLOT MS|none\n");
    return 2;
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "error: %s\n", text.c_str());
    return 1;
}

std::wstring wide(const QJsonObject& object, const char* key)
{
    return Util::StringToWString(object.value(QLatin1String(key)).toString().toStdString());
}

// Fills the record from the document; false with the reason for a bad one.
bool fromJson(const QJsonObject& object, Legacy::Track& track, std::string& why)
{
    static_cast<void>(track.setStringMetadataValue(Legacy::Track::Title, wide(object, "title")));
    static_cast<void>(track.setStringMetadataValue(Legacy::Track::Path, wide(object, "path")));
    track.setFileName(wide(object, "fileName"));
    return tools::readMemoFields(object, track, why);
}

QJsonValue milliseconds(unsigned value)
{
    return value == 0xFFFFFFFFu ? QJsonValue(QJsonValue::Null) : QJsonValue(static_cast<double>(value));
}

QJsonObject toJson(const Legacy::Track& track)
{
    QJsonObject object;
    const Legacy::BeatPoints& beats = track.beatPoints();
    object.insert(QStringLiteral("averageBpm"), static_cast<double>(beats.getAverageBPM()));
    QJsonArray cues;
    for (int i = 0; i < Legacy::Track::kCueFlags; ++i)
        cues.append(milliseconds(track.getCuePoint(i)));
    object.insert(QStringLiteral("cues"), cues);
    object.insert(QStringLiteral("loop"), QJsonArray { milliseconds(track.slot(9)), milliseconds(track.slot(10)) });
    object.insert(QStringLiteral("tempoTimesTen"), static_cast<double>(static_cast<int>(track.slot(13))));
    QJsonArray beatList;
    for (std::size_t i = 0; i < beats.getCount(); ++i)
        beatList.append(
            QJsonArray { static_cast<double>(beats.getBeatPosition(i)), static_cast<double>(beats.getBeatBPM(i)) });
    object.insert(QStringLiteral("beats"), beatList);
    QJsonArray anchors;
    for (const auto& anchor : track.beatAnchors().anchors())
        anchors.append(QJsonArray { anchor.first, static_cast<double>(anchor.second) });
    object.insert(QStringLiteral("anchors"), anchors);
    return object;
}

int write(const char* jsonPath, const char* file)
{
    QFile input;
    const bool opened = std::string(jsonPath) == "-"
        ? input.open(stdin, QIODevice::ReadOnly)
        : (input.setFileName(QString::fromLocal8Bit(jsonPath)), input.open(QIODevice::ReadOnly));
    if (!opened)
        return fail(std::string("cannot read ") + jsonPath);
    const QByteArray text = input.read(16 << 20);
    if (!input.atEnd())
        return fail("the JSON is larger than 16 MiB");
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (!document.isObject())
        return fail("the JSON is not an object: " + error.errorString().toStdString());
    Legacy::Track track;
    std::string why;
    if (!fromJson(document.object(), track, why))
        return fail(why);
    if (QFileInfo(QString::fromLocal8Bit(file)).isDir()) {
        track.setDriveRoot(Util::StringToWString(file));
        const std::wstring memo = track.getMemoFilePath();
        if (memo.empty())
            return fail("the track's memo path does not lie below the drive");
        if (!track.setMemoData())
            return fail("the memo was not written");
        std::printf("%s\n", Util::WStringToString(memo).c_str());
        return 0;
    }
    switch (Legacy::writeMemoFile(file, track)) {
    case Legacy::MemoWrite::Created:
    case Legacy::MemoWrite::Updated:
    case Legacy::MemoWrite::Rewritten:
        return 0;
    default:
        return fail(std::string("the memo was not written to ") + file);
    }
}

int dump(const char* file)
{
    std::vector<std::uint8_t> bytes;
    if (Legacy::readDriveFile(file, Legacy::kMaxMemoBytes, bytes) != Legacy::FileRead::Ok)
        return fail(std::string("cannot read ") + file);
    Legacy::Track track;
    const Legacy::MemoRead read = Legacy::analyzeMemoData(bytes.data(), bytes.size(), track);
    if (read == Legacy::MemoRead::NotMemo)
        return fail(std::string(file) + " is not a memo file");
    QJsonObject object = toJson(track);
    object.insert(QStringLiteral("complete"), read == Legacy::MemoRead::Complete);
    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    return 0;
}

int setCue(const char* file, const char* slotText, const char* msText)
{
    char* end = nullptr;
    errno = 0;
    const long slot = std::strtol(slotText, &end, 10);
    if (errno || !end || *end || slot < 0 || slot >= Legacy::Track::kCueFlags)
        return usage();
    const bool remove = std::string(msText) == "none";
    unsigned long long ms = 0;
    if (!remove) {
        errno = 0;
        ms = std::strtoull(msText, &end, 10);
        if (errno || !end || *end || *msText == '-' || ms > 0xFFFFFFFFull)
            return usage();
    }
    std::vector<std::uint8_t> bytes;
    if (Legacy::readDriveFile(file, Legacy::kMaxMemoBytes, bytes) != Legacy::FileRead::Ok)
        return fail(std::string("cannot read ") + file);
    Legacy::Track track;
    if (Legacy::analyzeMemoData(bytes.data(), bytes.size(), track) == Legacy::MemoRead::NotMemo)
        return fail(std::string(file) + " is not a memo file");
    if (remove)
        track.removeCuePoint(static_cast<int>(slot));
    else
        static_cast<void>(track.setCuePoint(static_cast<int>(slot), static_cast<unsigned>(ms)));
    const Legacy::MemoWrite result = Legacy::writeMemoFile(file, track);
    if (result != Legacy::MemoWrite::Updated && result != Legacy::MemoWrite::Rewritten)
        return fail(std::string("the memo ") + file + " was not updated");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "write" && argc == 4)
        return write(argv[2], argv[3]);
    if (command == "dump" && argc == 3)
        return dump(argv[2]);
    if (command == "set-cue" && argc == 5)
        return setCue(argv[2], argv[3], argv[4]);
    return usage();
}
