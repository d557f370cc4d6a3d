// Segments and variable rows whose blocks and descriptor a drive handed over
// damaged: every operation ends with a result or a code.
#include "damagedstores.h"

#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QbeDriver driver;
    static QTemporaryDir folder;
    static const int drv = [] {
        for (auto index : { qbe::QVT_ENV_CACHE_SIZE_IDB, qbe::QVT_ENV_CACHE_SIZE_ODB, qbe::QVT_ENV_CACHE_SIZE_PDB,
                 qbe::QVT_ENV_CACHE_SIZE_MDB, qbe::QVT_ENV_CACHE_SIZE_SDB, qbe::QVT_ENV_CACHE_SIZE_BDB })
            static_cast<void>(qbe::qvt_env_set(index, 3));
        static_cast<void>(qbe::qvt_env_set(qbe::QVT_ENV_BLK_SIZE, 4096));
        static_cast<void>(qbe::qvt_env_set(qbe::QVT_ENV_FILE_MAX_SIZE, 8));
        return qbe::qvt_iodrv_get_interface_number("fio");
    }();
    if (!folder.isValid() || drv < 0)
        return 0;
    fuzzing::exerciseDamagedStores(data, size, folder.path().toStdString(), drv);
    return 0;
}
