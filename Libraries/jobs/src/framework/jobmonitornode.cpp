#include "jobs/framework/jobmonitornode.h"

#include "jobs/framework/jobcontroller.h"

#include "state/statemap.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <iterator>
#include <vector>

namespace
{

// The entries of "Status", in order; the node sets them by index.
enum Status : int { kNew, kRunning, kFailed, kSucceeded };
const char* const kStatusTexts[] = { "New", "Running", "Failed", "Succeeded" };

template <class T> T* translatorOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

// The states every node starts from are built once: states share their
// bytes and are never written once handed on.
const State& initialStatus()
{
    static const State status = StringListTranslator::createInitialStateCStr(
        kNew, kNew, { std::begin(kStatusTexts), std::end(kStatusTexts) }, 0, true);
    return status;
}

const State& initialProgress()
{
    static const State progress
        = NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, 0.0f, "%.2f%%", 0);
    return progress;
}

const State& initialText()
{
    static const State text = StringTranslator::createInitialState();
    return text;
}

const State& initialTrigger()
{
    static const State trigger = ActionTriggerTranslator::createInitialState(false, false, "Off", "Triggered");
    return trigger;
}

} // namespace

JobMonitorNode::JobMonitorNode(ThreadWeaver::JobPointer job, const QString& displayName, const QString& iconName,
    ulvo::INode* parent, const std::string& name, StateMap* stateMap, bool interruptable, bool addToParent)
    : StateNode(parent, name, stateMap, addToParent)
    , m_job(std::move(job))
    , m_interruptable(interruptable)
{
    // One pass over the state map for all six.
    const std::vector<ulvo::refptr<Property>> properties = registerProperties({
        { "Status", initialStatus(), 0 },
        { "Progress", initialProgress(), 0 },
        { "ProgressMessage", initialText(), 0 },
        { "Name", StringTranslator::createInitialState(displayName.toStdString(), false), 0 },
        { "Icon", StringTranslator::createInitialState(iconName.toStdString(), false), 0 },
        { "RequestAbort", initialTrigger(), Observe },
    });
    if (properties.size() == 6) {
        m_status = properties[0];
        m_progress = properties[1];
        m_progressMessage = properties[2];
        m_name = properties[3];
        m_icon = properties[4];
        m_requestAbort = properties[5];
    }

    ulvo::refptr<Translator> holder;
    if (auto* trigger = translatorOf<ActionTriggerTranslator>(m_requestAbort, holder))
        trigger->setEditable(interruptable);
}

JobMonitorNode::~JobMonitorNode() = default;

QString JobMonitorNode::displayName() const
{
    ulvo::refptr<Translator> holder;
    auto* name = translatorOf<StringTranslator>(m_name, holder);
    return name != nullptr ? name->string() : QString();
}

void JobMonitorNode::retireProperties()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    // Paths are taken first: once the node has left its parent its own path
    // no longer lies under "/Jobs".
    std::vector<std::string> paths { absolutePropertyPath("children") };
    for (const ulvo::refptr<Property>* property :
        { &m_status, &m_progress, &m_progressMessage, &m_name, &m_icon, &m_requestAbort })
        if (*property)
            paths.push_back((*property)->path());
    // Taken apart before the properties go: that leaves the parent and
    // empties the child list through the property the node still holds.
    cleanForDestruction(false);
    map->sendStatesDying(paths);
}

void JobMonitorNode::setStatus(int status)
{
    ulvo::refptr<Translator> holder;
    if (auto* list = translatorOf<StringListTranslator>(m_status, holder))
        list->setCurrentIdx(status);
}

void JobMonitorNode::onJobStarted(ThreadWeaver::JobPointer)
{
    setStatus(kRunning);
}

void JobMonitorNode::onJobFailed(ThreadWeaver::JobPointer)
{
    setStatus(kFailed);
    m_failed = true;
}

void JobMonitorNode::onJobDone(ThreadWeaver::JobPointer)
{
    if (!m_failed)
        setStatus(kSucceeded);
}

void JobMonitorNode::onJobProgress(ThreadWeaver::JobPointer, float progress)
{
    ulvo::refptr<Translator> holder;
    auto* value = translatorOf<NormalizedFloatTranslator>(m_progress, holder);
    if (value == nullptr)
        return;
    const bool known = progress >= 0.0f;
    if (value->editable() != known)
        value->setEditable(known);
    // A job that cannot tell its progress keeps the value shown.
    if (known)
        value->setValue(std::min(progress, 1.0f), 0, 0);
}

void JobMonitorNode::onJobProgressMessage(ThreadWeaver::JobPointer, const QString& message)
{
    ulvo::refptr<Translator> holder;
    if (auto* text = translatorOf<StringTranslator>(m_progressMessage, holder))
        text->setString(message);
}

void JobMonitorNode::stateChanged(Property* property)
{
    if (property != m_requestAbort.get() || !m_job)
        return;
    // The trigger is reachable by peers through the mirrored state tree: only
    // jobs that may be interrupted listen to it.
    if (!m_interruptable)
        return;
    ulvo::refptr<Translator> holder;
    auto* trigger = translatorOf<ActionTriggerTranslator>(m_requestAbort, holder);
    if (trigger != nullptr && trigger->state())
        m_job->requestAbort();
}

JobEndBeacon::JobEndBeacon(ulvo::refptr<JobController> controller, ThreadWeaver::JobInterface* baseJob)
    : m_baseJob(baseJob)
    , m_controller(controller)
{
}

void JobEndBeacon::abortJob()
{
    if (!m_canAbort.load())
        return;
    const ulvo::refptr<JobController> controller = m_controller.lock();
    if (!controller)
        return;
    if (!m_canAbort.exchange(false))
        return;
    // Through the controller, which reaches the job only while it is still
    // in its table (and so alive).
    controller->abortAndDequeueJob(m_baseJob);
}

void JobEndBeacon::jobDone()
{
    m_canAbort.store(false);
    emit done();
}
