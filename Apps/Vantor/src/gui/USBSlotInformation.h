#pragma once
// Which physical USB slot of the hardware a drive sits in, from the
// configuration's slots "/Configuration/USBSlot/<n>/Id" (numbered from 1
// without gaps; a slot's Id is a text that occurs in the mount path of a drive
// in that slot, such as the slot's mount folder), and that slot's "Label" and
// "Type". The first slot whose Id occurs in the path wins.

#include <QString>

class StateMap;

class USBSlotInformation
{
public:
    USBSlotInformation() = delete;

    // The slot's label; empty when no slot matches.
    static QString getLabel(const QString& path, StateMap* map);
    // The slot's type as a decimal number; 0 when none or not a number.
    static int getType(const QString& path, StateMap* map);
    // The slot's attribute `name`; empty when no slot matches or it has none.
    static QString slotAttribute(const QString& path, StateMap* map, const QString& name);
};
