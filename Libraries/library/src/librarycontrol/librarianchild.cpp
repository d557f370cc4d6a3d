#include "library/librarycontrol/librarianchild.h"

#include "ulvo/ownthreaddeleter.h"

#include <utility>

LibrarianChild::LibrarianChild(LibrarianChild&& other) noexcept
    : m_node(std::move(other.m_node))
    , m_object(std::exchange(other.m_object, nullptr))
{
}

LibrarianChild& LibrarianChild::operator=(LibrarianChild&& other) noexcept
{
    if (this != &other) {
        reset();
        m_node = std::move(other.m_node);
        m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
}

void LibrarianChild::reset()
{
    QObject* const object = std::exchange(m_object, nullptr);
    StateNode* const node = m_node.detach();
    if (!node)
        return;
    // The count goes where the object lives, or here once its thread ended.
    ulvo::runOnItsThreadWhileItRuns(object, [node] { node->releaseNow(); });
}
