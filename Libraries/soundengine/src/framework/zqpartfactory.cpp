// The registry's own workings; the program's table of part types and their
// classes is the parts' (src/parts/registry/builtinparts.cpp), so nothing here knows a
// part class but the minimal one.
#include "soundengine/framework/zqpartfactory.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqvoice.h"

#include <algorithm>

namespace
{

std::unique_ptr<qkDSP> makeZqPart(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
{
    return std::make_unique<ZqPart>(parent, streamInfo);
}

} // namespace

ZqPartFactory::ZqPartFactory(Filler filler)
    : m_filler(filler)
{
}

void ZqPartFactory::registerMinimalZqParts(ZqPartFactory& factory)
{
    factory.registerType("ZqPart", &makeZqPart, ZqPartChain::Effect);
}

void ZqPartFactory::fill() const
{
    std::call_once(m_filled, [this] {
        if (m_filler)
            m_filler(const_cast<ZqPartFactory&>(*this));
    });
}

void ZqPartFactory::registerType(const std::string& type, PartCreator creator, int category, int voiceBytes)
{
    Row row;
    row.name = type;
    if (creator)
        row.creator = creator;
    row.category = category;
    row.voiceBytes = voiceBytes;
    m_rows.push_back(std::move(row));
}

void ZqPartFactory::registerType(const std::string& type, Creator creator)
{
    Row row;
    row.name = type;
    if (creator)
        row.creator = [creator = std::move(creator)](qkDSP_Parent*, qkStreamInfo*) { return creator(); };
    m_rows.push_back(std::move(row));
}

bool ZqPartFactory::setCreator(const std::string& type, PartCreator creator, int voiceBytes)
{
    for (Row& row : m_rows) {
        if (row.name == type) {
            row.creator = creator;
            row.voiceBytes = voiceBytes;
            return true;
        }
    }
    return false;
}

const ZqPartFactory::Row* ZqPartFactory::find(const std::string& type) const
{
    fill();
    for (const Row& row : m_rows) {
        if (row.name == type)
            return &row;
    }
    return nullptr;
}

bool ZqPartFactory::knows(const std::string& type) const
{
    return find(type) != nullptr;
}

std::unique_ptr<qkDSP> ZqPartFactory::create(
    const std::string& type, qkDSP_Parent* parent, qkStreamInfo* streamInfo) const
{
    const Row* row = find(type);
    if (!row || !row->creator)
        return nullptr;
    if (!ZqVoiceManager::checkMaxVoiceBytes(row->voiceBytes)) {
        ZqLOG(0,
            "ZqPartFactory: failed to create \"%s\": its voice state of %d bytes does not fit the voice block of %d "
            "bytes",
            type.c_str(), row->voiceBytes, ZqVoiceManager::maxVoiceBytes());
        return nullptr;
    }
    return row->creator(parent, streamInfo);
}

void ZqPartFactory::create(
    ZqPartChain* chain, const char* typeName, qkDSP_Parent* parent, qkStreamInfo* streamInfo) const
{
    if (!chain || !typeName)
        return;
    const Row* row = find(typeName);
    if (!row) {
        ZqLOG(0, "ZqPartFactory: failed to create \"%s\": no such part type", typeName);
        return;
    }
    if (!row->creator) {
        ZqLOG(0, "ZqPartFactory: failed to create \"%s\": its class is not built yet", typeName);
        return;
    }
    chain->type = row->name.c_str();
    chain->part = create(row->name, parent, streamInfo);
    if (!chain->part)
        return;
    chain->category = row->category;
    chain->receivesMidi = row->category >= 0 && row->category <= 3;
    chain->isMidiPart = row->category == 0 || row->category == 1;
}

int ZqPartFactory::partCategory(const char* typeName) const
{
    if (!typeName)
        return -1;
    for (const Row& row : m_rows) {
        if (row.name == typeName)
            return row.category;
    }
    return -1;
}

const std::deque<ZqPartFactory::Row>& ZqPartFactory::rows() const
{
    fill();
    return m_rows;
}

int ZqPartFactory::largestVoiceState() const
{
    int largest = 0;
    for (const Row& row : rows())
        largest = std::max(largest, row.voiceBytes);
    return largest;
}
