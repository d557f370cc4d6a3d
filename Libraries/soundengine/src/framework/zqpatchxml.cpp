#include "soundengine/framework/zqpatchxml.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqxml.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ZqPatchXml
{

namespace
{

constexpr std::int32_t kText = qkFourCC("text");

const char* textOf(const ZqXML& element)
{
    return element.text() ? element.text() : "";
}

float pinned(float value, float fallback)
{
    if (std::isnan(value))
        return fallback;
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

struct SourcePrefix {
    char second; // the character that tells the sources apart
    const char* prefix;
    int type;
    int offset; // slot = number - offset
};

constexpr SourcePrefix kPrefixes[] = {
    { 'C', "CC", AssignCC, 0 },
    { 'd', "Edit", AssignEdit, 1 },
    { 'e', "Keyswitch", AssignKeyswitch, 1 },
    { 'r', "DrumPad", AssignDrumPad, 1 },
    { 'u', "AutoLane", AssignAutoLane, 1 },
};

// The number after `length` characters of `text`, as "%d" reads it.
bool numberAfter(const char* text, size_t length, int& number)
{
    if (std::strlen(text) < length)
        return false;
    return std::sscanf(text + length, "%d", &number) == 1;
}

std::string destinationText(ZqAssignmentHost& host, const ZqAssignment& a, bool& has)
{
    has = true;
    if (a.getParamIndex() == ZqAssignment::kMute)
        return "Mute";
    if (a.getParamIndex() == ZqAssignment::kSolo)
        return "Solo";
    const qkParameterInfo* info = host.assignmentParameterInfo(a.getPartChainPointer(), a.getParamIndex());
    if (!info || !info->name) {
        has = false;
        return {};
    }
    return info->name;
}

} // namespace

std::string formatNumber(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", static_cast<double>(value));
    size_t length = std::strlen(text);
    while (length > 3 && text[length - 1] == '0')
        --length;
    return std::string(text, length);
}

std::string parameterText(const qkParameterType& type, float value)
{
    if (type.numSteps() == 0)
        return formatNumber(value);
    int count = 0;
    if (type.getItemText(count) && count > 0) {
        char text[kParameterTextSize];
        type.value2string(text, value);
        return text;
    }
    return std::to_string(type.value2int(value));
}

std::string sourceText(int type, int index)
{
    for (const SourcePrefix& p : kPrefixes) {
        if (p.type == type)
            return p.prefix + std::to_string(index + p.offset);
    }
    return {};
}

bool parseSource(const char* text, int& type, int& index)
{
    if (!text || !text[0] || !text[1])
        return false;
    for (const SourcePrefix& p : kPrefixes) {
        if (p.second != text[1])
            continue;
        int number = 0;
        if (!numberAfter(text, std::strlen(p.prefix), number))
            return false;
        const int slot = number - p.offset;
        if (slot < 0 || slot >= ZqPatchAssignments::slotCount(p.type))
            return false;
        type = p.type;
        index = slot;
        return true;
    }
    return false;
}

bool findAndSetParameter(ZqAssignmentHost& host, qkDSP* part, ZqPartChain* chain, const ZqXML& element, int& position)
{
    if (!part || !element.name())
        return false;
    const long i = part->getParameterIndex(element.name(), position + 1);
    if (i < 0)
        return false;
    position = static_cast<int>(i);
    const qkParameterInfo* info = part->getParameterInfo(i);
    if (info && info->type) {
        const qkParameterType& type = *info->type;
        const float d = info->defaultValue;
        int count = 0;
        float v = d;
        if (type.numSteps() != 0 && type.getItemText(count) && count > 0)
            v = type.string2value(textOf(element), d);
        else if (type.numSteps() != 0)
            v = type.int2value(element.getInt(0));
        else
            v = element.getFloat(d);
        v = pinned(v, d);
        if (chain && chain->knobPositions && i < part->getNumParameters(false) && i < chain->numParameters)
            chain->knobPositions[static_cast<size_t>(i)].value = v;
        host.setAssignmentDestination(chain, i, v);
        ZqLOG(4, "  %s = %s (%.4f)", element.name(), textOf(element), static_cast<double>(v));
        return true;
    }
    bool taken = false;
    if (info && info->kind == kText) {
        const char* text = textOf(element);
        taken = part->setData(i, text, static_cast<long>(std::strlen(text) + 1));
    } else {
        int length = 0;
        const std::unique_ptr<unsigned char[]> data = element.getBinary(length);
        taken = part->setData(i, data.get(), data ? length : 0);
    }
    if (taken)
        ZqLOG(4, "  %s = %s", element.name(), textOf(element));
    return taken;
}

void createAssignment(
    ZqAssignmentHost& host, ZqPatchAssignments& assignments, const ZqXML& element, ZqPartChain* chain, bool onlyIfFree)
{
    auto a = std::make_unique<ZqAssignment>();
    a->setPartChainPointer(chain);
    a->setParamIndex(-1);
    const bool isPatch = chain == host.assignmentPatchChain();
    qkDSP* part = chain ? chain->part.get() : nullptr;

    int type = -1;
    int index = -1;
    bool sourceKnown = false;
    const char* sourceTextRead = "";
    const char* destText = "";
    const char* name = nullptr;
    for (const ZqXML* attribute = element.child(); attribute && attribute->isAttribute();
         attribute = attribute->next()) {
        if (attribute->is("Source")) {
            sourceTextRead = textOf(*attribute);
            sourceKnown = parseSource(attribute->text(), type, index);
        } else if (attribute->is("Dest")) {
            destText = textOf(*attribute);
            long param = -1;
            if (const char* text = attribute->text()) {
                if (!isPatch && std::strcmp(text, "Mute") == 0) {
                    param = ZqAssignment::kMute;
                } else if (isPatch) {
                    // The patch's own names come through its host.
                    for (long p = 0; p < 129 && param < 0; ++p) {
                        const qkParameterInfo* info = host.assignmentParameterInfo(chain, p);
                        if (info && info->name && std::strcmp(info->name, text) == 0)
                            param = p;
                    }
                    if (param < 0)
                        param = ZqPatchAssignments::findParamByName(nullptr, text);
                } else {
                    param = ZqPatchAssignments::findParamByName(part, text);
                }
            }
            a->setParamIndex(param);
        } else if (attribute->is("Min")) {
            a->setMin(attribute->getFloat(0.0f));
        } else if (attribute->is("Max")) {
            a->setMax(attribute->getFloat(1.0f));
        } else if (attribute->is("Active")) {
            a->setActive(attribute->getBool(true));
        } else if (attribute->is("Mode")) {
            a->setMode(ZqAssignment::modeFromText(attribute->text()));
        } else if (attribute->is("SourceValue")) {
            a->setSourceValue(attribute->getFloat(0.5f));
        } else if (attribute->is("Name")) {
            name = attribute->text();
        }
    }
    // Ranges from outside stay finite.
    a->setMin(std::isfinite(a->getMin()) ? a->getMin() : 0.0f);
    a->setMax(std::isfinite(a->getMax()) ? a->getMax() : 1.0f);
    a->setSourceValue(pinned(a->getSourceValue(), 0.5f));
    if (sourceKnown && type == AssignAutoLane)
        a->setSourceValue(0.5f);

    bool valid = false;
    if (sourceKnown && type == AssignDrumPad) {
        a->setMode(ZqAssignment::ModeDrumPad);
        a->setParamIndex(0);
        valid = true;
    } else {
        valid = a->getParamIndex() != -1;
    }
    const char* prefix = isPatch ? "" : "  ";
    if (valid && sourceKnown && chain) {
        if (onlyIfFree && !(type == AssignCC && !assignments.getFirstAssignment(type, index)))
            a->setActive(false);
        // createAssignment from XML notifies no observer.
        if (assignments.installAssignment(type, index, std::move(a))) {
            ZqLOG(4, "%s  Assign %s to %s%s", prefix, sourceTextRead, destText, "");
            return;
        }
    }
    if (sourceKnown && name && type <= AssignKeyswitch) {
        assignments.dropDefaultList(type, index);
        assignments.setAssignmentSourceName(type, index, name);
        ZqLOG(4, "  %s name = %s", sourceTextRead, name);
        return;
    }
    ZqLOG(0, "%s  Assign %s to %s%s", prefix, sourceTextRead, destText, " - failed!");
}

ZqXML* storeAssignments(ZqAssignmentHost& host, const ZqPatchAssignments& assignments, ZqPartChain* chain, ZqXML* after)
{
    for (int type = AssignCC; type <= AssignAutoLane; ++type) {
        for (int index = 0; index < ZqPatchAssignments::slotCount(type); ++index) {
            for (const ZqAssignment* a = assignments.getFirstAssignment(type, index); a; a = a->next()) {
                if (a->getPartChainPointer() != chain || a->isDefault())
                    continue;
                ZqXML* element = after->appendString(0, "ZqAssign", nullptr);
                const int attr = ZqXML::kAttribute | ZqXML::kAsLastChild;
                element->appendString(attr, "Source", sourceText(type, index).c_str());
                if (type != AssignDrumPad) {
                    bool has = false;
                    const std::string dest = destinationText(host, *a, has);
                    if (has)
                        element->appendString(attr, "Dest", dest.c_str());
                }
                if (a->getMin() != 0.0f)
                    element->appendString(attr, "Min", formatNumber(a->getMin()).c_str());
                if (a->getMax() != 1.0f)
                    element->appendString(attr, "Max", formatNumber(a->getMax()).c_str());
                if (!a->getActive())
                    element->appendString(attr, "Active", "0");
                const ZqAssignment::Mode mode = a->getMode();
                if (mode != ZqAssignment::ModeNormal && ZqAssignment::modeName(mode))
                    element->appendString(attr, "Mode", ZqAssignment::modeName(mode));
                if (mode == ZqAssignment::ModeRelative
                    || (mode >= ZqAssignment::ModeCurrent && mode <= ZqAssignment::ModeDrumPad))
                    element->appendString(attr, "SourceValue", formatNumber(a->getSourceValue()).c_str());
                after = element;
            }
        }
    }
    return after;
}

ZqXML* storeParams(ZqAssignmentHost& host, const ZqPatchAssignments& assignments, qkDSP* part, ZqPartChain* chain,
    ZqXML* after, bool all, bool withAssignments)
{
    if (!part || !after)
        return after;
    const long count = part->getNumParameters(true);
    const long visible = part->getNumParameters(false);
    for (long i = 0; i < count; ++i) {
        const bool relative = chain && ZqPatchAssignments::hasRelativeAssignments(*chain, i);
        float v = part->getParameter(i);
        if (relative)
            v = ZqPatchAssignments::knobOf(*chain, i)->value;
        const qkParameterInfo* info = host.assignmentParameterInfo(chain, i);
        if (!info)
            info = part->getParameterInfo(i);
        if (!info || !info->name || !info->name[0])
            continue;
        if (!info->type) {
            long length = 0;
            const char* data = part->getData(i, length);
            if (data && length > 0) {
                if (info->kind == kText) {
                    // The stored text, up to its terminator and no further than its block.
                    after = after->appendString(
                        0, info->name, std::string(data, strnlen(data, static_cast<size_t>(length))).c_str());
                } else {
                    const std::unique_ptr<char[]> text = ZqXML::binaryToString(data, static_cast<int>(length));
                    after = after->appendString(0, info->name, text.get());
                }
            } else if (all) {
                after = after->appendString(0, info->name, nullptr);
            }
            continue;
        }
        if (all || i >= visible || relative || v != info->defaultValue)
            after = after->appendString(0, info->name, parameterText(*info->type, v).c_str());
    }
    if (withAssignments)
        after = storeAssignments(host, assignments, chain, after);
    return after;
}

void restorePartParameters(ZqAssignmentHost& host, ZqPatchAssignments& assignments, const ZqXML& partElement,
    ZqPartChain* chain, bool assignmentsActive, bool takeId, std::string* id)
{
    qkDSP* part = chain ? chain->part.get() : nullptr;
    if (part) {
        part->resetParameters();
        const long count = part->getNumParameters(true);
        for (long i = 0; i < count; ++i) {
            const qkParameterInfo* info = part->getParameterInfo(i);
            if (info && info->type)
                host.setAssignmentDestination(chain, i, part->getParameter(i));
        }
    }
    int position = -1;
    for (const ZqXML* child = partElement.child(); child; child = child->next()) {
        if (child->isAttribute()) {
            if (takeId && id && child->is("id"))
                *id = textOf(*child);
            ZqLOG(4, "  %s = %s", child->name(), textOf(*child));
        } else if (child->is("ZqAssign")) {
            createAssignment(host, assignments, *child, chain, !assignmentsActive);
        } else if (!findAndSetParameter(host, part, chain, *child, position)) {
            ZqLOG(4, "  ignored: %s = %s", child->name(), textOf(*child));
        }
    }
}

} // namespace ZqPatchXml
