// A file set as a drive may hold it, damaged in any way: opened through the
// block manager with small caches, its blocks read, freed, taken again and
// written back. Only codes may come of it.
#include "packedfileset.h"

#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QTemporaryDir>

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QbeDriver driver;
    static QTemporaryDir folder;
    static const int drv = [] {
        for (auto index : { qbe::QVT_ENV_CACHE_SIZE_IDB, qbe::QVT_ENV_CACHE_SIZE_ODB, qbe::QVT_ENV_CACHE_SIZE_PDB,
                 qbe::QVT_ENV_CACHE_SIZE_MDB, qbe::QVT_ENV_CACHE_SIZE_SDB, qbe::QVT_ENV_CACHE_SIZE_BDB })
            static_cast<void>(qbe::qvt_env_set(index, 3));
        static_cast<void>(qbe::qvt_env_set(qbe::QVT_ENV_FILE_MAX_OPEN_COUNT, 8));
        return qbe::qvt_iodrv_get_interface_number("fio");
    }();
    if (!folder.isValid() || drv < 0)
        return 0;
    const std::string path = folder.path().toStdString();
    if (fuzzing::unpackFileSet(data, size, path))
        fuzzing::exerciseFileSet(path, drv);
    return 0;
}
