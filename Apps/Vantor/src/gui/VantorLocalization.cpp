#include "gui/VantorLocalization.h"

#include "Utils.h"
#include "VantorLogging.h"
#include "gui/GuiSettings.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace
{

const char* const kLanguageKey = "Language";
const char* const kLanguageContext = "AAA__Language__AAA";
const char* const kLanguageNameText = "LANGUAGENAME";
constexpr int kCodeLength = 5;
constexpr int kSuffixLength = 3;

} // namespace

VantorLocalization::VantorLocalization(ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, "Localization", map, parent != nullptr)
{
}

VantorLocalization::~VantorLocalization() = default;

QString VantorLocalization::translationsFolder() const
{
    return m_translationsFolder.isEmpty() ? Utils::getDir(QStringLiteral("translations")) : m_translationsFolder;
}

QString VantorLocalization::localeCodeOf(const QString& fileName)
{
    if (fileName.size() < kCodeLength + kSuffixLength)
        return QString();
    return fileName.mid(fileName.size() - kSuffixLength - kCodeLength, kCodeLength);
}

void VantorLocalization::grabTranslationFiles()
{
    const QDir folder(translationsFolder());
    m_languages.clear();
    const QFileInfoList files
        = folder.entryInfoList({ QStringLiteral("*.qm") }, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        const QString code = localeCodeOf(file.fileName());
        if (code.isEmpty()) {
            qCWarning(log_vantor_gui) << "Passing over the translation file" << file.fileName()
                                      << "- its name holds no locale code";
            continue;
        }
        if (file.size() > kMaxFileBytes) {
            qCWarning(log_vantor_gui) << "Passing over the translation file" << file.fileName() << "- larger than"
                                      << kMaxFileBytes << "bytes";
            continue;
        }
        QString name = QLocale::languageToString(QLocale(code).language());
        QTranslator translator;
        if (translator.load(file.absoluteFilePath()))
            name = translator.translate(kLanguageContext, kLanguageNameText);
        else
            qCWarning(log_vantor_gui).noquote() << "Could not load:" << QStringLiteral("\"%1\"").arg(file.fileName());
        m_languages.insert(name, code);
    }
}

void VantorLocalization::initializeLocalization()
{
    grabTranslationFiles();
    const QSettings settings;
    const QString stored = GuiSettings::value(settings, QLatin1String(kLanguageKey)).toString();
    QString chosen;
    for (auto it = m_languages.cbegin(); it != m_languages.cend(); ++it) {
        if (it.value() == stored) {
            chosen = it.key();
            break;
        }
    }
    const QStringList names = m_languages.keys();
    const int index = names.indexOf(chosen);
    m_selectLanguage = registerProperty(
        "SelectLanguage", StringListTranslator::createInitialState(index, index, names, 0, false), Observe | Force);
}

void VantorLocalization::stateChanged(Property* property)
{
    if (!property || property != m_selectLanguage.get())
        return;
    const ulvo::refptr<Translator> holder = property->translator();
    auto* list = qobject_cast<StringListTranslator*>(holder.get());
    if (!list)
        return;
    QSettings().setValue(QLatin1String(kLanguageKey), m_languages.value(list->string()));
}
