#include "legacy/engine/qbe.h"

#include "legacy/engine/qvt.h"
#include "legacy/engine/threadbase.h"

#include <mutex>

namespace qbe
{

namespace
{

struct Registrations {
    std::mutex lock;
    int count = 0;
};

Registrations& registrations()
{
    static Registrations instance;
    return instance;
}

} // namespace

int qbe_ini_drv(const _qbe_drv_info* entries, int count)
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.count > 0) {
        ++r.count;
        return 0;
    }
    static_cast<void>(qvt_init());
    if (qvt_iodrv_init(entries, count) != 0) {
        qvt_end();
        return -1;
    }
    r.count = 1;
    return 0;
}

void qbe_tem_drv()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.count == 0)
        return;
    if (--r.count > 0)
        return;
    qvt_iodrv_term();
    qvt_end();
}

int qbe_drv_registrations()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.count;
}

int qbe_bgn_sct()
{
    return qvt_base_init();
}

void qbe_end_sct()
{
    qvt_base_end();
}

} // namespace qbe
