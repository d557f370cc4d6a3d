// libFuzzer target: controller bytes through the platter motor decoding (as
// 3-byte messages, with host times from the input) into a real platter
// property, and the script root's 7-bit packing of the same bytes. Every
// report written is finite, and the packing gives three characters per
// group of 7 bits.
#include "assignments/highspeedreceiver.h"
#include "assignments/scriptroot.h"

#include "state/bindings/qobjproperty.h"
#include "state/statemap.h"
#include "state/translators/plattermiditranslator.h"

#include "testsupport/fuzzqtapplication.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    static const ulvo::refptr<Property> platter
        = map->registerProperty("/Fuzz/Platter", PlatterMidiTranslator::createInitialState(), true);
    static ulvo::refptr<QObjProperty> target(new QObjProperty(platter.get()));

    ulvoAssignments::Midi::HighSpeedMotorAssignment motor;
    motor.setChannel(size > 0 ? data[0] & 15 : 0);
    motor.setCc(size > 1 ? data[1] & 127 : 0);
    motor.setTarget(target.get());
    auto* reports = dynamic_cast<PlatterMidiTranslator*>(platter->translator().get());
    double now = 0.0;
    for (std::size_t i = 2; i + 3 <= size; i += 3) {
        now += data[i + 2] * 0.05;
        motor.decode(ulvoMidiMessage(data[i], data[i + 1], data[i + 2], 0.0), now);
        if (!std::isfinite(reports->diff()) || !std::isfinite(reports->motorTimeStampDiffMs()))
            std::abort();
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString packed = ulvoAssignments::Midi::packSevenBit(bytes);
    if (packed.size() != static_cast<int>((size * 8 + 6) / 7 * 3))
        std::abort();
    return 0;
}
