#include "engine/mixer/fxpresetcontrol.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <QDir>
#include <QFileInfo>

FxPresetControl::FxPresetControl(Property* list, Property* folder)
    : m_list(list)
    , m_folder(folder)
    , m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FxPresetControl::directoryChanged);
    if (m_folder)
        m_folder->addObserver(this);
}

FxPresetControl::~FxPresetControl()
{
    if (m_folder)
        m_folder->removeObserver(this);
}

void FxPresetControl::stateChanged(Property* property)
{
    if (property == m_folder.get())
        folderChanged();
}

void FxPresetControl::directoryChanged(const QString& /*path*/)
{
    updatePresetList();
}

void FxPresetControl::folderChanged()
{
    const QString folder = m_folder ? StringTranslator::stringFromState(m_folder->state()) : QString();
    if (folder == m_watchedFolder)
        return;
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        m_watcher->addPath(folder);
    updatePresetList();
    m_watchedFolder = folder;
}

QStringList FxPresetControl::presetEntries(const QString& folder)
{
    QStringList entries { QString() };
    if (folder.isEmpty())
        return entries;
    const QDir dir(QDir::fromNativeSeparators(folder));
    // The suffix is matched here rather than by a name filter: a wildcard
    // match per file costs more than the listing itself.
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (entries.size() > kMaxPresets)
            break;
        if (name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            entries.append(name.left(name.indexOf(QLatin1Char('.'))));
    }
    return entries;
}

void FxPresetControl::updatePresetList()
{
    const QString folder = m_folder ? StringTranslator::stringFromState(m_folder->state()) : QString();
    const QStringList entries = presetEntries(folder);
    const ulvo::refptr<Translator> translator = m_list ? m_list->translator() : ulvo::refptr<Translator>();
    if (auto* list = qobject_cast<StringListTranslator*>(translator.get()))
        list->setQStringList(entries);
}
