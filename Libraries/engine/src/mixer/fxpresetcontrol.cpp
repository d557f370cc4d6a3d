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
    QDir dir(QDir::fromNativeSeparators(folder));
    dir.setNameFilters({ QStringLiteral("*.json") });
    dir.setFilter(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    // entryList reads names only; no file is stat'ed beyond what the filter needs.
    const QStringList names = dir.entryList();
    for (const QString& name : names) {
        if (entries.size() > kMaxPresets)
            break;
        entries.append(name.section(QLatin1Char('.'), 0, 0));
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
