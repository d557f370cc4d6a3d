#pragma once
// Registers the driver "fio" with the engine for its lifetime. Registrations
// are counted: the engine ends when the last QbeDriver goes.

class QbeDriver
{
public:
    QbeDriver();
    ~QbeDriver();
    QbeDriver(const QbeDriver&) = delete;
    QbeDriver& operator=(const QbeDriver&) = delete;

    // Whether the registration succeeded.
    bool isRegistered() const { return m_registered; }

private:
    bool m_registered = false;
};
