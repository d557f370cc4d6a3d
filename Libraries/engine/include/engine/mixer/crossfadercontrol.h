#pragma once
// The mixer's crossfader, the node "Crossfader" under "/Engine/Mixer". It owns
// the main crossfader (program output) and the cue crossfader (headphones)
// and turns "Position", "Curve", the style, the inversion, the momentary
// transforms and crossfader PFL into settings of both; it publishes the
// resulting side volumes as "VolumeLeft" and "VolumeRight".
//
// While "PFL" is on the main crossfader stays where it was ("MasterValue"
// keeps that position) and only the cue crossfader follows the fader.
//
// Change handlers run on the thread that changed the property; the
// crossfaders take plain atomic writes that the audio thread reads.

#include "playback/mixer/crossfader.h"

#include "state/statenode.h"

#include <QStringList>

#include <mutex>

class CrossfaderControl : public RefcountedStateNode
{
public:
    static constexpr const char* kStyleFilterLowHigh = "Filter";
    static constexpr const char* kStyleFilterMid = "Filter Band Pass";
    static constexpr const char* kStyleMorphStrong = "Strong Morph";
    static constexpr const char* kStyleMorphGentle = "Gentle Morph";
    static constexpr const char* kStyleCut18 = "Cut Slow";
    static constexpr const char* kStyleCut16316 = "Cut Syncopated";
    static constexpr const char* kStyleCut16 = "Cut Fast";
    static constexpr const char* kStyleDuck = "Duck";
    static constexpr const char* kStyleDuckBand = "Band Duck";
    // The plain crossfader with the hardware mixer's curve.
    static constexpr int kPlainAlgorithm = 12;
    // "PFL" can only be switched on with the fader outside these bounds.
    static constexpr float kPflLowerBound = 0.02f;
    static constexpr float kPflUpperBound = 0.98f;

    // The entries of "StyleSelect".
    static const QStringList kStyles;

    // The node "Crossfader" under `parent`; the caller adds it to its children.
    CrossfaderControl(RefcountedStateNode* parent, StateMap* map);
    ~CrossfaderControl() override;

    Crossfader* mainCrossfader() const noexcept { return m_main.get(); }
    Crossfader* cueCrossfader() const noexcept { return m_cue.get(); }

    void crossFade(float position);
    void setCrossfaderAlgorithm(int number);
    void setCurrentCrossfaderAlgorithm();
    void setCrossfaderAlgorithmInverted(bool inverted);
    void setCrossFaderPFL(bool on);
    void setCrossFaderCurve(float curve);
    void startCrossfaderTransform(bool left);
    void stopCrossfaderTransform();
    void updateVolumes();

    int crossfaderAlgorithm() const;
    bool pflActive() const;

    void stateChanged(Property* property) override;

private:
    void positionChanged(float position);
    void pflChanged(bool on);
    void setEditable(const ulvo::refptr<Property>& property, bool editable);
    float positionValue() const;

    const ulvo::refptr<Crossfader> m_main;
    const ulvo::refptr<Crossfader> m_cue;
    ulvo::refptr<Property> m_position;
    ulvo::refptr<Property> m_transformLeft;
    ulvo::refptr<Property> m_transformRight;
    ulvo::refptr<Property> m_invert;
    ulvo::refptr<Property> m_pfl;
    ulvo::refptr<Property> m_curve;
    ulvo::refptr<Property> m_styleEnabled;
    ulvo::refptr<Property> m_styleSelect;
    ulvo::refptr<Property> m_styleInverted;
    ulvo::refptr<Property> m_masterValue;
    ulvo::refptr<Property> m_volumeLeft;
    ulvo::refptr<Property> m_volumeRight;
    // Controller and UI threads change the settings at once: one of them at
    // a time (re-entered by the changes a handler makes itself).
    mutable std::recursive_mutex m_mutex;
    int m_styleIndex = 0;
    int m_algorithm = 0;
    float m_storedPosition = 0.5f;
    bool m_leftTransform = false;
    bool m_rightTransform = false;
    bool m_pflActive = false;
    bool m_inverted = false;
    bool m_lastPfl = false;
    bool m_styleSelectGuard = false;
};
