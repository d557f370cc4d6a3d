#include "gui/VantorScheme.h"

#include "VantorLogging.h"
#include "gui/GuiSettings.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/childlisttranslator.h"
#include "state/translators/colortranslator.h"
#include "state/translators/cutils.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace
{

const char* const kSchemeKey = "Scheme";
const char* const kDefaultScheme = "Default";
const char* const kDefaultSchemeResource = ":/Default.scheme";
const char* const kSchemePrefix = "/Scheme/";
const char* const kSchemeChildren = "/Scheme/children";
const char* const kScratchList = "/Temp/SchemeChildren";
const char* const kSuffix = ".scheme";
// Keys outside "/Scheme/" named one by one before a summary.
constexpr int kNamedRefusals = 5;

template <typename T> T* translatorOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

QString textOf(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    if (auto* text = translatorOf<StringTranslator>(property, holder))
        return text->string();
    return QString();
}

QString rememberedScheme()
{
    const QSettings settings;
    return GuiSettings::plainNameFrom(
        GuiSettings::value(settings, QLatin1String(kSchemeKey)), QLatin1String(kDefaultScheme));
}

void remember(const QString& name)
{
    QSettings().setValue(QLatin1String(kSchemeKey), name);
}

// The built-in colours that the drum and clip decks keep when a scheme does not name them.
void setBuiltInDefaults(StateMap* map)
{
    const auto set = [map](const QString& path, Qt::GlobalColor colour) {
        map->getProperty(path.toStdString())->replace(ColorTranslator::createInitialState(QColor(colour)), true);
    };
    for (int i = 1; i <= 8; ++i) {
        set(QStringLiteral("/Scheme/ActionPanel/PadPalette/Color%1").arg(i), Qt::lightGray);
        set(QStringLiteral("/Scheme/Decks/DrumDeck/PadArea/Pad/Color%1").arg(i), Qt::lightGray);
    }
    for (int i = 1; i <= 4; ++i)
        set(QStringLiteral("/Scheme/Decks/ClipDeck/ClipArea/Clip/Color%1").arg(i), Qt::lightGray);
    set(QStringLiteral("/Scheme/Decks/DrumDeck/PadArea/Pad/Muted"), Qt::darkGray);
    set(QStringLiteral("/Scheme/Decks/DrumDeck/PadArea/Pad/Pattern"), Qt::darkGray);
    set(QStringLiteral("/Scheme/Decks/DrumDeck/PadArea/Pad/PatternActive"), Qt::lightGray);
}

// Whether `path` is an absolute path of the local file system.
bool isAbsoluteLocalPath(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0));
}

} // namespace

VantorScheme::VantorScheme(
    ulvo::INode* parent, StateMap* map, const QString& skinFolder, const QString& userSchemesRoot)
    : RefcountedStateNode(parent, "Scheme", map, parent != nullptr)
    , m_skinFolder(skinFolder)
    , m_userSchemesRoot(userSchemesRoot)
    , m_catalog(skinFolder, userSchemesRoot)
{
    initializeProperties();
    grabFiles(QString());
}

VantorScheme::~VantorScheme() = default;

void VantorScheme::initializeProperties()
{
    const State emptyList = StringListTranslator::createInitialState(0, 0, QStringList(), 0, false);
    const State emptyText = StringTranslator::createInitialState();
    const State trigger = ActionTriggerTranslator::createInitialState(false, false, "", "");
    const int request = Observe | Listed | Force;
    m_colorList = registerProperty("ColorList", emptyList, Force);
    m_select = registerProperty("Select", emptyList, Observe | Force);
    m_save = registerProperty("Save", emptyText, request);
    m_new = registerProperty("New", emptyText, request);
    m_duplicate = registerProperty("Duplicate", emptyText, request);
    m_delete = registerProperty("Delete", trigger, request);
    m_applyChange = registerProperty("ApplyChange", trigger, request);
    if (const ulvo::refptr<StateMap> map = stateMap())
        setBuiltInDefaults(map.get());
}

void VantorScheme::grabFiles(const QString& folder)
{
    if (!folder.isEmpty() && folder != m_skinFolder) {
        m_skinFolder = folder;
        m_catalog = SchemeCatalog(folder, m_userSchemesRoot);
    }
    if (m_skinFolder.isEmpty())
        return;
    m_catalog.rescan();
    m_schemeNames = m_catalog.names();
    int index = m_schemeNames.indexOf(rememberedScheme());
    if (index < 0)
        index = m_schemeNames.indexOf(QLatin1String(kDefaultScheme));
    if (index < 0 || !m_select)
        return;
    // The selection is applied here, not through the node's own observation:
    // while the node is being built, its observation reaches nobody yet.
    const bool wasOwnChange = m_ownChange;
    m_ownChange = true;
    m_select->replace(StringListTranslator::createInitialState(index, index, m_schemeNames, 0, false), true);
    m_ownChange = wasOwnChange;
    onSelect();
}

bool VantorScheme::load()
{
    if (m_schemeNames.isEmpty()) {
        qCWarning(log_vantor_gui) << "Could not find any scheme file";
        return false;
    }
    QString path = m_catalog.pathOf(rememberedScheme());
    if (path.isEmpty())
        path = QLatin1String(kDefaultSchemeResource);
    std::vector<std::string> colourKeys;
    std::vector<std::string> allKeys;
    if (!readSchemeFile(path, colourKeys, allKeys)) {
        qCWarning(log_vantor_gui).noquote() << "Scheme file could not be loaded from:" << path;
        return false;
    }
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return false;
    if (m_colorList)
        m_colorList->replace(StringListTranslator::createInitialStateUtf8(0, 0, colourKeys, 0, false), true);
    map->getProperty(kScratchList)
        ->replace(StringListTranslator::createInitialStateUtf8(0, 0, allKeys, 0, false), true);
    CLTUtils::ListBuilder children;
    for (const std::string& key : allKeys)
        children.add(key.c_str(), nullptr);
    // A key given twice is listed once (the child list keeps the first of each name).
    map->getProperty(kSchemeChildren)->replace(children.state(), true);
    return true;
}

bool VantorScheme::readSchemeFile(
    const QString& path, std::vector<std::string>& colourKeys, std::vector<std::string>& allKeys)
{
    colourKeys.clear();
    allKeys.clear();
    std::vector<SchemeFile::Entry> entries;
    if (SchemeFile::read(path, entries) != SchemeFile::ReadResult::Read)
        return false;
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return false;
    colourKeys.reserve(entries.size());
    allKeys.reserve(entries.size());
    int outside = 0;
    int otherKinds = 0;
    for (const SchemeFile::Entry& entry : entries) {
        if (!isSchemeKey(entry.key)) {
            if (++outside <= kNamedRefusals)
                qCWarning(log_vantor_gui).noquote()
                    << "Scheme file" << path << ": passing over the key" << entry.key.left(kMaxKeyLength)
                    << "(only paths under" << kSchemePrefix << "are colours of a scheme)";
            continue;
        }
        std::string key = entry.key.toStdString();
        if (!setColour(map.get(), key, entry.value)) {
            if (++otherKinds <= kNamedRefusals)
                qCWarning(log_vantor_gui).noquote()
                    << "Scheme file" << path << ": passing over" << entry.key << "(it holds no colour)";
            continue;
        }
        if (SchemeFile::isListedColourValue(entry.value))
            colourKeys.push_back(key);
        allKeys.push_back(std::move(key));
    }
    if (outside > kNamedRefusals || otherKinds > kNamedRefusals)
        qCWarning(log_vantor_gui).noquote()
            << "Scheme file" << path << ": passed over" << outside + otherKinds << "keys in all";
    return true;
}

bool VantorScheme::isSchemeKey(const QString& key)
{
    const int prefix = static_cast<int>(qstrlen(kSchemePrefix));
    const int size = key.size();
    if (size > kMaxKeyLength || !key.startsWith(QLatin1String(kSchemePrefix)))
        return false;
    const QChar* const text = key.constData();
    int segment = prefix;
    for (int i = prefix; i <= size; ++i) {
        if (i == size || text[i] == QLatin1Char('/')) {
            const int length = i - segment;
            if (length == 0 || (length == 1 && text[segment] == QLatin1Char('.'))
                || (length == 2 && text[segment] == QLatin1Char('.') && text[segment + 1] == QLatin1Char('.')))
                return false;
            if (i == size && QStringView(text + segment, length) == QLatin1String("children"))
                return false;
            segment = i + 1;
            continue;
        }
        const ushort c = text[i].unicode();
        if (c <= 0x20 || c == 0x7f || (c >= 0x80 && (text[i].isSpace() || text[i].category() == QChar::Other_Control)))
            return false;
    }
    return true;
}

QColor VantorScheme::colourFrom(const QString& value)
{
    // "#rrggbb" and "#aarrggbb" directly; everything else as Qt names colours.
    const int size = value.size();
    if ((size == 7 || size == 9) && value.at(0) == QLatin1Char('#')) {
        uint digits = 0;
        int i = 1;
        for (; i < size; ++i) {
            const ushort c = value.at(i).unicode();
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                break;
            digits = (digits << 4) | static_cast<uint>(digit);
        }
        if (i == size)
            return size == 7 ? QColor(qRed(digits), qGreen(digits), qBlue(digits))
                             : QColor(qRed(digits), qGreen(digits), qBlue(digits), qAlpha(digits));
    }
    return CUtils::stringToColor(value);
}

bool VantorScheme::setSchemeColour(StateMap* map, const QString& key, const QString& value)
{
    return map && isSchemeKey(key) && setColour(map, key.toStdString(), value);
}

bool VantorScheme::setColour(StateMap* map, const std::string& key, const QString& value)
{
    const ulvo::refptr<Property> property = map->getProperty(key);
    const int type = property->stateType();
    if (type == StringTranslator::kStateType)
        return true; // a text stays as it is
    if (type == ColorTranslator::kStateType) {
        ulvo::refptr<Translator> holder;
        if (auto* translator = translatorOf<ColorTranslator>(property, holder)) {
            translator->setColor(colourFrom(value));
            return true;
        }
        return false;
    }
    if (type >= 0)
        return false;
    property->replace(ColorTranslator::createInitialState(colourFrom(value)), true);
    return true;
}

std::vector<SchemeFile::Entry> VantorScheme::currentEntries() const
{
    std::vector<SchemeFile::Entry> entries;
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return entries;
    const ulvo::refptr<Property> children = map->findProperty(kSchemeChildren);
    if (!children)
        return entries;
    std::vector<CLTUtils::Entry> listed;
    const State list = children->state();
    if (!CLTUtils::entries(list, listed))
        return entries;
    entries.reserve(listed.size());
    for (const CLTUtils::Entry& entry : listed) {
        const ulvo::refptr<Property> colour = map->findProperty(entry.name);
        if (!colour || colour->stateType() != ColorTranslator::kStateType)
            continue;
        entries.push_back({ QString::fromUtf8(entry.name), ColorTranslator::stringFromState(colour->state()) });
    }
    return entries;
}

bool VantorScheme::schemeFileName(const QString& text, QString& fileName, QString& schemeName)
{
    if (text.endsWith(QLatin1String(kSuffix))) {
        fileName = text;
        schemeName = text.left(text.lastIndexOf(QLatin1String(kSuffix)));
    } else {
        fileName = text + QLatin1String(kSuffix);
        schemeName = text;
    }
    return GuiSettings::isPlainName(fileName) && GuiSettings::isPlainName(schemeName)
        && schemeName != QLatin1String(kDefaultScheme);
}

void VantorScheme::stateChanged(Property* property)
{
    if (!property || m_ownChange)
        return;
    if (property == m_select.get())
        onSelect();
    else if (property == m_save.get())
        onSave();
    else if (property == m_new.get())
        onNew();
    else if (property == m_duplicate.get())
        onDuplicate();
    else if (property == m_delete.get())
        onDelete();
    else if (property == m_applyChange.get())
        onApplyChange();
}

QString VantorScheme::selectedName() const
{
    ulvo::refptr<Translator> holder;
    if (auto* list = translatorOf<StringListTranslator>(m_select, holder))
        return list->string();
    return QString();
}

void VantorScheme::refuse(const QString& what)
{
    qCWarning(log_vantor_gui).noquote() << what;
    m_lastOutcome = Outcome::Refused;
}

void VantorScheme::clearText(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    auto* text = translatorOf<StringTranslator>(property, holder);
    if (!text || text->string().isEmpty())
        return;
    const bool wasOwnChange = m_ownChange;
    m_ownChange = true;
    text->setString(QString());
    m_ownChange = wasOwnChange;
}

void VantorScheme::onSelect()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    remember(name);
    const bool editable = name != QLatin1String(kDefaultScheme);
    for (const ulvo::refptr<Property>& property : { m_delete, m_applyChange }) {
        ulvo::refptr<Translator> holder;
        if (auto* trigger = translatorOf<ActionTriggerTranslator>(property, holder)) {
            if (trigger->editable() != editable)
                trigger->setEditable(editable);
        }
    }
    m_lastOutcome = load() ? Outcome::Done : Outcome::Refused;
}

bool VantorScheme::writeScheme(const QString& path)
{
    return SchemeFile::write(path, currentEntries());
}

void VantorScheme::onSave()
{
    const QString path = textOf(m_save);
    if (path.isEmpty())
        return;
    if (!isAbsoluteLocalPath(path) || SchemeCatalog::isResourcePath(path)) {
        refuse(QStringLiteral("A scheme is saved only to an absolute local path, not to %1").arg(path));
        return;
    }
    if (!writeScheme(QDir::cleanPath(path))) {
        m_lastOutcome = Outcome::Refused;
        return;
    }
    grabFiles(QString());
    m_lastOutcome = Outcome::Done;
}

bool VantorScheme::takeSchemeName(
    const ulvo::refptr<Property>& field, const QString& refusal, QString& text, QString& schemeName)
{
    text = textOf(field);
    QString fileName;
    if (schemeFileName(text, fileName, schemeName))
        return true;
    clearText(field);
    refuse(refusal.arg(text.left(GuiSettings::kMaxNameLength)));
    return false;
}

void VantorScheme::onNew()
{
    QString text;
    QString schemeName;
    if (!takeSchemeName(m_new, QStringLiteral("A new scheme needs a plain file name other than Default, not \"%1\""),
            text, schemeName))
        return;
    const int defaultIndex = m_schemeNames.indexOf(QLatin1String(kDefaultScheme));
    ulvo::refptr<Translator> holder;
    auto* select = translatorOf<StringListTranslator>(m_select, holder);
    if (defaultIndex < 0 || !select) {
        clearText(m_new);
        refuse(QStringLiteral("The skin has no Default scheme to make \"%1\" from").arg(text));
        return;
    }
    if (select->currentIdx() == defaultIndex)
        load(); // the Default colours, not the ones changed since
    else
        select->setCurrentIdx(defaultIndex);
    ulvo::refptr<Translator> duplicateHolder;
    if (auto* duplicate = translatorOf<StringTranslator>(m_duplicate, duplicateHolder))
        duplicate->setString(text);
    clearText(m_new);
}

void VantorScheme::onDuplicate()
{
    QString text;
    QString schemeName;
    if (!takeSchemeName(m_duplicate,
            QStringLiteral("A scheme is copied only to a plain file name other than Default, not \"%1\""), text,
            schemeName))
        return;
    const QString path = m_catalog.writablePathOf(schemeName);
    if (path.isEmpty() || !writeScheme(path)) {
        clearText(m_duplicate);
        refuse(QStringLiteral("The scheme \"%1\" could not be written").arg(schemeName));
        return;
    }
    remember(schemeName);
    grabFiles(QString());
    clearText(m_duplicate);
    m_lastOutcome = Outcome::Done;
}

void VantorScheme::onDelete()
{
    ulvo::refptr<Translator> holder;
    auto* trigger = translatorOf<ActionTriggerTranslator>(m_delete, holder);
    if (!trigger || !trigger->state())
        return;
    trigger->toggle(false);
    if (!trigger->editable()) {
        refuse(QStringLiteral("The selected scheme cannot be deleted"));
        return;
    }
    const QString name = selectedName();
    if (name == QLatin1String(kDefaultScheme) || name.isEmpty()) {
        refuse(QStringLiteral("The Default scheme cannot be deleted"));
        return;
    }
    const QString path = m_catalog.writablePathOf(name);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        refuse(QStringLiteral("The scheme \"%1\" is the skin's own; only written schemes are deleted").arg(name));
        return;
    }
    if (!QFile::remove(path)) {
        refuse(QStringLiteral("The scheme file %1 could not be removed").arg(path));
        return;
    }
    grabFiles(QString());
    m_lastOutcome = Outcome::Done;
}

void VantorScheme::onApplyChange()
{
    ulvo::refptr<Translator> holder;
    auto* trigger = translatorOf<ActionTriggerTranslator>(m_applyChange, holder);
    if (!trigger || !trigger->state())
        return;
    trigger->toggle(false);
    const QString name = selectedName();
    if (!trigger->editable() || name == QLatin1String(kDefaultScheme) || name.isEmpty()) {
        refuse(QStringLiteral("The Default scheme is not overwritten"));
        return;
    }
    const QString path = m_catalog.writablePathOf(name);
    if (path.isEmpty() || !writeScheme(path)) {
        refuse(QStringLiteral("The scheme \"%1\" could not be written").arg(name));
        return;
    }
    m_lastOutcome = Outcome::Done;
}
