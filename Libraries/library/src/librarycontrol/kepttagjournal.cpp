#include "library/librarycontrol/kepttagjournal.h"

#include "trackdata/metadata/metadata.h"

#include "ulvo/exclusivefilelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace KeptTagJournal
{
namespace
{

constexpr int kVersion = 1;

Read refused(const QString& why)
{
    return Read { {}, why };
}

} // namespace

Read parse(const QByteArray& bytes)
{
    if (bytes.size() > kMostBytes)
        return refused(QStringLiteral("it is larger than %1 bytes").arg(kMostBytes));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return refused(QStringLiteral("it is not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QLatin1String("keptTagEdits")).toInt(-1) != kVersion)
        return refused(QStringLiteral("it is not a journal of version %1").arg(kVersion));
    const QJsonValue list = root.value(QLatin1String("edits"));
    if (!list.isArray())
        return refused(QStringLiteral("it holds no list of edits"));
    const QJsonArray edits = list.toArray();
    if (static_cast<std::size_t>(edits.size()) > kMostEdits)
        return refused(QStringLiteral("it holds more than %1 edits").arg(kMostEdits));
    Read read;
    for (const QJsonValue& value : edits) {
        const QJsonObject object = value.toObject();
        const QString path = object.value(QLatin1String("path")).toString();
        const int field = object.value(QLatin1String("field")).toInt(0);
        if (!value.isObject() || path.isEmpty() || QDir::isRelativePath(path) || path.contains(QChar(0)) || field <= 0
            || field >= MetaData::kFieldCount)
            return refused(QStringLiteral("edit %1 is not an absolute path and a field").arg(read.edits.size() + 1));
        read.edits.push_back({ path, field });
    }
    return read;
}

QByteArray serialize(const std::vector<Edit>& edits)
{
    QJsonArray list;
    for (const Edit& edit : edits)
        list.append(QJsonObject { { QLatin1String("path"), edit.path }, { QLatin1String("field"), edit.field } });
    return QJsonDocument(QJsonObject { { QLatin1String("keptTagEdits"), kVersion }, { QLatin1String("edits"), list } })
        .toJson(QJsonDocument::Indented);
}

Read load(const QString& file)
{
    QFile journal(file);
    if (!journal.exists())
        return {};
    if (!journal.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("it cannot be read (%1)").arg(journal.errorString()));
    // One byte past the limit tells a file that is too large.
    return parse(journal.read(kMostBytes + 1));
}

bool store(const QString& file, const std::vector<Edit>& edits)
{
    if (edits.empty())
        return !QFileInfo::exists(file) || QFile::remove(file);
    if (edits.size() > kMostEdits)
        return false; // no reader would take it
    const QByteArray bytes = serialize(edits);
    if (bytes.size() > kMostBytes)
        return false;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // Written beside it, synced, then renamed over it: a crash leaves the old
    // journal or the new one, whole.
    QSaveFile journal(file);
    if (!journal.open(QIODevice::WriteOnly))
        return false;
    return journal.write(bytes) == bytes.size() && journal.commit();
}

bool update(const QString& file, const std::vector<Edit>& owed, const std::vector<Edit>& done, QString& problem)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        problem = QStringLiteral("its folder cannot be made");
        return false;
    }
    std::string why;
    const std::unique_ptr<ulvo::ExclusiveFileLock> lock = ulvo::ExclusiveFileLock::take(
        QFile::encodeName(file + QStringLiteral(".lock")).toStdString(), std::chrono::milliseconds(kLockWaitMs), why);
    if (!lock) {
        problem = QStringLiteral("its lock is not free (%1)").arg(QString::fromStdString(why));
        return false;
    }
    Read onDisk = load(file);
    if (!onDisk.problem.isEmpty()) {
        // Kept for a look, out of the way of the journal stored now.
        const QString aside = file + QStringLiteral(".damaged");
        QFile::remove(aside);
        if (!QFile::rename(file, aside))
            QFile::remove(file);
        onDisk.edits.clear();
    }
    std::set<std::pair<QString, int>> left;
    for (const Edit& edit : done)
        left.emplace(edit.path, edit.field);
    std::set<std::pair<QString, int>> taken;
    std::vector<Edit> edits;
    for (const Edit& edit : onDisk.edits)
        if (left.count({ edit.path, edit.field }) == 0 && taken.emplace(edit.path, edit.field).second)
            edits.push_back(edit);
    for (const Edit& edit : owed)
        if (taken.emplace(edit.path, edit.field).second)
            edits.push_back(edit);
    if (!store(file, edits)) {
        problem = QStringLiteral("it cannot be written");
        return false;
    }
    return true;
}

} // namespace KeptTagJournal
