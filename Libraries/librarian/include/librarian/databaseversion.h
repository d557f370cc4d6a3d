#pragma once
// A schema version: major, minor, patch; -1.-1.-1 is the invalid version.

#include <ostream>

namespace librarian
{

class DatabaseVersion
{
public:
    DatabaseVersion() = default;
    DatabaseVersion(int major, int minor, int patch)
        : _major(major)
        , _minor(minor)
        , _patch(patch)
    {
    }
    virtual ~DatabaseVersion() = default;
    DatabaseVersion(const DatabaseVersion&) = default;
    DatabaseVersion(DatabaseVersion&&) = default;
    DatabaseVersion& operator=(const DatabaseVersion&) = default;
    DatabaseVersion& operator=(DatabaseVersion&&) = default;

    void reset(int major, int minor, int patch)
    {
        _major = major;
        _minor = minor;
        _patch = patch;
    }
    int getVersionMajor() const { return _major; }
    int getVersionMinor() const { return _minor; }
    int getVersionPatch() const { return _patch; }

    bool operator<(const DatabaseVersion& other) const
    {
        if (_major != other._major)
            return _major < other._major;
        if (_minor != other._minor)
            return _minor < other._minor;
        return _patch < other._patch;
    }
    bool operator>(const DatabaseVersion& other) const { return other < *this; }
    bool operator<=(const DatabaseVersion& other) const { return !(*this > other); }
    bool operator>=(const DatabaseVersion& other) const { return !(*this < other); }
    bool operator==(const DatabaseVersion& other) const
    {
        return _major == other._major && _minor == other._minor && _patch == other._patch;
    }
    bool operator!=(const DatabaseVersion& other) const { return !(*this == other); }

    bool isCompatibleTo(const DatabaseVersion& other) const { return _major == other._major; }
    bool isValid() const { return _major >= 0 && _minor >= 0 && _patch >= 0; }

private:
    int _major = -1;
    int _minor = -1;
    int _patch = -1;
};

inline std::ostream& operator<<(std::ostream& stream, const DatabaseVersion& version)
{
    return stream << version.getVersionMajor() << '.' << version.getVersionMinor() << '.' << version.getVersionPatch();
}

} // namespace librarian
