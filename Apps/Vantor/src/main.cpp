#include "VantorApplication.h"
#include "VantorGlobal.h"
#include "VantorIdentity.h"

#include "ulvo/garbagecollection.h"

#include <QLocale>

#include <xmmintrin.h>
#include <pmmintrin.h>

namespace
{

// Denormal floats slow DSP code down by orders of magnitude: flush them to zero.
unsigned int switchDenormalsOff()
{
    const unsigned int previous = _mm_getcsr();
    _mm_setcsr(previous | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
    return previous;
}

constexpr int kGarbageDelayMs = 100;

} // namespace

int main(int argc, char** argv)
{
    const unsigned int floatControl = switchDenormalsOff();
    // The collector exists before the application and every reference-counted
    // object, and goes last, after denormals are switched back on.
    ulvo::GarbageCollection garbageCollection(kGarbageDelayMs);
    int result = 0;
    {
        VantorGlobal global;
        QLocale::setDefault(QLocale::system());
        qputenv("QMLSCENE_DEVICE", "customcontext");
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

        global.init();
        VantorApplication application(argc, argv);
        global.initQt(&application);
        VantorIdentity::publish(&application);
        result = global.run(&application);
        global.deinit();
    }
    _mm_setcsr(floatControl);
    return result;
}
