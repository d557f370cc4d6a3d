#include "soundengine/framework/zqpatchproxy.h"

#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpatch.h"

#include <cstring>

namespace
{

constexpr long kMuteId = qkFourCC("mute");
constexpr long kSoloId = qkFourCC("solo");

// The source-name code of an assignment type; 0 for types without names.
int sourceNameCode(int type)
{
    switch (type) {
    case AssignCC:
        return ZqPatchProxy::kCCNameChanged;
    case AssignEdit:
        return ZqPatchProxy::kEditNameChanged;
    case AssignKeyswitch:
        return ZqPatchProxy::kKeyswitchNameChanged;
    default:
        return 0;
    }
}

} // namespace

ZqPatchProxy::ZqPatchProxy(ZqPatch* patch, qkObserver* observer)
    : qkDSPProxy(patch, observer)
{
}

ZqPatch* ZqPatchProxy::patch() const
{
    // setDSP may have pointed the proxy at another kind of object: that is no patch.
    return dynamic_cast<ZqPatch*>(dsp());
}

bool ZqPatchProxy::validPart(int index) const
{
    const ZqPatch* p = patch();
    return p && index >= 0 && index < p->getNumParts();
}

const char* ZqPatchProxy::_getSafeString(long id)
{
    ZqPatch* p = patch();
    if (!p)
        return nullptr;
    long size = 0;
    const char* text = p->getData(id, size);
    return text && size > 0 ? text : "";
}

void ZqPatchProxy::_setSafeString(long id, const char* text)
{
    if (ZqPatch* p = patch())
        (void)p->setData(id, text, text ? static_cast<long>(std::strlen(text) + 1) : 0);
}

void ZqPatchProxy::setName(const char* name)
{
    ZqPatch* p = patch();
    if (!p)
        return;
    _setSafeString(NameText, name);
    send(kNameChanged, -1);
    ZqNotifyModification(p);
}

// --- assignments ---------------------------------------------------------------------------

const char* ZqPatchProxy::getAssignmentSourceName(int type, int index)
{
    ZqPatch* p = patch();
    return p ? p->assignments().getAssignmentSourceName(type, index) : nullptr;
}

void ZqPatchProxy::setAssignmentSourceName(int type, int index, const char* name)
{
    ZqPatch* p = patch();
    if (!p)
        return;
    p->assignments().setAssignmentSourceName(type, index, name);
    if (const int code = sourceNameCode(type))
        send(code, index);
    ZqNotifyModification(p);
}

ZqAssignment* ZqPatchProxy::getFirstAssignment(int type, int index)
{
    ZqPatch* p = patch();
    return p ? p->assignments().getFirstAssignment(type, index) : nullptr;
}

ZqAssignment* ZqPatchProxy::getNextAssignment(ZqAssignment* assignment)
{
    return patch() ? ZqPatchAssignments::getNextAssignment(assignment) : nullptr;
}

void ZqPatchProxy::createAssignment(int type, int index, int partIndex, long paramIndex, ZqAssignment::Mode mode,
    ZqAssignment* replaced, float min, float max)
{
    ZqPatch* p = patch();
    if (!p)
        return;
    p->assignments().createAssignment(type, index, partIndex, paramIndex, mode, replaced, min, max);
    _notifyAssignmentChange(type, index);
}

void ZqPatchProxy::changeAssignmentType(int type, int index, ZqAssignment* assignment, ZqAssignment::Mode mode)
{
    ZqPatch* p = patch();
    if (!p)
        return;
    p->assignments().changeAssignmentType(type, index, assignment, mode);
    _notifyAssignmentChange(type, index);
}

void ZqPatchProxy::deleteAssignment(int type, int index, ZqAssignment* assignment)
{
    ZqPatch* p = patch();
    if (!p)
        return;
    p->assignments().deleteAssignment(type, index, assignment);
    _notifyAssignmentChange(type, index);
}

void ZqPatchProxy::beginMidiLearn(
    int partIndex, long paramIndex, bool exclusive, float min, float max, bool removeOthers)
{
    if (ZqPatch* p = patch())
        p->beginMidiLearn(partIndex, paramIndex, exclusive, min, max, removeOthers);
}

bool ZqPatchProxy::midiLearnWaiting(bool keep)
{
    ZqPatch* p = patch();
    return p && p->midiLearnWaiting(keep);
}

void ZqPatchProxy::_notifyAssignmentChange(int type, int index)
{
    const int nameCode = sourceNameCode(type);
    if (!nameCode)
        return;
    send(kCCAssignmentsChanged + type, index);
    send(nameCode, index);
    ZqNotifyModification(patch());
}

// --- parts ---------------------------------------------------------------------------------

int ZqPatchProxy::getNumParts() const
{
    const ZqPatch* p = patch();
    return p ? p->getNumParts() : 0;
}

qkDSPProxy ZqPatchProxy::getPart(int index)
{
    return qkDSPProxy(validPart(index) ? patch()->getPartPointer(index) : nullptr);
}

int ZqPatchProxy::getPartIndex(const qkDSPProxy& part)
{
    const ZqPatch* p = patch();
    return p ? p->getPartIndex(part.getDSP()) : -1;
}

int ZqPatchProxy::getPartChildren(int index) const
{
    return validPart(index) ? patch()->getPartChildren(index) : 0;
}

std::string ZqPatchProxy::getPartType(int index) const
{
    return validPart(index) ? patch()->getPartType(index) : std::string();
}

std::string ZqPatchProxy::getPartName(int index) const
{
    return validPart(index) ? patch()->getPartName(index) : std::string();
}

float ZqPatchProxy::getPartParameter(int index, long param) const
{
    return validPart(index) ? patch()->getPartParameter(index, param) : 0.0f;
}

const qkParameterInfo* ZqPatchProxy::getPartParameterInfo(int index, long param) const
{
    if (!validPart(index))
        return nullptr;
    if (param == kMuteId)
        return &PI_Mute;
    if (param == kSoloId)
        return &PI_Solo;
    qkDSP* part = patch()->getPartPointer(index);
    return part ? part->getParameterInfo(param) : nullptr;
}

std::unique_ptr<char[]> ZqPatchProxy::getPartState(int index, long& length, bool all)
{
    length = 0;
    return validPart(index) ? patch()->getPartState(index, length, all) : nullptr;
}

void ZqPatchProxy::setPartParameter(int index, long param, float value)
{
    if (!validPart(index))
        return;
    ZqNotifyModification(patch());
    patch()->setPartParameter(index, param, value);
}

bool ZqPatchProxy::setPartState(int index, const char* text, long length, bool rename)
{
    return validPart(index) && patch()->setPartState(index, text, length, rename, true);
}

bool ZqPatchProxy::setPartParameters(int index, const char* text, long length)
{
    ZqPatch* p = patch();
    if (!p)
        return false;
    ZqNotifyModification(p);
    return p->setPartParameters(index, text, length, true);
}

bool ZqPatchProxy::insertPart(int index, const char* text, long length, bool assignmentsActive)
{
    ZqPatch* p = patch();
    if (!p)
        return false;
    ZqNotifyModification(p);
    return p->insertPart(index, text, length, assignmentsActive);
}

bool ZqPatchProxy::deletePart(int index)
{
    ZqPatch* p = patch();
    if (!p)
        return false;
    ZqNotifyModification(p);
    return p->deletePart(index);
}

bool ZqPatchProxy::replacePart(int index, const char* text, long length, bool assignmentsActive)
{
    ZqPatch* p = patch();
    if (!p)
        return false;
    ZqNotifyModification(p);
    return p->replacePart(index, text, length, assignmentsActive, true);
}

void ZqPatchProxy::setPartChildren(int index, int children)
{
    ZqPatch* p = patch();
    if (!p)
        return;
    ZqNotifyModification(p);
    // Parents whose subtree reaches past `index` but not past its new end grow to hold it.
    for (int j = 0; j < index; ++j) {
        const int end = j + p->getPartChildren(j) + 1;
        if (end > index && end < index + children + 1)
            p->setPartChildren(j, index + children - j);
    }
    p->setPartChildren(index, children);
}

bool ZqPatchProxy::setPartName(int index, const char* name)
{
    if (!validPart(index))
        return false;
    patch()->setPartName(index, name);
    send(kPartRenamed, index);
    ZqNotifyModification(patch());
    return true;
}
