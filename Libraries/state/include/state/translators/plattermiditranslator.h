#pragma once
// State type 26: one movement report of a motorised platter. Every report
// replaces the whole state; modifications change nothing and nothing is
// stored in state files.
//
// Layout (24 bytes): diff (double) | timeStampMs (double) | motorTimeStampDiffMs (double)

#include "state/translator.h"

class PlatterMidiTranslator : public Translator
{
    Q_OBJECT
public:
    static constexpr int kStateType = 26;
    static constexpr int kSize = 24;

    explicit PlatterMidiTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    PlatterMidiTranslator();

    static State createInitialState();

    void onStateChanged() override;

signals:
    void valueChanged();

public slots:
    void setValue(double angleDiff, double timeStampMs, double motorTimeStampDiffMs);
    // Fields of the current report; 0 when the state is empty or no report.
    double diff();
    double motorTimeStampDiffMs();
    double timeStampMs();
    // A report is never stored: both do nothing.
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

private:
    double field(std::int32_t offset);
};
