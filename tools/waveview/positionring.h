#pragma once
// Deck 1's position property with its record ring, as the interface binds
// it: what a deck writes and the waveform's position item reads.

#include "VantorStateMap.h"
#include "VantorTranslatorFactory.h"

#include "engine/deck/waveformpositionrecord.h"
#include "state/bindings/qobjproperty.h"
#include "state/translators/lockfreeringbuffertranslator.h"

#include <cstddef>

struct PositionRing {
    ulvo::refptr<VantorStateMap> map { new VantorStateMap(new VantorTranslatorFactory) };
    ulvo::refptr<Property> property;
    ulvo::refptr<QObjProperty> qml;

    explicit PositionRing(std::size_t records = 512)
    {
        map->captureIdleThreadId();
        property = map->registerProperty("/Private/Deck1/SamplePosition",
            LockFreeRingBufferTranslator::createInitialState(records * sizeof(WaveformPositionRecord)), false);
        qml = ulvo::refptr<QObjProperty>(new QObjProperty(property.get()));
    }
    ulvo::refptr<LockFreeRingBuffer> buffer() const
    {
        return qobject_cast<LockFreeRingBufferTranslator*>(property->translator().get())->buffer();
    }
    // The deck standing at `position` since long ago.
    bool standAt(double position) const
    {
        WaveformPositionRecord r;
        r.fromPosition = r.toPosition = position;
        r.slipFrom = r.slipTo = position;
        r.duration = 0.01;
        r.time = 0.0;
        return buffer()->write(&r, sizeof r);
    }
};
