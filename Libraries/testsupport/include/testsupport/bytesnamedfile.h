#pragma once
// An empty file whose name is taken byte for byte (a name that is not UTF-8,
// which Qt cannot name), removed again with the object: a temporary folder
// holding it could not be removed otherwise.

#include <QByteArray>

#include <fcntl.h>
#include <utility>
#include <unistd.h>

namespace testsupport
{

class BytesNamedFile
{
public:
    explicit BytesNamedFile(QByteArray path)
        : m_path(std::move(path))
    {
        const int descriptor = ::open(m_path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        m_created = descriptor >= 0 && ::close(descriptor) == 0;
    }
    ~BytesNamedFile() { static_cast<void>(::unlink(m_path.constData())); }
    BytesNamedFile(const BytesNamedFile&) = delete;
    BytesNamedFile& operator=(const BytesNamedFile&) = delete;

    bool created() const { return m_created; }
    const QByteArray& path() const { return m_path; }

private:
    QByteArray m_path;
    bool m_created = false;
};

} // namespace testsupport
