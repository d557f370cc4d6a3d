// The track step of the drive conversion for the older controller: which
// tracks go over, their legacy records, the move of packed files into the
// legacy music folder, their memos; and the drive library's paths after
// the moves.
#include "export/zvxconverterjob.h"

#include "export/packinghelper.h"
#include "export/zvxperformancedata.h"

#include "zvxfilemoves.h"
#include "zvxmovejournal.h"

#include "libjobs/updatetracksmetadatajob.h"

#include "library/libraryaccess/operationlocks.h"

#include "legacy/database.h"
#include "legacy/drivetargets.h"
#include "legacy/qbeappli.h"
#include "legacy/track.h"
#include "legacy/util.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/perfdata/performancedata.h"
#include "librarian/statementinterface.h"
#include "librarian/tracks/track.h"

#include "trackdata/loudness/trackdatachunk.h"
#include "trackdata/metadata/metadata.h"
#include "trackdata/metadata/metadatareader.h"
#include "trackdata/perfdata/performancedatacolumns.h"
#include "trackdata/readers/audioformatreader.h"
#include "trackdata/readers/fileformats.h"
#include "trackdata/waveform/waveformdata.h"

#include "ulvo/file.h"
#include "ulvo/filefactory.h"
#include "ulvo/filelock.h"
#include "ulvo/key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(log_vantor_database)

namespace
{

constexpr std::size_t kCommentBytes = 250;
constexpr int kMostNumberedNames = 100000;
// How many numbered names of a moved file are looked at for a track whose file is gone.
constexpr int kMostRepointCandidates = 100;

std::wstring wide(const QString& text)
{
    return Util::StringToWString(text.toStdString());
}

std::wstring wide(const std::string& text)
{
    return Util::StringToWString(text);
}

QString fromWide(const std::wstring& text)
{
    return QString::fromStdString(Util::WStringToString(text));
}

QByteArray bytesOf(const librarian::ValueNullable<librarian::Bytes>& column)
{
    if (column.isNull())
        return {};
    const librarian::Bytes& bytes = column.getValue();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

QByteArray unwrapped(PerformanceDataColumn column, const librarian::ValueNullable<librarian::Bytes>& value)
{
    return PerformanceDataColumns::unwrap(column, bytesOf(value));
}

// The packed-music folder relative to the drive: "/Korvel Library/Music/".
QString packedMusicPrefix()
{
    return QString::fromStdString(librarian::Librarian::kLibraryDirectory)
        + PackingHelper::kPathToCopyiedTracksRelativeToDatabaseLocation;
}

bool renameOnce(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#if defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
    if (::syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    // The file system cannot refuse by itself: the check just before.
    struct stat info {
    };
    if (::lstat(target.constData(), &info) == 0 || errno != ENOENT)
        return false;
    return std::rename(source.constData(), target.constData()) == 0;
}

// Marks the compatibility the file's tags give and stores only that, over
// the row as stored now, under the lock of the window's saves (the record
// may be the window's live one, which its saves change there).
librarian::EErrorCode storeCompatibility(const std::shared_ptr<librarian::Track>& track, const MetaData& tags)
{
    const std::lock_guard<std::mutex> lock(ulvoLibraryAccess::trackSaveLock());
    UpdateTracksMetadataJob::isZvx7000Compatible(track, tags);
    return track->saveOnly({ &track->_zvx7000Compatibility }, true);
}

// Stores only the file's availability, as above.
librarian::EErrorCode storeUnavailable(librarian::Track& track)
{
    const std::lock_guard<std::mutex> lock(ulvoLibraryAccess::trackSaveLock());
    return track.saveAvailability(false);
}

} // namespace

namespace zvxconvert
{

bool renameWithoutReplacing(const QString& from, const QString& to)
{
    // A rename that fails is tried once more (a file briefly held elsewhere);
    // a file that exists at the target always stays as it is.
    return renameOnce(from, to) || (!QFileInfo::exists(to) && renameOnce(from, to));
}

} // namespace zvxconvert

bool ZvxConverterJob::processTracks(const librarian::TrackCollection& tracks)
{
    if (aborted())
        return true;
    if (QbeAppli* appli = m_legacyDatabase->appli(); appli && m_legacyTrackLimit >= 0)
        appli->setTrackLimit(m_legacyTrackLimit);
    for (const unsigned id : m_legacyDatabase->getMasterKeys()) {
        m_oldTrackIds.append(id);
        if (const std::shared_ptr<Legacy::Track> record = m_legacyDatabase->getTrack(id)) {
            const QString path = fromWide(record->driveRoot()) + QLatin1Char('/')
                + fromWide(record->getStringMetadataValue(Legacy::Track::Path) + record->fileName());
            m_trackIdsByPath.insert(QDir::cleanPath(path).toStdString(), id);
        }
    }
    const std::size_t count = tracks.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (aborted())
            break;
        const std::shared_ptr<librarian::Track> track = tracks.getTrackAt(i);
        if (!track) {
            qCWarning(log_vantor_database) << "A track of the library of" << m_drive << "could not be read";
            return false;
        }
        processTrack(track);
        progress(i + 1);
        const std::uint64_t left = m_trackCount - std::min<std::uint64_t>(m_trackCount, i + 1);
        message(left == 1 ? QStringLiteral("1 track remaining") : QStringLiteral("%1 tracks remaining").arg(left));
    }
    return true;
}

void ZvxConverterJob::processTrack(const std::shared_ptr<librarian::Track>& track)
{
    const int compatibility = track->_zvx7000Compatibility.isNull() ? 2 : track->_zvx7000Compatibility.getValue();
    if (compatibility == 0) {
        ++m_incompatibleTracks;
        return;
    }
    if (!track->_isAnalyzed.getValue()) {
        ++m_unanalyzedTracks;
        return;
    }
    const std::shared_ptr<librarian::PerformanceData> performanceData
        = m_librarian->getPerformanceDataByUniversalId(track->getUniversalId());
    if (!performanceData || !performanceData->_isAnalyzed.getValue()) {
        m_excludedTrackIds.append(track->_id.getValue());
        ++m_unanalyzedTracks;
        return;
    }
    QString path = QDir::cleanPath(QString::fromStdString(track->getAbsoluteFilePath()));
    // A file an earlier run moved without the library following: the library
    // is pointed at it, and the track converted from there.
    if (!QFileInfo::exists(path)) {
        const QString moved = movedEarlier(*track, path);
        if (!moved.isEmpty() && repoint(track, moved)) {
            qCWarning(log_vantor_database)
                << "The library of" << m_drive << "named" << path << "; it is pointed at" << moved;
            path = moved;
            ++m_repointedTracks;
        }
    }
    const std::shared_ptr<ulvoFileFactory> factory = m_librarian->getFileFactory();
    const ulvo::refptr<ulvoFile> file = factory ? factory->createFile(path.toStdString(), false) : nullptr;
    if (!file || !file->open(ulvoFile::in | ulvoFile::binary)) {
        // Only the mark: the record may be older than its row (the window's
        // live record), and an edit stored since stays.
        if (storeUnavailable(*track) != librarian::Ok)
            qCWarning(log_vantor_database) << "Could not mark" << path << "unavailable";
        ++m_missingTracks;
        return;
    }
    if (compatibility == 2) {
        MetaData tags;
        bool loaded = false;
        try {
            const ulvoFileLocker locker(file, ulvoFileLock::Level::SHARED);
            loaded = MetaDataReader::loadMetadata(file, tags, MetaData::kAllFields);
        } catch (const std::exception& error) {
            qCWarning(log_vantor_database) << "Unable to read the tags of" << path << error.what();
        }
        if (loaded) {
            if (storeCompatibility(track, tags) != librarian::Ok)
                qCWarning(log_vantor_database) << "Could not save the compatibility of" << path;
        }
    }
    file->close();
    if (track->_zvx7000Compatibility.isNull() || track->_zvx7000Compatibility.getValue() != 1) {
        ++m_incompatibleTracks;
        return;
    }

    std::shared_ptr<Legacy::Track> record;
    const auto found = m_trackIdsByPath.constFind(path.toStdString());
    // A full legacy database takes no new track; the ones it holds are
    // still claimed (else they would be removed as unclaimed).
    if (found == m_trackIdsByPath.constEnd() && m_legacyFull) {
        ++m_notFittedTracks;
        return;
    }
    if (found != m_trackIdsByPath.constEnd()) {
        // An earlier conversion's record: its fields stay as they are.
        m_oldTrackIds.removeOne(found.value());
        record = m_legacyDatabase->getTrack(found.value());
    } else {
        auto fresh = std::make_shared<Legacy::Track>();
        const std::size_t movesBefore = m_moves.size();
        const int refusedBefore = m_refusedTracks;
        copyTrackMetaData(track, *fresh);
        if (abortRequested())
            return;
        // A move the drive's rule refused leaves the track out; so does a
        // memo that would be written through a link out of the drive.
        const bool refused = m_refusedTracks > refusedBefore;
        std::string memoRefusal;
        if (!refused) {
            const std::string memo = Util::WStringToString(fresh->getMemoFilePath());
            memoRefusal = memo.empty() ? "the memo of " + path.toStdString() + " has no place on the drive"
                                       : m_targets->refusal(memo, Legacy::DriveWriter::Memo);
        }
        const std::int64_t result = refused || !memoRefusal.empty() ? -1 : m_legacyDatabase->AddTrack(fresh.get());
        if (!memoRefusal.empty())
            refuse(track, QString::fromStdString(memoRefusal));
        if (result < 0) {
            // Not registered: a moved file goes back where the library has it.
            if (m_moves.size() > movesBefore && renameWithoutReplacing(m_moves.back().to, m_moves.back().from)) {
                m_destinationPaths.removeOne(m_moves.back().to);
                m_moves.pop_back();
            }
            if (!m_addedTrackPaths.empty())
                m_addedTrackPaths.pop_back();
            if (result == -2) {
                m_legacyFull = true;
                ++m_notFittedTracks;
                return;
            }
            if (!refused && memoRefusal.empty())
                qCWarning(log_vantor_database) << "The legacy database refused" << path;
            return;
        }
        const QString placed = m_moves.size() > movesBefore ? m_moves.back().to : path;
        const std::wstring legacyPath = fresh->getStringMetadataValue(Legacy::Track::Path) + fresh->fileName();
        const unsigned id = result > 0 ? static_cast<unsigned>(result) : m_legacyDatabase->getTrackID(legacyPath);
        if (id != 0)
            m_trackIdsByPath.insert(QDir::cleanPath(placed).toStdString(), id);
        record = id != 0 ? m_legacyDatabase->getTrack(id) : nullptr;
        if (!record)
            record = fresh;
        record->setDriveRoot(wide(m_drive));
    }
    if (!record)
        return;

    bool convertMemoNow = true;
    if (record->getMemoData()) {
        if (record->beatAnchors().getNumberBeats() > 1) {
            convertMemoNow = false;
        } else {
            const QString memo = fromWide(record->getMemoFilePath());
            if (!memo.isEmpty() && QFile::remove(memo)) {
                auto copy = std::make_shared<Legacy::Track>(record);
                copy->setDriveRoot(wide(m_drive));
                record = copy;
            } else {
                convertMemoNow = false;
            }
        }
    }
    if (convertMemoNow)
        convertMemo(track, performanceData, record);
    if (abortRequested())
        return;
    ++m_convertedTracks;
    onTrackConverted(m_convertedTracks);
}

void ZvxConverterJob::copyTrackMetaData(const std::shared_ptr<librarian::Track>& track, Legacy::Track& record)
{
    if (aborted())
        return;
    using T = Legacy::Track;
    const auto number = [](const auto& column) { return column.isNull() ? 0 : column.getValue(); };
    const double bpm = track->_bpmAnalyzed.isNull() ? 0.0 : track->_bpmAnalyzed.getValue();
    static_cast<void>(record.setIntMetadataValue(
        T::Bpm, std::isfinite(bpm) && bpm > 0 ? static_cast<unsigned>(std::lround(bpm)) : 0));
    static_cast<void>(
        record.setIntMetadataValue(T::Duration, static_cast<unsigned>(std::max(0, number(track->_length)))));
    static_cast<void>(
        record.setIntMetadataValue(T::BitRate, static_cast<unsigned>(std::max(0, number(track->_bitrate)))));
    static_cast<void>(record.setIntMetadataValue(
        T::PlayCount, static_cast<unsigned>(std::max<long long>(0, number(track->_playedIndicator)))));
    static_cast<void>(
        record.setIntMetadataValue(T::RecordingYear, static_cast<unsigned>(std::max(0, number(track->_year)))));
    static_cast<void>(record.setIntMetadataValue(
        T::DateAdded, track->_dateImported.isNull() ? 0 : zvxconvert::legacyDate(track->_dateImported.getValue())));
    static_cast<void>(
        record.setIntMetadataValue(T::TrackNumber, static_cast<unsigned>(std::max(0, number(track->_playOrder)))));
    record.setAnalyzed(true);

    const auto text = [](const auto& column) { return column.isNull() ? std::string() : column.getValue(); };
    static_cast<void>(record.setStringMetadataValue(T::Artist, wide(text(track->_artist))));
    static_cast<void>(record.setStringMetadataValue(T::Album, wide(text(track->_album))));
    static_cast<void>(record.setStringMetadataValue(T::Genre, wide(text(track->_genre))));
    if (!track->_key.isNull() && track->_key.getValue() >= 0)
        static_cast<void>(record.setStringMetadataValue(T::MusicKey,
            wide(Key::getTextualRepresentation(track->_key.getValue(),
                static_cast<Key::Format>(std::clamp(m_keyDisplayMode + 1, 0, static_cast<int>(Key::NoFormat))),
                static_cast<Key::Table>(0))
                     .toStdString())));
    static_cast<void>(
        record.setStringMetadataValue(T::Comment, wide(zvxconvert::cutUtf8(text(track->_comment), kCommentBytes))));
    static_cast<void>(record.setStringMetadataValue(T::Label, wide(text(track->_label))));
    record.setFileName(wide(track->_filename.getValue()));
    record.setDriveRoot(wide(m_drive));

    QString dir = QDir::cleanPath(QString::fromStdString(track->getAbsoluteFileDirectory())) + QLatin1Char('/');
    if (dir.startsWith(m_drive + QLatin1Char('/')))
        dir = dir.mid(m_drive.size());
    bool copied = false;
    if (dir.startsWith(packedMusicPrefix()) && track->wasTrackFileCopied(copied) == librarian::Ok && copied) {
        dir = relocate(track, dir);
        if (!m_moves.empty() && m_moves.back().track == track)
            record.setFileName(wide(QFileInfo(m_moves.back().to).fileName()));
    } else if (dir.startsWith(QLatin1Char('/'))) {
        dir = dir.mid(1);
    }
    static_cast<void>(record.setStringMetadataValue(T::Path, wide(dir)));
    static_cast<void>(record.setStringMetadataValue(T::Title, wide(text(track->_title))));
    m_addedTrackPaths.push_back(record.getStringMetadataValue(T::Path) + record.fileName());
}

QString ZvxConverterJob::musicFolderFor(const librarian::Track& track, const QString& dir) const
{
    QStringList parts = dir.mid(packedMusicPrefix().size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString artist = QString::fromStdString(track._artist.isNull() ? std::string() : track._artist.getValue());
    const zvxconvert::LetterFolder letter = zvxconvert::letterFolder(artist, parts.value(0));
    if (letter.dropFirst && !parts.isEmpty())
        parts.removeFirst();
    QString base = m_drive + QStringLiteral("/KESTROMDJ2/ZDJ_MUSIC/") + letter.folder;
    if (!parts.isEmpty())
        base += parts.join(QLatin1Char('/')) + QLatin1Char('/');
    return base;
}

QString ZvxConverterJob::relocate(const std::shared_ptr<librarian::Track>& track, const QString& dir)
{
    const QString present = dir.mid(1);
    const QString base = musicFolderFor(*track, dir);
    const QString from = QDir::cleanPath(QString::fromStdString(track->getAbsoluteFilePath()));
    const QString name = QFileInfo(from).fileName();
    // No folder is made, nor a file moved, through a link that leaves the drive.
    if (const std::string why = m_targets->refusal((base + name).toStdString(), Legacy::DriveWriter::TrackCopy);
        !why.empty()) {
        refuse(track, QString::fromStdString(why));
        return present;
    }
    if (!QDir().mkpath(base)) {
        m_excludedTrackIds.append(track->_id.getValue());
        return present;
    }
    // A place that holds a file (of this run or an earlier one) is never
    // taken: the name is numbered until one is free.
    QString target = base + name;
    for (int n = 0; (m_destinationPaths.contains(target) || QFileInfo::exists(target)) && n < kMostNumberedNames; ++n)
        target = base + zvxconvert::numberedName(name, n);
    if (const std::string why = m_targets->refusal(target.toStdString(), Legacy::DriveWriter::TrackCopy);
        !why.empty()) {
        refuse(track, QString::fromStdString(why));
        QDir().rmpath(base);
        return present;
    }
    // Journaled first: a run cut short after the move is undone by the next one.
    QString why;
    if (!m_journal->record({ track->_id.getValue(), from, target }, why)) {
        qCWarning(log_vantor_database).noquote() << why << "; " << from << "stays where it is";
        m_excludedTrackIds.append(track->_id.getValue());
        QDir().rmpath(base);
        return present;
    }
    if (QFileInfo::exists(target) || !renameWithoutReplacing(from, target)) {
        qCWarning(log_vantor_database) << "Could not move" << from << "to" << target << "; it stays where it is";
        m_excludedTrackIds.append(track->_id.getValue());
        QDir().rmpath(base);
        return present;
    }
    m_destinationPaths.append(target);
    const std::wstring oldLegacy = wide(present + name);
    const std::wstring newLegacy = wide(target.mid(m_drive.size() + 1));
    for (std::wstring& entry : m_historyTrackPaths)
        if (entry == oldLegacy)
            entry = newLegacy;
    m_moves.push_back(Move { track, from, target });
    return base.mid(m_drive.size() + 1);
}

QString ZvxConverterJob::movedEarlier(const librarian::Track& track, const QString& path) const
{
    QString dir = QFileInfo(path).path() + QLatin1Char('/');
    if (!dir.startsWith(m_drive + QLatin1Char('/')))
        return {};
    dir = dir.mid(m_drive.size());
    if (!dir.startsWith(packedMusicPrefix()))
        return {};
    const QString base = musicFolderFor(track, dir);
    const QString name = QFileInfo(path).fileName();
    const qint64 size = track._fileBytes.isNull() ? -1 : track._fileBytes.getValue();
    // The place a move gave it: the name, or a numbered one; a file of its
    // size that no track of the library names.
    QString candidate = base + name;
    for (int n = 0; n <= kMostRepointCandidates; ++n) {
        const QFileInfo file(candidate);
        if (!file.exists())
            break;
        if (file.isFile() && !file.isSymLink() && (size <= 0 || file.size() == size)
            && m_targets->refusal(candidate.toStdString(), Legacy::DriveWriter::TrackCopy).empty()
            && !m_libraryDatabase->isTrackInDatabase(candidate.toStdString()))
            return candidate;
        candidate = base + zvxconvert::numberedName(name, n);
    }
    return {};
}

bool ZvxConverterJob::repoint(const std::shared_ptr<librarian::Track>& track, const QString& to)
{
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = m_libraryDatabase->getDatabaseConnectionMetaData();
    if (!connection)
        return false;
    const QDir libraryFolder(QString::fromStdString(m_libraryDatabase->getPathToDatabase()));
    const std::string relative = libraryFolder.relativeFilePath(to).toStdString();
    const std::string name = QFileInfo(to).fileName().toStdString();
    const std::string sql = "UPDATE " + librarian::Track::kTableName + " SET " + librarian::Track::kColumnNamePath
        + " = ?, " + librarian::Track::kColumnNameFilename + " = ? WHERE " + librarian::Track::kColumnNameId + " = ?";
    std::shared_ptr<librarian::StatementInterface> statement;
    if (connection->prepareStatement(sql, statement) != librarian::Ok || !statement
        || statement->executeForNoResultWithValues({ relative, name, track->_id.getValue() }) != librarian::Ok) {
        qCWarning(log_vantor_database) << "Could not point the library at" << to;
        return false;
    }
    track->_path.setValue(relative);
    track->_filename.setValue(name);
    m_librarian->notifyTrackChangeObserversTrackChanged({ track->getUniversalId() }, false);
    return true;
}

void ZvxConverterJob::refuse(const std::shared_ptr<librarian::Track>& track, const QString& why)
{
    qCWarning(log_vantor_database).noquote() << why << "; the track is refused";
    if (m_firstRefusal.isEmpty())
        m_firstRefusal = why;
    ++m_refusedTracks;
    m_excludedTrackIds.append(track->_id.getValue());
}

void ZvxConverterJob::convertMemo(const std::shared_ptr<librarian::Track>& track,
    const std::shared_ptr<librarian::PerformanceData>& performanceData, std::shared_ptr<Legacy::Track>& record)
{
    if (aborted())
        return;
    const TrackDataChunk summary(unwrapped(PerformanceDataColumn::TrackData, performanceData->_trackData));
    const double sampleRate = summary.sampleRate();
    const QString path = QDir::cleanPath(QString::fromStdString(track->getAbsoluteFilePath()));
    if (!zvxconvert::isUsableSampleRate(sampleRate)) {
        qCWarning(log_vantor_database) << "No usable sample rate for" << path << "; its cues and beats are left out";
    } else {
        double offset = 0.0;
        const bool serato = performanceData->_hasSeratoValues.getValue();
        const bool rekordbox = performanceData->_hasRekordboxValues.getValue();
        const bool traktor = performanceData->_hasTraktorValues.getValue();
        if (serato || rekordbox || traktor) {
            const ulvoFileFormats formats(m_librarian->getFileFactory());
            if (const std::unique_ptr<ulvoAudioFormatReader> reader = formats.createAudioReaderFor(path))
                offset = serato ? reader->getSampleOffsetToSerato()
                    : rekordbox ? reader->getSampleOffsetToRekordbox()
                                : reader->getSampleOffsetToTraktor();
        }
        static_cast<void>(zvxconvert::copyCues(
            unwrapped(PerformanceDataColumn::QuickCues, performanceData->_quickCues), *record, sampleRate, offset));
        if (aborted())
            return;
        const double bpm = track->_bpmAnalyzed.isNull() ? 0.0 : track->_bpmAnalyzed.getValue();
        static_cast<void>(zvxconvert::copyBeats(
            unwrapped(PerformanceDataColumn::BeatData, performanceData->_beatData), bpm, *record, sampleRate));
    }
    OverviewWaveformData overview;
    static_cast<void>(overview.appendFromByteArray(
        unwrapped(PerformanceDataColumn::OverviewWaveFormData, performanceData->_overviewWaveFormData)));
    zvxconvert::copyOverview(overview.entries(), *record);
    if (!record->setMemoData())
        qCWarning(log_vantor_database) << "Could not write the memo of" << path;
}

bool ZvxConverterJob::updateSolvaneDatabase()
{
    message(QStringLiteral("Updating Solvane database"));
    const QString musicFolder = m_drive + QString::fromStdString(librarian::Librarian::kLibraryDirectory)
        + PackingHelper::kPathToCopyiedTracksRelativeToDatabaseLocation;
    if (m_moves.empty()) {
        // A move journaled but never made leaves nothing to follow.
        QString why;
        if (!m_journal->clear(why))
            qCWarning(log_vantor_database).noquote() << why;
        cleanupDirectory(musicFolder);
        return true;
    }
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = m_libraryDatabase->getDatabaseConnectionMetaData();
    if (!connection) {
        qCWarning(log_vantor_database) << "No connection to the library of" << m_drive << "; the moves are undone";
        return false;
    }
    // Only the tracks moved, each with its own new place; all or nothing.
    const QDir libraryFolder(QString::fromStdString(m_libraryDatabase->getPathToDatabase()));
    const std::string sql = "UPDATE " + librarian::Track::kTableName + " SET " + librarian::Track::kColumnNamePath
        + " = ?, " + librarian::Track::kColumnNameFilename + " = ? WHERE " + librarian::Track::kColumnNameId + " = ?";
    std::vector<std::pair<std::string, std::string>> newPaths;
    bool ok = connection->beginTransaction() == librarian::Ok;
    std::shared_ptr<librarian::StatementInterface> statement;
    ok = ok && connection->prepareStatement(sql, statement) == librarian::Ok && statement;
    if (!ok)
        qCWarning(log_vantor_database) << "Failed to prepare the path update.";
    for (const Move& move : m_moves) {
        if (!ok)
            break;
        const std::string relative = libraryFolder.relativeFilePath(move.to).toStdString();
        const std::string name = QFileInfo(move.to).fileName().toStdString();
        statement->reset();
        ok = statement->executeForNoResultWithValues({ relative, name, move.track->_id.getValue() }) == librarian::Ok;
        if (!ok)
            qCWarning(log_vantor_database) << "Failed to excecute statement.";
        newPaths.emplace_back(relative, name);
    }
    if (!ok) {
        if (connection->isInTransaction())
            static_cast<void>(connection->rollbackTransaction());
        return false;
    }
    if (connection->endTransaction() != librarian::Ok) {
        qCWarning(log_vantor_database) << "Failed to commit the path update.";
        return false;
    }
    // The library names every moved file at its new place: the journal is done.
    QString why;
    if (!m_journal->clear(why))
        qCWarning(log_vantor_database).noquote() << why;
    // The records in memory follow what is stored.
    std::vector<long long> universalIds;
    for (std::size_t i = 0; i < m_moves.size(); ++i) {
        m_moves[i].track->_path.setValue(newPaths[i].first);
        m_moves[i].track->_filename.setValue(newPaths[i].second);
        universalIds.push_back(m_moves[i].track->getUniversalId());
    }
    m_librarian->notifyTrackChangeObserversTrackChanged(universalIds, false);
    cleanupDirectory(musicFolder);
    return true;
}
