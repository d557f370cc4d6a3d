#include "legacy/qbedriver.h"

#include "legacy/engine/qbe.h"
#include "legacy/fio.h"

QbeDriver::QbeDriver()
{
    const qbe::_qbe_drv_info info = fio::entry();
    m_registered = qbe::qbe_ini_drv(&info, 1) == 0;
}

QbeDriver::~QbeDriver()
{
    if (m_registered)
        qbe::qbe_tem_drv();
}
