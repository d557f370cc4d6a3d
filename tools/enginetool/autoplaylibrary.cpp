#include "autoplaylibrary.h"

#include "engine/deck/autoplaycontrol.h"

#include "librarian/facade/trackcollection.h"

#include "state/statemap.h"

namespace enginetool
{

AutoPlayLibrary::AutoPlayLibrary(ulvo::refptr<AutoPlayControl> autoPlay, const QString& trackFolder,
    const QString& databaseFolder, const ulvoFileFormats* formats)
    : m_autoPlay(std::move(autoPlay))
    , m_library(trackFolder, databaseFolder, formats, FolderLibrary::Contents::AudioAndSets)
{
    if (!m_autoPlay) {
        m_error = QStringLiteral("the engine has no auto play");
        return;
    }
    if (!m_library.ok()) {
        m_error = m_library.error();
        return;
    }
    m_autoPlay->setCollection(m_library.collection(), AutoPlayControl::kInvalidSelectionIndex);
}

AutoPlayLibrary::~AutoPlayLibrary()
{
    if (m_autoPlay && ok())
        m_autoPlay->setCollection({}, AutoPlayControl::kInvalidSelectionIndex);
}

QJsonObject AutoPlayLibrary::json() const
{
    return QJsonObject { { "tracks", m_library.tracks() },
        { "advanceRequests", m_autoPlay ? m_autoPlay->advanceRequests() : 0 } };
}

} // namespace enginetool
