#include "power/PowerStatusControl.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <sys/stat.h>

namespace
{

// A folder laid out like /sys/class/power_supply.
struct FakeSupplies {
    testsupport::TempFolder folder;

    void set(const QString& supply, const QString& attribute, const QByteArray& value)
    {
        folder.write(supply + "/" + attribute, value + "\n");
    }
    void laptop(const QByteArray& capacity, bool pluggedIn)
    {
        set("AC", "type", "Mains");
        set("AC", "online", pluggedIn ? "1" : "0");
        set("BAT0", "type", "Battery");
        set("BAT0", "present", "1");
        set("BAT0", "capacity", capacity);
        set("BAT0", "status", pluggedIn ? "Charging" : "Discharging");
    }
};

struct Spies {
    explicit Spies(PowerStatusControl& control)
        : hasBattery(&control, &PowerStatusControl::hasBatteryChanged)
        , onAc(&control, &PowerStatusControl::isOnAcPowerSourceChnaged)
        , charging(&control, &PowerStatusControl::isChargingChanged)
        , level(&control, &PowerStatusControl::batteryPowerChanged)
    {
    }
    int total() const { return hasBattery.count() + onAc.count() + charging.count() + level.count(); }
    QSignalSpy hasBattery;
    QSignalSpy onAc;
    QSignalSpy charging;
    QSignalSpy level;
};

} // namespace

TEST(PowerStatusControl, ALaptopOnBatteryShowsItsCharge)
{
    FakeSupplies supplies;
    supplies.laptop("57", false);
    PowerStatusControl control(nullptr, supplies.folder.path());
    EXPECT_TRUE(control.hasBattery());
    EXPECT_FLOAT_EQ(control.batteryPower(), 0.57f);
    EXPECT_FALSE(control.isOnAcPowerSource());
    EXPECT_FALSE(control.isCharging());
    EXPECT_EQ(control.monitor().notifications(), PowerStatusMonitorPrivate::Notifications::Poll);
}

TEST(PowerStatusControl, PluggingAndUnpluggingSignalOnlyWhatChanged)
{
    FakeSupplies supplies;
    supplies.laptop("57", false);
    PowerStatusControl control(nullptr, supplies.folder.path());
    Spies spies(control);

    supplies.laptop("58", true);
    control.update();
    ASSERT_EQ(spies.onAc.count(), 1);
    EXPECT_TRUE(spies.onAc.at(0).at(0).toBool());
    ASSERT_EQ(spies.charging.count(), 1);
    EXPECT_EQ(spies.level.count(), 1);
    EXPECT_EQ(spies.hasBattery.count(), 0);

    control.update(); // nothing changed
    EXPECT_EQ(spies.total(), 3);

    supplies.laptop("58", false);
    control.update();
    ASSERT_EQ(spies.onAc.count(), 2);
    EXPECT_FALSE(spies.onAc.at(1).at(0).toBool());
    ASSERT_EQ(spies.charging.count(), 2);
    EXPECT_FALSE(spies.charging.at(1).at(0).toBool());
    EXPECT_FALSE(control.isOnAcPowerSource());
}

TEST(PowerStatusControl, MachinesWithoutASystemBatteryEmitNothing)
{
    FakeSupplies supplies;
    supplies.set("AC", "type", "Mains");
    supplies.set("AC", "online", "1");
    // A wireless mouse's battery is no power source of the machine.
    supplies.set("hidpp_battery_0", "type", "Battery");
    supplies.set("hidpp_battery_0", "scope", "Device");
    supplies.set("hidpp_battery_0", "capacity", "90");
    PowerStatusControl control(nullptr, supplies.folder.path());
    Spies spies(control);
    control.update();
    EXPECT_FALSE(control.hasBattery());
    EXPECT_EQ(spies.total(), 0);

    testsupport::TempFolder empty;
    PowerStatusControl desktop(nullptr, empty.file("missing"));
    EXPECT_FALSE(desktop.hasBattery());
}

TEST(PowerStatusControl, ChargeLevelsAreClampedAndUnknownsShowZero)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> attributes;
        float expected;
    };
    const Case cases[] = {
        { "energy", { { "energy_now", "30000000" }, { "energy_full", "40000000" } }, 0.75f },
        { "charge", { { "charge_now", "1000" }, { "charge_full", "4000" } }, 0.25f },
        { "above full", { { "capacity", "150" } }, 1.0f },
        { "zero full", { { "energy_now", "5" }, { "energy_full", "0" } }, 0.0f },
        { "no charge at all", {}, 0.0f },
        { "not a number", { { "capacity", "full" } }, 0.0f },
    };
    for (const Case& c : cases) {
        FakeSupplies supplies;
        supplies.set("BAT1", "type", "Battery");
        supplies.set("BAT1", "status", "Discharging");
        for (const auto& [attribute, value] : c.attributes)
            supplies.set("BAT1", attribute, value);
        PowerStatusControl control(nullptr, supplies.folder.path());
        EXPECT_TRUE(control.hasBattery()) << c.name;
        EXPECT_FLOAT_EQ(control.batteryPower(), c.expected) << c.name;
        EXPECT_FALSE(control.isOnAcPowerSource()) << c.name << ": no supply of its own, discharging";
    }
}

TEST(PowerStatusControl, AttributesThatAreNoFilesAreNotRead)
{
    FakeSupplies supplies;
    supplies.set("BAT0", "type", "Battery");
    supplies.set("BAT0", "status", "Full");
    ASSERT_EQ(::mkfifo(supplies.folder.file("BAT0/capacity").toLocal8Bit().constData(), 0600), 0);
    PowerStatusControl control(nullptr, supplies.folder.path()); // returns although no one writes the FIFO
    EXPECT_TRUE(control.hasBattery());
    EXPECT_FLOAT_EQ(control.batteryPower(), 0.0f);
    EXPECT_TRUE(control.isOnAcPowerSource()) << "a full battery without a supply of its own is plugged in";
}
