#pragma once
// One reading of the machine's power supplies from the kernel's
// "/sys/class/power_supply" (or a folder laid out the same way): the first
// system battery (scope other than "Device", present) and whether an external
// supply (mains, USB) is online.

#include <QString>

#include <cstdint>

struct PowerSuppliesReading {
    bool hasBattery = false;
    // Charge now and when full, in the battery's own unit ("capacity" in
    // percent, else energy, else charge); a zero full value means unknown.
    std::int64_t currentCapacity = 0;
    std::int64_t maxCapacity = 0;
    bool onExternalPower = false;
    bool charging = false;

    // The charge level; not a number when the full value is unknown.
    float level() const;
};

namespace PowerSupplies
{

constexpr const char* kSystemFolder = "/sys/class/power_supply";
// Entries looked at in one folder; far above any real machine.
constexpr int kMaxSupplies = 64;

PowerSuppliesReading read(const QString& folder);

} // namespace PowerSupplies
