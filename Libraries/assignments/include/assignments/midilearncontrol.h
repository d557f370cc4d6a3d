#pragma once
// "Learner": the state-tree face of MIDI learn under each device adapter.
// Its properties switch learn mode on ("Enable": Off, Full, NoteAndChannel,
// CCAndChannel), restart it ("Reset", "EnableAdvancedLearn") and take what
// kind of control the user touched ("ControlMainType", "ControlSubType");
// the information block beside them ("Channel", "Index", "LSBIndex",
// "DoublePrecision", "EncoderType", ...) shows each report of the device's
// learner and sends the user's corrections back.
//
// The control runs on the main thread; the learner lives on the MIDI thread
// and is reached only by queued calls (and the two direct setters), its
// reports come back through a Receiver on the main thread. The learner's
// replacement (setLearner, on the MIDI thread) and the main thread's calls
// into it share one mutex, so no call reaches a learner being deleted. The
// control's own writes of the block are not echoed back to the learner.

#include "assignments/midilearn.h"

#include "state/bindings/propertyblock.h"
#include "state/statenode.h"

#include <QMetaMethod>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <mutex>

namespace ulvoAssignments
{
namespace Midi
{

class MidiLearnControl;

// Hands the learner's reports and the block's changes to the control, on the
// main thread.
class Receiver : public QObject
{
    Q_OBJECT
public:
    explicit Receiver(MidiLearnControl* control);

public slots:
    void onNewAnalysis(ulvoAssignments::Midi::LearnResult result);
    void onInfoChanged();

private:
    const ulvo::refptr<MidiLearnControl> m_control;
};

class MidiLearnControl : public RefcountedStateNode
{
public:
    MidiLearnControl(ulvo::INode* parent, const std::string& name, StateMap* map, bool addToParent);
    ~MidiLearnControl() override;

    // Deletes the current learner and its receiver; takes `learner` (may be
    // null) and restarts it.
    void setLearner(MidiLearn* learner);
    MidiLearn* learner() const { return m_learner.load(std::memory_order_acquire); }
    // Learning: "Enable" is not "Off". Lock-free (the MIDI thread asks for
    // every message).
    bool isActive() const { return m_active.load(std::memory_order_acquire); }

    void reset();
    void stateChanged(Property* property) override;
    void onNewAnalysis(const LearnResult& result);
    void infosChanged();
    void cleanForDestruction(bool recursive) override;

    PropertyBlock* infoBlock() const { return m_block.get(); }
    const LearnResult& storedResult() const { return m_result; }
    // A name as the result stores it: UTF-8, at most 31 bytes, never a
    // character cut in two, zero-terminated.
    static void copyName(const QString& name, char (&out)[LearnResult::kNameBytes]);

private:
    void registerProperties();
    void resetLocked();
    // Queued calls of the learner's slots (under the learner mutex).
    void invokeLocked(const QMetaMethod& method, const LearnResult* argument = nullptr);
    void setSubTypes(const QString& mainType);

    ulvo::refptr<Property> m_enable;
    ulvo::refptr<Property> m_enableAdvanced;
    ulvo::refptr<Property> m_reset;
    ulvo::refptr<Property> m_currentMsgType;
    ulvo::refptr<Property> m_controlMainType;
    ulvo::refptr<Property> m_controlSubType;
    ulvo::refptr<Property> m_progress;
    ulvo::refptr<Property> m_currentStage;
    ulvo::refptr<PropertyBlock> m_block;

    std::recursive_mutex m_learnerMutex;
    std::atomic<MidiLearn*> m_learner { nullptr };
    QPointer<Receiver> m_receiver;
    std::atomic<bool> m_active { false };
    QMetaMethod m_restart;
    QMetaMethod m_changeCurrentResult;
    QMetaMethod m_startAnalyzeEncoderType;
    QMetaEnum m_stage;
    LearnResult m_result;
    bool m_updating = true;
};

} // namespace Midi
} // namespace ulvoAssignments
