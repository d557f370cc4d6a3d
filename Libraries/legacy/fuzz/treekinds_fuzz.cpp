// A keyword tree and a z-order index whose blocks a drive handed over
// damaged: every search, change, statistic and dump ends with a result or a code.
#include "damagedtrees.h"

#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QbeDriver driver;
    static QTemporaryDir folder;
    static const bool ready = [] {
        for (auto index : { qbe::QVT_ENV_CACHE_SIZE_IDB, qbe::QVT_ENV_CACHE_SIZE_ODB, qbe::QVT_ENV_CACHE_SIZE_PDB,
                 qbe::QVT_ENV_CACHE_SIZE_MDB, qbe::QVT_ENV_CACHE_SIZE_SDB, qbe::QVT_ENV_CACHE_SIZE_BDB })
            static_cast<void>(qbe::qvt_env_set(index, 3));
        return qbe::qvt_iodrv_get_interface_number("fio") >= 0;
    }();
    if (!folder.isValid() || !ready)
        return 0;
    fuzzing::exerciseDamagedTrees(data, size, folder.path().toStdString());
    return 0;
}
