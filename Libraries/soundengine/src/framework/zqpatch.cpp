#include "soundengine/framework/zqpatch.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/soundenginelogging.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cmath>

namespace
{

bool refuse(const QString& why)
{
    qCWarning(log_vantor_engine).noquote() << "The patch cannot be read:" << why;
    return false;
}

} // namespace

ZqPatch::~ZqPatch() = default;

std::unique_ptr<ZqPatch> ZqPatch::fromText(const char* text, long length, const ZqPartFactory& factory)
{
    if (!text || length <= 0) {
        refuse(QStringLiteral("no text"));
        return nullptr;
    }
    if (length > kMaxTextSize) {
        refuse(QStringLiteral("%1 bytes, more than %2").arg(length).arg(kMaxTextSize));
        return nullptr;
    }
    long size = length;
    if (text[size - 1] == '\0')
        --size;
    QXmlStreamReader reader(QByteArray::fromRawData(text, static_cast<int>(size)));
    std::unique_ptr<ZqPatch> patch(new ZqPatch);
    for (std::atomic<float>& parameter : patch->m_parameters)
        parameter.store(0.0f, std::memory_order_relaxed);

    int depth = 0;
    bool sawRoot = false;
    bool ok = true;
    while (ok && !reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth > kMaxDepth) {
                ok = refuse(QStringLiteral("elements nested deeper than %1").arg(kMaxDepth));
            } else if (depth == 1) {
                if (reader.name() != QLatin1String("ZqPatch"))
                    ok = refuse(QStringLiteral("the top element is not ZqPatch"));
                sawRoot = true;
            } else if (depth == 2 && reader.name() == QLatin1String("ZqPart")) {
                if (patch->numParts() >= kMaxParts) {
                    ok = refuse(QStringLiteral("more than %1 parts").arg(kMaxParts));
                    break;
                }
                const QXmlStreamAttributes attributes = reader.attributes();
                auto part = std::make_unique<Part>();
                part->id = attributes.value(QLatin1String("id")).toString().toStdString();
                part->type = attributes.value(QLatin1String("Type")).toString().toStdString();
                if (attributes.hasAttribute(QLatin1String("Children"))) {
                    bool number = false;
                    part->children = attributes.value(QLatin1String("Children")).toInt(&number);
                    if (!number || part->children < 0)
                        ok = refuse(QStringLiteral("part %1 has a bad child count").arg(patch->numParts()));
                }
                if (ok && !factory.knows(part->type))
                    ok = refuse(QStringLiteral("unknown part type \"%1\"").arg(QString::fromStdString(part->type)));
                if (ok) {
                    part->object = factory.create(part->type);
                    patch->m_parts.push_back(std::move(part));
                }
            } else if (depth == 2 && reader.name() == QLatin1String("LevelTrim")) {
                bool number = false;
                const float trim = reader.readElementText().toFloat(&number);
                --depth; // readElementText consumed the end element
                if (!number || !std::isfinite(trim) || trim < 0.0f)
                    ok = refuse(QStringLiteral("a bad level trim"));
                else
                    patch->m_levelTrim = trim;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (ok && reader.hasError())
        ok = refuse(reader.errorString());
    if (ok && !sawRoot)
        ok = refuse(QStringLiteral("no ZqPatch element"));
    for (int i = 0; ok && i < patch->numParts(); ++i) {
        if (patch->m_parts[static_cast<size_t>(i)]->children > patch->numParts() - 1 - i)
            ok = refuse(QStringLiteral("part %1 has more children than parts follow it").arg(i));
    }
    if (!ok)
        return nullptr;
    return patch;
}

qkDSP* ZqPatch::getPartPointer(int index) const
{
    const Part* found = part(index);
    return found ? found->object.get() : nullptr;
}

const ZqPatch::Part* ZqPatch::part(int index) const
{
    if (index < 0 || index >= numParts())
        return nullptr;
    return m_parts[static_cast<size_t>(index)].get();
}

void ZqPatch::setParameter(int index, float value)
{
    if (index < 0 || index >= kNumParameters || !std::isfinite(value))
        return;
    m_parameters[static_cast<size_t>(index)].store(value, std::memory_order_release);
}

float ZqPatch::getParameter(int index) const
{
    if (index < 0 || index >= kNumParameters)
        return 0.0f;
    return m_parameters[static_cast<size_t>(index)].load(std::memory_order_acquire);
}

void ZqPatch::setPartParameter(int index, long id, float value)
{
    if (index < 0 || index >= numParts() || !std::isfinite(value))
        return;
    Part& target = *m_parts[static_cast<size_t>(index)];
    if (id == kPartMute)
        target.mute.store(value > 0.5f, std::memory_order_release);
    else if (id == kPartSolo)
        target.solo.store(value > 0.5f, std::memory_order_release);
}

void ZqPatch::render(int frames) noexcept
{
    for (const std::unique_ptr<Part>& part : m_parts) {
        if (part->object)
            part->object->render(frames);
    }
}

void ZqPatch::idle()
{
    for (const std::unique_ptr<Part>& part : m_parts) {
        if (part->object)
            part->object->idle();
    }
}
