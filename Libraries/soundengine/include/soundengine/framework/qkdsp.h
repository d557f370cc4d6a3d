#pragma once
// The object base of the sound engine: every part, effect, patch and
// instance is a qkDSP, a node of the DSP object tree under its parent, with
// numbered parameters (normalised values 0..1 described by a static
// qkParameterInfo table; entries from the visible count on are hidden),
// data blocks by four-character id, default (do-nothing) processing, the
// parameters as node attributes by name, and one observer: in practice the
// object's ZqObserverChain, which fans notifications out and defers the
// parameter changes made off the idle thread to the object's idle().
//
// Threads. render, midi, resync and setParameter run on the audio thread and
// allocate, lock and log nothing; construction, destroy, idle, observers and
// the attribute queries run on the idle thread. A parameter the object
// changes by itself (changeParameterByItself, lock-free) reaches the
// observers from idle() as code 2.

#include "soundengine/framework/qkparametertype.h"

#include "ulvo/node.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class qkDSP;
class qkStreamInfo;
class ZqObserverChain;

// A MIDI message as parts take it: status, two data bytes and a zero.
using qkMidiMessage = std::array<std::uint8_t, 4>;

// A four-character code packed into 32 bits, first character highest ('Zqin', 'mute').
constexpr long qkFourCC(const char (&code)[5])
{
    return (static_cast<long>(static_cast<unsigned char>(code[0])) << 24)
        | (static_cast<long>(static_cast<unsigned char>(code[1])) << 16)
        | (static_cast<long>(static_cast<unsigned char>(code[2])) << 8)
        | static_cast<long>(static_cast<unsigned char>(code[3]));
}

// Describes one parameter; a part type keeps a static table of them indexed
// by parameter number. The texts and the type are not owned and outlive the table.
struct qkParameterInfo {
    std::int32_t index = 0;
    // Identifier for lookups and the attribute name; empty or null for none.
    const char* name = "";
    // 0 for an ordinary parameter, or a code such as 'text' or 'butn'.
    std::int32_t kind = 0;
    float defaultValue = 0.0f;
    const char* displayName = nullptr;
    const qkParameterType* type = nullptr;
    const char* description = nullptr;
    std::int32_t flags = 0;

    constexpr qkParameterInfo() = default;
    // The short form: name, default and type.
    constexpr qkParameterInfo(const char* name, float defaultValue, const qkParameterType* type)
        : name(name)
        , defaultValue(defaultValue)
        , type(type)
    {
    }
    // An ordinary parameter with a display name beside its name.
    static constexpr qkParameterInfo withDisplay(
        const char* name, const char* displayName, float defaultValue, const qkParameterType* type)
    {
        qkParameterInfo info(name, defaultValue, type);
        info.displayName = displayName;
        return info;
    }
    constexpr qkParameterInfo(std::int32_t index, const char* name, std::int32_t kind, float defaultValue,
        const char* displayName, const qkParameterType* type, const char* description, std::int32_t flags)
        : index(index)
        , name(name)
        , kind(kind)
        , defaultValue(defaultValue)
        , displayName(displayName)
        , type(type)
        , description(description)
        , flags(flags)
    {
    }
};

class qkObserver
{
public:
    // Notification kinds.
    enum Code : int {
        kObjectGone = 0, // the object goes away (index -1); it must not be used any more
        kParameterSet = 1, // a parameter was set (index, new value)
        kParameterChanged = 2, // the object changed a parameter by itself (index, value)
        kGestureBegins = 3, // a user gesture on the parameter begins
        kGestureEnds = 4,
        kDataChanged = 5, // the data of an id changed (the id in index)
    };

    virtual ~qkObserver();
    virtual void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) = 0;
    // Called from the object's idle pass.
    virtual void idle();
    // Whether the observer wants parameter notifications on whatever thread
    // they happen (asked once, when it is added to a chain). False by default.
    virtual bool acceptsImmediateNotify() const;
};

namespace ulvoPlugin
{

class IDSPInterface;

// What a DSP object offers its children (and its own parent): data by id and
// hearing of their parameter changes.
class IDSPParentInterface
{
public:
    virtual ~IDSPParentInterface() = default;
    // Hands data to the object; false when it refuses it.
    virtual bool setData(long id, const void* data, long size) = 0;
    // The data of `id` and its size in bytes; null and 0 when there is none.
    virtual const char* getData(long id, long& size) = 0;
    virtual long listChunk(int index) const = 0;
    virtual void parameterChanged(IDSPInterface* child, long index, float value) = 0;
    virtual void parameterDisplayChanged(IDSPInterface* child, long index) = 0;
};

class IMIDIInterface
{
public:
    virtual ~IMIDIInterface() = default;
    virtual long midi(const unsigned char* message) = 0;
    virtual long midi(const unsigned char* message, int, bool) = 0;
    virtual void idle() = 0;
};

class IDSPInterface : public IDSPParentInterface, public IMIDIInterface
{
public:
    // Tells the observer the object goes away, then deletes it.
    virtual void destroy() = 0;
    virtual void resync(long flags, double beat) = 0;
    virtual void render(float** inputs, float** outputs, long frames, long& flags, long offset) = 0;
    virtual long getNumParameters(bool includeHidden) const = 0;
    virtual void setParameter(long index, float value) = 0;
    virtual float getParameter(long index) const = 0;
    virtual const qkParameterInfo* getParameterInfo(long index) = 0;
    virtual float getParameterExtra(long index, int& extra) = 0;
};

} // namespace ulvoPlugin

// The parent side of DSP objects: a node that answers every request with nothing.
class qkDSP_Parent : public ulvo::Node, public ulvoPlugin::IDSPParentInterface
{
public:
    qkDSP_Parent();
    ~qkDSP_Parent() override;
    qkDSP_Parent(const qkDSP_Parent&) = delete;
    qkDSP_Parent& operator=(const qkDSP_Parent&) = delete;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    long listChunk(int index) const override;
    void parameterChanged(ulvoPlugin::IDSPInterface* child, long index, float value) override;
    void parameterDisplayChanged(ulvoPlugin::IDSPInterface* child, long index) override;
};

class qkDSP : public qkDSP_Parent, public ulvoPlugin::IDSPInterface
{
public:
    // Render flag bits.
    static constexpr long kFlagInputsSilent = 1;
    static constexpr long kFlagOutputSilent = 2;
    static constexpr long kFlagClearOutputs = 4;
    // The base clears at most this many output channels.
    static constexpr int kMaxClearedChannels = 6;

    // Resync flag bits.
    static constexpr long kResyncStopped = 0x02;
    static constexpr long kResyncRunning = 0x04;
    static constexpr long kResyncJump = 0x08;
    static constexpr long kResyncTempo = 0x20;
    static constexpr long kResyncBarLength = 0x40;

    // A node of `parent`'s tree (none when null); the derived constructor
    // then calls initParams with its static table.
    qkDSP(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    // The form for tables built at run time: the object keeps the table.
    explicit qkDSP(
        std::vector<qkParameterInfo> parameters, qkDSP_Parent* parent = nullptr, qkStreamInfo* streamInfo = nullptr);
    // Tells the observer the object goes away (unless destroy() did), then
    // frees the attributes, the values and the observer.
    ~qkDSP() override;
    qkDSP(const qkDSP&) = delete;
    qkDSP& operator=(const qkDSP&) = delete;

    // --- node attributes: the named parameters -----------------------------------------
    std::list<ulvo::INode::IAttribute*> attributes() override;
    ulvo::INode::IAttribute* attribute(const std::string& name) override;
    bool hasAttribute(const std::string& name) override;

    // --- data and the parent side ------------------------------------------------------------
    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    long listChunk(int index) const override;
    // Forwards a child that is a qkDSP to parameterChanged(qkDSP*, ...).
    void parameterChanged(ulvoPlugin::IDSPInterface* child, long index, float value) override;
    void parameterDisplayChanged(ulvoPlugin::IDSPInterface* child, long index) override;
    // The hook for parents; nothing in the base.
    virtual void parameterChanged(qkDSP* child, long index, float value);

    // --- processing ---------------------------------------------------------------------------------
    void destroy() override;
    // Takes the stream info when not null.
    virtual void reset(qkStreamInfo* streamInfo);
    void resync(long flags, double beat) override;
    virtual void repitch();
    virtual void resetState();
    virtual void resetDezip();
    // Only with kFlagClearOutputs: clears that bit and writes silence into
    // up to six output channels of the stream; otherwise leaves the outputs.
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    // One block of `frames` frames for objects without audio buffers. The base does nothing.
    virtual void render(int frames) noexcept;
    long midi(const unsigned char* message) override;
    // Calls midi(message).
    long midi(const unsigned char* message, int, bool) override;
    // Takes a MIDI message for the object's next render; false when it was
    // not taken. The base takes none.
    virtual bool midi(const qkMidiMessage& message);
    virtual bool isParentZqPatch() const;
    // Delivers the changes the object made by itself (code 2), then the observer's idle.
    void idle() override;

    // --- parameters -----------------------------------------------------------------------------
    long getNumParameters(bool includeHidden) const override;
    long numParameters() const { return getNumParameters(true); }
    // The index of the parameter named `name` (case-sensitive), searched from
    // `startIndex` to the end and then from 0; -1 when none has it.
    long getParameterIndex(const char* name, int startIndex) const;
    // Stores the value (pinned to 0..1; a value that is not finite is refused)
    // and notifies the observer with code 1.
    void setParameter(long index, float value) override;
    // The current value; 0 for an index out of range.
    float getParameter(long index) const override;
    float getParameterExtra(long index, int& extra) override;
    // Every value back to its default, without notifying.
    void resetParameters();
    // The table entry; null out of range or without a table.
    const qkParameterInfo* getParameterInfo(long index) override;

    // --- observers ------------------------------------------------------------------------------
    // Replaces the observer (the object owns it; a replaced one is kept until
    // the object goes, since a notify may still be walking it).
    void setObserver(qkObserver* observer);
    qkObserver* observer() const { return m_observer.load(std::memory_order_acquire); }
    // The object's observer chain, made and installed on first need (idle thread).
    ZqObserverChain* observerChain();
    // Adds `observer` to the chain once; false for null.
    bool addObserver(qkObserver* observer);
    void removeObserver(qkObserver* observer);

    // Any thread, the audio thread included: stores a value the object gave
    // itself and marks it for idle().
    void changeParameterByItself(long index, float value) noexcept;

    qkDSP_Parent* getParent() const { return m_parent; }
    qkStreamInfo* getStreamInfo() const { return m_streamInfo; }

    // A parameter as a node attribute: the object and the index.
    class qkParameter : public ulvo::INode::IAttribute
    {
    public:
        qkParameter(qkDSP* owner, std::int32_t index)
            : m_owner(owner)
            , m_index(index)
        {
        }
        qkDSP* owner() const { return m_owner; }
        std::int32_t index() const { return m_index; }

    private:
        qkDSP* const m_owner;
        const std::int32_t m_index;
    };

protected:
    // Called by every derived constructor: the table (not owned), the count
    // of visible parameters and of all; values take their defaults. A second
    // call reuses the values of the first and never asks for more.
    void initParams(const qkParameterInfo* table, long visibleCount, long parameterCount);
    void initParameter(long index);
    void notifyObservers(int code, int index, float value, const void* data, int size);
    // Stores a value without telling anyone.
    void storeParameter(long index, float value) noexcept;

private:
    bool validIndex(long index) const noexcept { return index >= 0 && index < m_parameterCount; }

    qkDSP_Parent* const m_parent;
    qkStreamInfo* m_streamInfo = nullptr;
    std::unique_ptr<std::atomic<float>[]> m_values;
    std::unique_ptr<std::atomic<bool>[]> m_changedByItself;
    long m_allocated = 0;
    const qkParameterInfo* m_parameterInfo = nullptr;
    long m_visibleCount = 0;
    long m_parameterCount = 0;
    std::map<std::string, std::unique_ptr<qkParameter>> m_parameterAttributes;
    std::atomic<qkObserver*> m_observer { nullptr };
    std::vector<std::unique_ptr<qkObserver>> m_observers; // the installed one and those it replaced
    std::atomic<bool> m_anyChangedByItself { false };
    bool m_goneSent = false;
    std::vector<qkParameterInfo> m_ownTable;
};

// The process-wide hook that proxies call whenever they change something
// (undo, document-modified marks: the installer's business), with the
// changed object: the instance for instance-level operations, the patch or
// part otherwise. None is set at start.
using ZqModificationHook = void (*)(qkDSP* changed);
// Installs `hook` (null for none) and answers the previous one.
ZqModificationHook ZqSetModificationNotify(ZqModificationHook hook);
// Calls the installed hook, if any, with `changed`.
void ZqNotifyModification(qkDSP* changed);

// A handle on one DSP object for code outside the audio path: it sits in the
// object's observer chain, forwards the object's notifications to its
// client's observer and forgets the object when it goes away (code 0). Its
// parameter access knows patches: a part inside a patch is read and written
// through the patch, so that assignments, mute and solo apply. Idle thread
// only (the object's chain may call notify from the audio thread).
class qkDSPProxy : public qkObserver
{
public:
    explicit qkDSPProxy(qkDSP* dsp = nullptr, qkObserver* observer = nullptr);
    // The same object, attached anew, without the other's client observer.
    qkDSPProxy(const qkDSPProxy& other);
    // Watches the other's object; the client observer stays.
    qkDSPProxy& operator=(const qkDSPProxy& other);
    ~qkDSPProxy() override;

    void setDSP(qkDSP* dsp);
    void setObserver(qkObserver* observer);
    qkDSP* dsp() const { return m_dsp.load(std::memory_order_acquire); }
    qkDSP* getDSP() const { return dsp(); }
    const void* uid() const { return dsp(); }

    void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) override;
    void idle() override;
    bool acceptsImmediateNotify() const override { return false; }

    long getNumParameters(bool includeHidden) const;
    // A part inside a patch goes through the patch's setPartParameter (its
    // knob positions, relative assignments, mute and solo); anything else
    // through its own setParameter. The hook hears of a changed value first.
    void setParameter(long index, float value);
    // A part inside a patch answers the patch's view of it (its knob position).
    float getParameter(long index) const;
    // The stored value: a patch's without its override, 'mute' and 'solo' 0.
    float getParameterDirect(long index) const;
    // PI_Mute and PI_Solo for 'mute' and 'solo', else the object's.
    const qkParameterInfo* getParameterInfo(long index) const;
    bool setData(long id, const void* data, long length);
    // setData without the modification hook.
    bool setDataNonModifying(long id, const void* data, long length);
    const char* getData(long id, long& length);
    // Code 3 (begin) or 4 (end) for `index` through the object's observers.
    void beginEndParameterChange(long index, bool begin);

protected:
    void _addtoObserverChain();
    void _delfromObserverChain();
    // Notifies every observer of the watched object.
    void send(int code, int index) const;

private:
    std::atomic<qkDSP*> m_dsp { nullptr };
    std::atomic<qkObserver*> m_observer { nullptr };
};
