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
    if (m_folder) {
        // The watcher lives on the main thread; a write from another thread
        // reaches it there.
        m_folder->setNotifyInIdle(true);
        m_folder->addObserver(this);
    }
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
    if (!m_watchedFolder.isEmpty())
        watchFolder(QDir::cleanPath(QDir::fromNativeSeparators(m_watchedFolder)));
    updatePresetList();
}

void FxPresetControl::watchFolder(const QString& folder)
{
    // An absent folder is waited for in the nearest existing parent: the
    // first saved preset creates it. A removed one is dropped by the watcher.
    QString target = folder;
    while (!target.isEmpty() && !QFileInfo(target).isDir()) {
        const QString parent = QFileInfo(target).absolutePath();
        target = parent == target ? QString() : parent;
    }
    const QStringList watched = m_watcher->directories();
    if (watched.size() == 1 && watched.first() == target)
        return;
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    if (!target.isEmpty())
        m_watcher->addPath(target);
}

void FxPresetControl::folderChanged()
{
    const QString folder = m_folder ? StringTranslator::stringFromState(m_folder->state()) : QString();
    if (folder == m_watchedFolder)
        return;
    m_watchedFolder = folder;
    if (folder.isEmpty()) {
        const QStringList watched = m_watcher->directories();
        if (!watched.isEmpty())
            m_watcher->removePaths(watched);
    } else {
        watchFolder(QDir::cleanPath(QDir::fromNativeSeparators(folder)));
    }
    updatePresetList();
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
