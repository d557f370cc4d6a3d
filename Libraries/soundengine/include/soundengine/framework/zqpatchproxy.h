#pragma once
// The editing handle on a patch for code outside the audio path (controls,
// editors): its text fields, assignments and parts. Every change tells the
// patch's observers (the codes below) and calls the modification hook.
// Without a patch (none given, or the patch went away) every operation does
// nothing and answers 0, null, false, "" or -1; part indices outside
// 0 .. getNumParts() - 1 are ignored. Idle thread only.

#include "soundengine/framework/zqassignment.h"
#include "soundengine/framework/qkdsp.h"

#include <memory>
#include <string>

class ZqPatch;

// Walking and editing the assignments of an object.
class ZqAssignmentProxy
{
public:
    virtual ~ZqAssignmentProxy() = default;
    virtual ZqAssignment* getFirstAssignment(int type, int index) = 0;
    virtual ZqAssignment* getNextAssignment(ZqAssignment* assignment) = 0;
    virtual void createAssignment(int type, int index, int partIndex, long paramIndex, ZqAssignment::Mode mode,
        ZqAssignment* replaced, float min, float max)
        = 0;
    virtual void deleteAssignment(int type, int index, ZqAssignment* assignment) = 0;
};

// Assignments with MIDI learn: the next controller learns the target.
class ZqProxyWithMidiLearn : public ZqAssignmentProxy
{
public:
    virtual void beginMidiLearn(int partIndex, long paramIndex, bool exclusive, float min, float max, bool removeOthers)
        = 0;
};

// Reaching the parts of an object as proxies.
class ZqPartAccessorProxy
{
public:
    virtual ~ZqPartAccessorProxy() = default;
    virtual qkDSPProxy getPart(int index) = 0;
    virtual int getPartIndex(const qkDSPProxy& part) = 0;
};

class ZqPatchProxy : public qkDSPProxy, public ZqProxyWithMidiLearn, public ZqPartAccessorProxy
{
public:
    // Observer codes the proxy sends (index: the source slot or the part; -1 for the name).
    static constexpr int kCCNameChanged = 129;
    static constexpr int kEditNameChanged = 128;
    static constexpr int kKeyswitchNameChanged = 130;
    static constexpr int kPartRenamed = 131;
    static constexpr int kNameChanged = 132;
    static constexpr int kCCAssignmentsChanged = 133;
    // The patch's text fields (data ids).
    enum TextId : long { CommentText = 105, KeywordsText = 106, AuthorText = 107, NameText = 108 };

    explicit ZqPatchProxy(ZqPatch* patch = nullptr, qkObserver* observer = nullptr);

    ZqPatch* patch() const;

    // The texts; null without a patch, "" for a patch without one.
    const char* getName() { return _getSafeString(NameText); }
    const char* getComment() { return _getSafeString(CommentText); }
    const char* getKeywords() { return _getSafeString(KeywordsText); }
    const char* getAuthor() { return _getSafeString(AuthorText); }
    void setName(const char* name);

    // --- assignments -----------------------------------------------------------------------
    const char* getAssignmentSourceName(int type, int index);
    void setAssignmentSourceName(int type, int index, const char* name);
    ZqAssignment* getFirstAssignment(int type, int index) override;
    ZqAssignment* getNextAssignment(ZqAssignment* assignment) override;
    void createAssignment(int type, int index, int partIndex, long paramIndex, ZqAssignment::Mode mode,
        ZqAssignment* replaced = nullptr, float min = 0.0f, float max = 1.0f) override;
    void changeAssignmentType(int type, int index, ZqAssignment* assignment, ZqAssignment::Mode mode);
    void deleteAssignment(int type, int index, ZqAssignment* assignment) override;
    // The patch's MIDI learn: parameter `paramIndex` of part `partIndex` (negative: the patch).
    void beginMidiLearn(int partIndex, long paramIndex, bool exclusive = false, float min = 0.0f, float max = 1.0f,
        bool removeOthers = false) override;
    // Whether a learn waits; without `keep` a waiting learn is cancelled.
    bool midiLearnWaiting(bool keep);

    // --- parts ----------------------------------------------------------------------------
    int getNumParts() const;
    // A proxy on part `index` (on nothing out of range).
    qkDSPProxy getPart(int index) override;
    int getPartIndex(const qkDSPProxy& part) override;
    int getPartChildren(int index) const;
    std::string getPartType(int index) const;
    std::string getPartName(int index) const;
    float getPartParameter(int index, long param) const;
    // The part's own description of `param` ('mute' and 'solo' included).
    const qkParameterInfo* getPartParameterInfo(int index, long param) const;
    std::unique_ptr<char[]> getPartState(int index, long& length, bool all);
    void setPartParameter(int index, long param, float value);
    bool setPartState(int index, const char* text, long length, bool rename);
    bool setPartParameters(int index, const char* text, long length);
    bool insertPart(int index, const char* text, long length, bool assignmentsActive);
    bool deletePart(int index);
    bool replacePart(int index, const char* text, long length, bool assignmentsActive);
    // Gives part `index` a subtree of `children` parts, stretching the parents
    // that enclose it so that the new subtree stays inside them.
    void setPartChildren(int index, int children);
    bool setPartName(int index, const char* name);

protected:
    const char* _getSafeString(long id);
    void _setSafeString(long id, const char* text);
    // Codes 133 + type and then the source name's code for `type` (0, 1, 2), then the hook.
    void _notifyAssignmentChange(int type, int index);

private:
    bool validPart(int index) const;
};
