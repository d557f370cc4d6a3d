#pragma once
// An ordered list of values, each in storage of its own: appending, inserting
// or erasing never moves the other elements, so references into the list
// stay good until their own element goes. Copies are deep.

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace ulvoAssignments
{

template <class T> class ValueList
{
    using Storage = std::vector<std::unique_ptr<T>>;

    template <class Base, class Value> class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        explicit Iterator(Base base)
            : m_base(base)
        {
        }
        reference operator*() const { return **m_base; }
        pointer operator->() const { return m_base->get(); }
        Iterator& operator++()
        {
            ++m_base;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_base == other.m_base; }
        bool operator!=(const Iterator& other) const { return m_base != other.m_base; }

    private:
        Base m_base;
    };

public:
    using iterator = Iterator<typename Storage::iterator, T>;
    using const_iterator = Iterator<typename Storage::const_iterator, const T>;

    ValueList() = default;
    ValueList(const ValueList& other)
    {
        m_items.reserve(other.m_items.size());
        for (const std::unique_ptr<T>& item : other.m_items)
            m_items.push_back(std::make_unique<T>(*item));
    }
    ValueList(ValueList&&) noexcept = default;
    ValueList& operator=(const ValueList& other)
    {
        if (this != &other) {
            ValueList copy(other);
            m_items.swap(copy.m_items);
        }
        return *this;
    }
    ValueList& operator=(ValueList&&) noexcept = default;
    ~ValueList() = default;

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    T& operator[](std::size_t index) { return *m_items[index]; }
    const T& operator[](std::size_t index) const { return *m_items[index]; }
    T& front() { return *m_items.front(); }
    T& back() { return *m_items.back(); }

    T& append(T value)
    {
        m_items.push_back(std::make_unique<T>(std::move(value)));
        return *m_items.back();
    }
    void erase(std::size_t index) { m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index)); }
    void clear() { m_items.clear(); }
    // The position of the element at `item`, or -1.
    int indexOf(const T* item) const
    {
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].get() == item)
                return static_cast<int>(i);
        return -1;
    }

    iterator begin() { return iterator(m_items.begin()); }
    iterator end() { return iterator(m_items.end()); }
    const_iterator begin() const { return const_iterator(m_items.cbegin()); }
    const_iterator end() const { return const_iterator(m_items.cend()); }

private:
    Storage m_items;
};

} // namespace ulvoAssignments
