#pragma once
// SQL type names by value type.

#include <string>
#include <vector>

namespace librarian
{

class ValueToStringHelperInterface
{
public:
    virtual ~ValueToStringHelperInterface() = default;
    virtual const std::string& getTypeName(const int&) const = 0;
    virtual const std::string& getTypeName(const long long&) const = 0;
    virtual const std::string& getTypeName(const std::string&) const = 0;
    virtual const std::string& getTypeName(const float&) const = 0;
    virtual const std::string& getTypeName(const double&) const = 0;
    virtual const std::string& getTypeName(const bool&) const = 0;
    virtual const std::string& getTypeName(const std::vector<unsigned char>&) const = 0;
};

class ValueToStringHelperSqLite : public ValueToStringHelperInterface
{
public:
    static const std::string TYPE_NAME_UNDEFINED;
    static const std::string TYPE_NAME_INTEGER;
    static const std::string TYPE_NAME_TEXT;
    static const std::string TYPE_NAME_NONE;
    static const std::string TYPE_NAME_REAL;
    static const std::string TYPE_NAME_NUMERIC;
    static const std::string TYPE_NAME_BLOB;
    static const std::string TYPE_NAME_DATE;

    const std::string& getTypeName(const int&) const override { return TYPE_NAME_INTEGER; }
    const std::string& getTypeName(const long long&) const override { return TYPE_NAME_INTEGER; }
    const std::string& getTypeName(const std::string&) const override { return TYPE_NAME_TEXT; }
    const std::string& getTypeName(const float&) const override { return TYPE_NAME_REAL; }
    const std::string& getTypeName(const double&) const override { return TYPE_NAME_REAL; }
    const std::string& getTypeName(const bool&) const override { return TYPE_NAME_NUMERIC; }
    const std::string& getTypeName(const std::vector<unsigned char>&) const override { return TYPE_NAME_BLOB; }
};

} // namespace librarian
