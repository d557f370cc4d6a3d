#pragma once
// One beat-effect slot of an external hardware mixer, the node "FXSlot%1"
// (slot index + 1) under "/Client/Mixer". The effects run in the mixer; this
// node keeps their values for the controller mappings: it turns the raw
// positions of the mixer's endless encoders into the effect selection, the
// parameter and the frequency (with a silent centre), names the parameters
// of the selected effect and gives back the beat length last chosen.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One effect of the mixer's table (identifier = position).
struct KT07FXDescription {
    QString name;
    int identifier = 0;
    QString paramName;
    QString twoStateParamName;
    QString defaultBeatLength;
    QStringList beatLengths;
};

// The beat-length index chosen per effect: "Bit Crush" has a slot of its
// own, every other effect shares one. Both start at -1 (nothing stored).
class KT07FXBeatIndexStore
{
public:
    static constexpr const char* kOwnSlotEffect = "Bit Crush";

    void store(const QString& effect, int index);
    // The stored index, or `defaultIndex` while the slot holds none.
    int restore(const QString& effect, int defaultIndex) const;
    int index(const QString& effect) const;

private:
    int m_bitCrush = -1;
    int m_shared = -1;
};

class KT07FXControl : public RefcountedStateNode
{
public:
    // The fourteen effects, in the mixer's order.
    static const std::vector<KT07FXDescription>& effects();
    static constexpr int kEncoderStepsPerEffect = 15;

    KT07FXControl(RefcountedStateNode* parent, StateMap* stateMap, int slotIndex);
    ~KT07FXControl() override;

    void stateChanged(Property* p) override;

    void updateParamNamesAndReset();
    void wrapEffectJog();
    void wrapParamJog();
    void wrapFrequencyToAddSilentCentre();
    void storePreviousEffectsData();

    const KT07FXBeatIndexStore& beatIndexStore() const noexcept { return m_beatIndexStore; }

private:
    ulvo::refptr<Property> m_effectList;
    ulvo::refptr<Property> m_effectJogWrapper;
    ulvo::refptr<Property> m_paramName;
    ulvo::refptr<Property> m_paramValue;
    ulvo::refptr<Property> m_paramValueJogWrapper;
    ulvo::refptr<Property> m_twoStateParamName;
    ulvo::refptr<Property> m_twoStateParam;
    ulvo::refptr<Property> m_reset;
    ulvo::refptr<Property> m_frequency;
    ulvo::refptr<Property> m_frequencyJogWrapper;
    ulvo::refptr<Property> m_enable;
    ulvo::refptr<Property> m_beatLength;
    ulvo::refptr<Property> m_wetDry;
    std::uint64_t m_previousEffectIndex = 0;
    KT07FXBeatIndexStore m_beatIndexStore;
};
