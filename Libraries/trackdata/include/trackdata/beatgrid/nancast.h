#pragma once
// Thrown when a value that must become a whole position is NaN or infinite.

#include <boost/numeric/conversion/converter_policies.hpp>

namespace ulvo
{

class nan_cast : public boost::numeric::bad_numeric_cast
{
public:
    const char* what() const noexcept override { return "bad numeric conversion: cast from NaN"; }
};

} // namespace ulvo
