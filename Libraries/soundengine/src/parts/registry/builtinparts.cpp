// The program's registry of part types: the rows of both tables and the
// class each row makes. It sits with the parts, above the framework that
// declares it (ZqPartFactory::builtIn and the two table fillers).
#include "soundengine/framework/zqpartfactory.h"

#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/parts/dj/djdualfilter.h"
#include "soundengine/parts/dj/djsampler.h"
#include "soundengine/parts/dj/djstretchervoice.h"
#include "soundengine/parts/riser/djriser.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/effects/beatcutter.h"
#include "soundengine/parts/effects/chorus.h"
#include "soundengine/parts/effects/compressor.h"
#include "soundengine/parts/effects/convolutionleslie.h"
#include "soundengine/parts/effects/decimator.h"
#include "soundengine/parts/effects/deesser.h"
#include "soundengine/parts/effects/delay.h"
#include "soundengine/parts/effects/dynamicdelay.h"
#include "soundengine/parts/effects/dyn3compressor.h"
#include "soundengine/parts/effects/economyreverb.h"
#include "soundengine/parts/effects/enhancer.h"
#include "soundengine/parts/effects/ensemble.h"
#include "soundengine/parts/effects/filtertapdelay.h"
#include "soundengine/parts/effects/flanger.h"
#include "soundengine/parts/effects/frequencyshifter.h"
#include "soundengine/parts/effects/gate.h"
#include "soundengine/parts/effects/graphiceq.h"
#include "soundengine/parts/effects/killeq.h"
#include "soundengine/parts/effects/maximizer.h"
#include "soundengine/parts/effects/multichorus.h"
#include "soundengine/parts/effects/multitapdelay.h"
#include "soundengine/parts/effects/nonlinearreverb.h"
#include "soundengine/parts/effects/parametriceq.h"
#include "soundengine/parts/effects/rotaryspeaker.h"
#include "soundengine/parts/effects/springreverb.h"
#include "soundengine/parts/effects/stereoreverb.h"
#include "soundengine/parts/effects/phaser.h"
#include "soundengine/parts/effects/tapedelay.h"
#include "soundengine/parts/effects/trancegate.h"
#include "soundengine/parts/effects/vacuumdelay.h"
#include "soundengine/parts/effects/vintagechorus.h"
#include "soundengine/parts/effects/vintagephaser.h"
#include "soundengine/parts/effects/ampsimulator.h"
#include "soundengine/parts/effects/vocoder.h"
#include "soundengine/parts/effects/audiorecorder.h"
#include "soundengine/parts/effects/distortion.h"
#include "soundengine/parts/effects/fuzzwah.h"
#include "soundengine/parts/effects/safetylimiter.h"
#include "soundengine/parts/effects/stereowidth.h"
#include "soundengine/parts/effects/threebandeq.h"
#include "soundengine/parts/effects/tubedrive.h"
#include "soundengine/parts/effects/vintagefilter.h"
#include "soundengine/parts/effects/vintagetremolo.h"
#include "soundengine/parts/effects/vinyl.h"
#include "soundengine/parts/effects/graincloud.h"
#include "soundengine/parts/effects/spectral.h"
#include "soundengine/parts/effects/talkbox.h"
#include "soundengine/parts/effects/surround/channelrouter.h"
#include "soundengine/parts/effects/surround/stereopantrim.h"
#include "soundengine/parts/effects/surround/audioinput.h"
#include "soundengine/parts/effects/surround/multitapsurround.h"
#include "soundengine/parts/effects/surround/stereosurroundpan.h"
#include "soundengine/parts/effects/surround/surrounddownmix.h"
#include "soundengine/parts/effects/surround/surroundreverb.h"
#include "soundengine/parts/effects/surround/surroundpan.h"
#include "soundengine/parts/effects/surround/surroundparametriceq.h"
#include "soundengine/parts/effects/surround/surroundtester.h"
#include "soundengine/parts/midi/alternationcontrol.h"
#include "soundengine/parts/midi/arpeggiator.h"
#include "soundengine/parts/midi/controllertonote.h"
#include "soundengine/parts/midi/drumplayer.h"
#include "soundengine/parts/midi/filtergroup.h"
#include "soundengine/parts/midi/legatointervalcontrol.h"
#include "soundengine/parts/midi/loopautomator.h"
#include "soundengine/parts/midi/monopianoroll.h"
#include "soundengine/parts/midi/midichord.h"
#include "soundengine/parts/midi/miditransformer.h"
#include "soundengine/parts/midi/phraseplayer.h"
#include "soundengine/parts/midi/sustainresonance.h"
#include "soundengine/parts/midi/sympatheticresonance.h"
#include "soundengine/parts/midi/tarkelmastergroove.h"
#include "soundengine/parts/midi/testarp.h"
#include "soundengine/parts/midi/thru.h"
#include "soundengine/parts/midi/tuningscales.h"
#include "soundengine/parts/effects/pumper.h"
#include "soundengine/parts/riser/drop.h"
#include "soundengine/parts/riser/risersynth.h"
#include "soundengine/parts/synths/analoguepoly.h"
#include "soundengine/parts/sequencers/monostepsequencer.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"
#include "soundengine/parts/synths/audioinputsynth.h"
#include "soundengine/parts/synths/harmonizer.h"
#include "soundengine/parts/synths/miditracker.h"
#include "soundengine/parts/synths/physicalmodel.h"
#include "soundengine/parts/sequencers/simpledrumsequencer.h"
#include "soundengine/parts/sequencers/rexplayer.h"
#include "soundengine/parts/sequencers/slicesequencer.h"
#include "soundengine/parts/synths/sampler.h"
#include "soundengine/parts/synths/scratcher.h"
#include "soundengine/parts/synths/sliceplayer.h"
#include "soundengine/parts/synths/stretcher.h"
#include "soundengine/parts/synths/superanalog.h"
#include "soundengine/parts/synths/tonewheelorgan.h"
#include "soundengine/parts/synths/vocalcords.h"
#include "soundengine/parts/synths/vocalsynth.h"
#include "soundengine/parts/synths/testsynth.h"
#include "soundengine/parts/synths/vintagebassline.h"
#include "soundengine/parts/synths/electricpianomodel.h"
#include "soundengine/parts/synths/fmsynth.h"
#include "soundengine/parts/synths/preview.h"
#include "soundengine/parts/effects/utility/chorddisplay.h"
#include "soundengine/parts/effects/utility/metronome.h"
#include "soundengine/parts/effects/utility/oscilloscope.h"
#include "soundengine/parts/effects/utility/tuningreference.h"
#include "soundengine/parts/sequencers/zirsequencer.h"
#include "zqparttyperows.h"

#include <algorithm>

namespace
{

template <typename Part> std::unique_ptr<qkDSP> make(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
{
    return std::make_unique<Part>(parent, streamInfo);
}

// One registration function per area whose classes have landed; the others
// (synths, the effects, the MIDI parts and sequencers) add theirs here as they land.
void registerFrameworkParts(ZqPartFactory& factory)
{
    (void)factory.setCreator("ZqPart", &make<ZqPart>);
    (void)factory.setCreator("ZqMidiPart", &make<ZqMidiPart>);
}

void registerDjParts(ZqPartFactory& factory)
{
    (void)factory.setCreator("DJRiser", &make<DJRiser>);
    (void)factory.setCreator("ZIRSequencer", &make<ZIRSequencer>);
    (void)factory.setCreator("DJDualFilter", &make<DJDualFilter>);
    (void)factory.setCreator("DJStretcher", &make<DJStretcher>, static_cast<int>(sizeof(DJStretcher::Voice)));
    (void)factory.setCreator("DJSampler", &make<DJSampler>);
}

void registerSynthParts(ZqPartFactory& factory)
{
    (void)factory.setCreator("DrumModule", &make<DrumModule>);
    (void)factory.setCreator("RiserSynth", &make<RiserSynth>);
    (void)factory.setCreator("Sampler", &make<Sampler>, Sampler::voiceBytes());
    (void)factory.setCreator("SuperAnalog", &make<SuperAnalog>, SuperAnalog::voiceBytes());
    (void)factory.setCreator("AnaloguePoly", &make<AnaloguePoly>, AnaloguePoly::voiceBytes());
    (void)factory.setCreator("TonewheelOrgan", &make<TonewheelOrgan>);
    (void)factory.setCreator("MIDITracker", &make<MIDITracker>);
    (void)factory.setCreator("VocalSynth", &make<VocalSynth>);
    (void)factory.setCreator("AudioInputSynth", &make<AudioInputSynth>, AudioInputSynth::voiceBytes());
    (void)factory.setCreator("Harmonizer", &make<Harmonizer>, Harmonizer::voiceBytes());
    (void)factory.setCreator("Scratcher", &make<Scratcher>);
    (void)factory.setCreator("VocalCords", &make<VocalCords>, VocalCords::voiceBytes());
    (void)factory.setCreator("PhysicalModel", &make<PhysicalModel>, PhysicalModel::voiceBytes());
    (void)factory.setCreator("TestSynth", &make<TestSynth>, TestSynth::voiceBytes());
    (void)factory.setCreator("FMSynth", &make<FMSynth>, FMSynth::voiceBytes());
    (void)factory.setCreator("VintageBassline", &make<VintageBassline>);
    (void)factory.setCreator("SlicePlayer", &make<SlicePlayer>, SlicePlayer::voiceBytes());
    (void)factory.setCreator("Stretcher", &make<Stretcher>, Stretcher::voiceBytes());
    (void)factory.setCreator("ElectricPianoModel", &make<ElectricPianoModel>, ElectricPianoModel::voiceBytes());
    (void)factory.setCreator("Preview", &make<Preview>, std::max(Stretcher::voiceBytes(), SlicePlayer::voiceBytes()));
}

void registerEffectsAParts(ZqPartFactory& factory)
{
    (void)factory.setCreator("Chorus", &make<Chorus>);
    (void)factory.setCreator("Compressor", &make<Compressor>);
    (void)factory.setCreator("ConvolutionLeslie", &make<ConvolutionLeslie>);
    (void)factory.setCreator("DeEsser", &make<DeEsser>);
    (void)factory.setCreator("Delay", &make<Delay>);
    (void)factory.setCreator("DynamicDelay", &make<DynamicDelay>);
    (void)factory.setCreator("Dyn3Compressor", &make<Dyn3Compressor>);
    (void)factory.setCreator("EconomyReverb", &make<EconomyReverb>);
    (void)factory.setCreator("Enhancer", &make<Enhancer>);
    (void)factory.setCreator("Ensemble", &make<Ensemble>);
    (void)factory.setCreator("FilterTapDelay", &make<FilterTapDelay>);
    (void)factory.setCreator("Flanger", &make<Flanger>);
    (void)factory.setCreator("FrequencyShifter", &make<FrequencyShifter>);
    (void)factory.setCreator("Gate", &make<Gate>);
    (void)factory.setCreator("GraphicEQ", &make<GraphicEQ>);
    (void)factory.setCreator("KillEQ", &make<KillEQ>);
    (void)factory.setCreator("Maximizer", &make<Maximizer>);
    (void)factory.setCreator("MultiChorus", &make<MultiChorus>);
    (void)factory.setCreator("MultiTapDelay", &make<MultiTapDelay>);
    (void)factory.setCreator("NonLinearReverb", &make<NonLinearReverb>);
    (void)factory.setCreator("ParametricEQ", &make<ParametricEQ>);
    (void)factory.setCreator("StereoReverb", &make<StereoReverb>);
    (void)factory.setCreator("VacuumDelay", &make<VacuumDelay>);
    (void)factory.setCreator("Phaser", &make<Phaser>);
    (void)factory.setCreator("TapeDelay", &make<TapeDelay>);
    (void)factory.setCreator("VintageTremolo", &make<VintageTremolo>);
    (void)factory.setCreator("TubeDrive", &make<TubeDrive>);
    (void)factory.setCreator("Distortion", &make<Distortion>);
    (void)factory.setCreator("FuzzWah", &make<FuzzWah>);
    (void)factory.setCreator("VintageFilter", &make<VintageFilter>);
    (void)factory.setCreator("AmpSimulator", &make<AmpSimulator>);
    (void)factory.setCreator("Decimator", &make<Decimator>);
    (void)factory.setCreator("SafetyLimiter", &make<SafetyLimiter>);
    (void)factory.setCreator("ThreeBandEQ", &make<ThreeBandEQ>);
    (void)factory.setCreator("StereoWidth", &make<StereoWidth>);
    (void)factory.setCreator("SpringReverb", &make<SpringReverb>);
    (void)factory.setCreator("RotarySpeaker", &make<RotarySpeaker>);
    (void)factory.setCreator("VintageChorus", &make<VintageChorus>);
    (void)factory.setCreator("VintageFlanger", &make<VintageFlanger>);
    (void)factory.setCreator("VintagePhaser", &make<VintagePhaser>);
}

void registerEffectsBParts(ZqPartFactory& factory)
{
    (void)factory.setCreator("Pumper", &make<Pumper>);
    (void)factory.setCreator("Drop", &make<Drop>);
    (void)factory.setCreator("TranceGate", &make<TranceGate>);
    (void)factory.setCreator("BeatCutter", &make<BeatCutter>);
    (void)factory.setCreator("Vocoder", &make<Vocoder>);
    (void)factory.setCreator("AudioRecorder", &make<AudioRecorder>);
    (void)factory.setCreator("Vinyl", &make<Vinyl>);
    (void)factory.setCreator("GrainCloud", &make<GrainCloud>);
    (void)factory.setCreator("Spectral", &make<Spectral>);
    (void)factory.setCreator("TalkBox", &make<TalkBox>);
    (void)factory.setCreator("SurroundPan", &make<SurroundPan>);
    (void)factory.setCreator("SurroundDownmix", &make<SurroundDownmix>);
    (void)factory.setCreator("StereoSurroundPan", &make<StereoSurroundPan>);
    (void)factory.setCreator("ChannelRouter", &make<ChannelRouter>);
    (void)factory.setCreator("SurroundTester", &make<SurroundTester>);
    (void)factory.setCreator("StereoPanTrim", &make<StereoPanTrim>);
    (void)factory.setCreator("AudioInput", &make<AudioInput>);
    (void)factory.setCreator("SurroundParametricEQ", &make<SurroundParametricEQ>);
    (void)factory.setCreator("MultiTapSurround", &make<MultiTapSurround>);
    (void)factory.setCreator("SurroundReverb", &make<SurroundReverb>);
}

// The utility parts: a click, a reference tone and the analysis displays.
void registerUtilityParts(ZqPartFactory& factory)
{
    (void)factory.setCreator("Metronome", &make<Metronome>);
    (void)factory.setCreator("TuningReference", &make<TuningReference>);
    (void)factory.setCreator("ChordDisplay", &make<ChordDisplay>);
    (void)factory.setCreator("Oscilloscope", &make<Oscilloscope>);
}

void registerSequencerParts(ZqPartFactory& factory)
{
    (void)factory.setCreator("PolyStepSequencer", &make<PolyStepSequencer>);
    (void)factory.setCreator("SliceSequencer", &make<SliceSequencer>);
    (void)factory.setCreator("SimpleDrumSequencer", &make<SimpleDrumSequencer>);
    (void)factory.setCreator("MonoStepSequencer", &make<MonoStepSequencer>);
    (void)factory.setCreator("RexPlayer", &make<RexPlayer>);
}

void registerMidiParts(ZqPartFactory& factory)
{
    (void)factory.setCreator("Arpeggiator", &make<Arpeggiator>);
    (void)factory.setCreator("LoopAutomator", &make<LoopAutomator>);
    (void)factory.setCreator("MonoPianoRoll", &make<MonoPianoRoll>);
    (void)factory.setCreator("AlternationControl", &make<AlternationControl>);
    (void)factory.setCreator("MidiChord", &make<MidiChord>);
    (void)factory.setCreator("LegatoIntervalControl", &make<LegatoIntervalControl>);
    (void)factory.setCreator("TarkelMasterGroove", &make<TarkelMasterGroove>);
    (void)factory.setCreator("FilterGroup", &make<FilterGroup>);
    (void)factory.setCreator("ControllerToNote", &make<ControllerToNote>);
    (void)factory.setCreator("MidiTransformer", &make<MidiTransformer>);
    (void)factory.setCreator("SustainResonance", &make<SustainResonance>);
    (void)factory.setCreator("SympatheticResonance", &make<SympatheticResonance>);
    (void)factory.setCreator("TuningScales", &make<TuningScales>);
    (void)factory.setCreator("TestArp", &make<TestArp>);
    (void)factory.setCreator("Thru", &make<Thru>);
    (void)factory.setCreator("DrumPlayer", &make<DrumPlayer>);
    (void)factory.setCreator("PhrasePlayer", &make<PhrasePlayer>);
}

template <size_t N> void registerRows(ZqPartFactory& factory, const ZqPartTypeRow (&rows)[N])
{
    for (const ZqPartTypeRow& row : rows)
        factory.registerType(row.name, nullptr, row.category);
    registerFrameworkParts(factory);
    registerDjParts(factory);
    registerSynthParts(factory);
    registerEffectsAParts(factory);
    registerEffectsBParts(factory);
    registerUtilityParts(factory);
    registerSequencerParts(factory);
    registerMidiParts(factory);
}

} // namespace

ZqPartFactory& ZqPartFactory::builtIn()
{
    static ZqPartFactory factory(&ZqPartFactory::registerAllParts);
    return factory;
}

void ZqPartFactory::registerAllParts(ZqPartFactory& factory)
{
    registerRows(factory, kZqFullPartRows);
}

void ZqPartFactory::registerTarkelParts(ZqPartFactory& factory)
{
    registerRows(factory, kZqAlternativePartRows);
}
