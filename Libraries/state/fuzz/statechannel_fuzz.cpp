// The state channel reader as a peer reaches it: the bytes are the stream a
// pipe delivers, taken apart into messages and fed into a state map with
// every translator. Then everything that walks the tree or reads every
// property runs over what arrived: the state file writer, a subtree clone,
// the property dump and each translator's text and JSON form.
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translator.h"

#include "testsupport/fuzzinput.h"
#include "testsupport/fuzzqtapplication.h"

#include <QJsonObject>
#include <QTemporaryDir>

namespace
{

// Types whose translators have no JSON form (asking for it ends the program).
bool hasJsonForm(int type)
{
    return type != 6 && type != 9 && type != 20 && type != 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    MessageHandler handler;
    handler.setProtocol(new MessageHandler::LengthPrefixedProtocol);
    map->setMessageHandlers({ &handler });

    // Delivered in two parts, so messages also arrive split.
    const std::size_t half = size / 2;
    handler.write(reinterpret_cast<const char*>(data), static_cast<int>(half));
    map->process();
    handler.write(reinterpret_cast<const char*>(data + half), static_cast<int>(size - half));
    map->process();

    QStringList roots;
    for (const ulvo::refptr<Property>& property : map->propertiesInPathOrder()) {
        const std::string& path = property->path();
        const std::string::size_type second = path.find('/', 1);
        if (!path.empty() && path[0] == '/' && second != std::string::npos)
            roots.append(QString::fromStdString(path.substr(0, second + 1)));
        if (const ulvo::refptr<Translator> translator = property->translator()) {
            translator->string();
            translator->toString();
            if (hasJsonForm(property->stateType())) {
                QJsonObject json;
                translator->toJson(json, property->state());
            }
        }
    }
    roots.removeDuplicates();
    if (!roots.isEmpty()) {
        QString text;
        StateSerializer(map.get()).saveToString(text, roots, QStringLiteral("1.0"));
        map->cloneStateHierarchy(roots.first().chopped(1).toStdString(), "/FuzzCopy", {});
    }
    static QTemporaryDir folder;
    map->dumpPropertyMap(folder.filePath(QStringLiteral("dump.txt")));
    return 0;
}
