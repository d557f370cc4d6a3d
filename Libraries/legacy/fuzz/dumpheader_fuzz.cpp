// A workspace dump file as a drive may hold it: its header is read and
// checked, and an import into a fresh workspace either creates it or stops
// with a code.
#include "legacy/engine/dumpfile.h"
#include "legacy/engine/iodrv.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QbeDriver driver;
    static QTemporaryDir folder;
    static const int drv = [] {
        for (auto index : { qbe::QVT_ENV_CACHE_SIZE_IDB, qbe::QVT_ENV_CACHE_SIZE_ODB, qbe::QVT_ENV_CACHE_SIZE_SDB })
            static_cast<void>(qbe::qvt_env_set(index, 3));
        return qbe::qvt_iodrv_get_interface_number("fio");
    }();
    if (!folder.isValid() || drv < 0)
        return 0;
    const std::string files = folder.path().toStdString() + "/wks";
    const std::string in = folder.path().toStdString() + "/in.dump";
    QDir(QString::fromStdString(files)).removeRecursively();
    {
        std::ofstream stream(in, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const qbe::qvt_fd fd = qbe::qvt_iodrv_open(drv, in.c_str());
    if (fd < 0)
        return 0;
    qbe::qvt_dump_header header;
    static_cast<void>(qbe::qvt_wks_import(files.c_str(), fd, drv, &header));
    qbe::qvt_iodrv_close(drv, fd);
    qbe::qvt_error_clear();
    return 0;
}
