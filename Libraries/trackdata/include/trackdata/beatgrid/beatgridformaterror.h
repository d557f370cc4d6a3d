#pragma once
// Thrown when a beat grid blob does not hold a usable grid. Every place that
// loads a stored or received blob catches it and keeps the dummy grid.

#include <stdexcept>
#include <string>

class BeatGridFormatError : public std::runtime_error
{
public:
    explicit BeatGridFormatError(const std::string& reason)
        : std::runtime_error("Beat grid refused: " + reason)
    {
    }
};
