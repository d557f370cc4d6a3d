#pragma once
// waveview deck: a track analysed into a temporary library, played in real
// time on the null audio device by deck 1 of the whole engine built as
// enginetool render builds it, whose position records scroll a deck
// waveform item bound to deck 1; two grabs 100 ms apart give the measured
// and the expected shift, and the beat grid's visible markers and bar
// numbers are reported.

#include <QJsonObject>
#include <QString>

struct DeckOptions {
    QString track;
    double bpm = 0.0; // 0: the analysed tempo
    double secondsVisible = 0.0;
    double playSeconds = 2.0;
    bool shader = true;
    int pixelPerTile = 1024;
};

// Fills the figures; false with `error` when something asked for was not done.
bool runDeck(const DeckOptions& options, QJsonObject& figures, QString& error);
