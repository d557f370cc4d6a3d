#pragma once
// A child controller of the library browser held by count: a Qt object that
// is also a state node. The holder's release happens on the object's own
// thread (queued there when released elsewhere), so a Qt object is never
// destroyed on the deletion thread by its owner.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QObject>

#include <type_traits>

class LibrarianChild
{
public:
    LibrarianChild() = default;
    template <class T, class = std::enable_if_t<std::is_base_of_v<QObject, T> && std::is_base_of_v<StateNode, T>>>
    explicit LibrarianChild(T* child)
        : m_node(child)
        , m_object(child)
    {
    }
    LibrarianChild(LibrarianChild&& other) noexcept;
    LibrarianChild& operator=(LibrarianChild&& other) noexcept;
    LibrarianChild(const LibrarianChild&) = delete;
    LibrarianChild& operator=(const LibrarianChild&) = delete;
    ~LibrarianChild() { reset(); }

    QObject* object() const { return m_object; }
    StateNode* node() const { return m_node.get(); }
    template <class T> T* as() const { return qobject_cast<T*>(m_object); }
    explicit operator bool() const { return m_object != nullptr; }

    // Leaves the node's parent and drops this holder's count on the
    // object's thread.
    void reset();

private:
    ulvo::refptr<StateNode> m_node;
    QObject* m_object = nullptr;
};
