// A B-tree index's dump stream as a drive may hold it: the input's first
// byte picks the key type (bit 0: text) and whether the index keeps several
// ids a key (bit 1); the rest is imported into a new index, which is then
// checked, walked and exported. Every step ends with a result or a code.
#include "legacy/engine/blockmanager.h"
#include "legacy/engine/btindex.h"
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
        for (auto index : { qbe::QVT_ENV_CACHE_SIZE_IDB, qbe::QVT_ENV_CACHE_SIZE_ODB })
            static_cast<void>(qbe::qvt_env_set(index, 3));
        static_cast<void>(qbe::qvt_env_set(qbe::QVT_ENV_BLK_SIZE, 4096));
        static_cast<void>(qbe::qvt_env_set(qbe::QVT_ENV_FILE_MAX_SIZE, 8));
        return qbe::qvt_iodrv_get_interface_number("fio");
    }();
    if (!folder.isValid() || drv < 0 || size < 1)
        return 0;
    const std::string files = folder.path().toStdString() + "/wks";
    const std::string in = folder.path().toStdString() + "/in.dump";
    const std::string out = folder.path().toStdString() + "/out.dump";
    QDir(QString::fromStdString(files)).removeRecursively();
    static_cast<void>(std::remove(out.c_str()));
    {
        std::ofstream stream(in, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    auto bm = qbe::qvt_bm_create(files.c_str(), drv);
    if (!bm)
        return 0;
    qbe::qvt_bt_desc desc;
    desc.keyType = (data[0] & 1) ? 9 : 6;
    desc.keyLength = (data[0] & 1) ? 32 : 0;
    desc.inlineIds = (data[0] & 2) ? 2 : 1;
    desc.overflow = (data[0] & 2) ? 16 : 0;
    if (qbe::qvt_bt_create(bm.get(), &desc) == 0) {
        qbe::BtIndex index = qbe::qvt_bt_open(bm.get(), &desc);
        if (index) {
            const qbe::qvt_fd fd = qbe::qvt_iodrv_open(drv, in.c_str());
            if (fd >= 0) {
                static_cast<void>(qbe::qvt_bt_import(index.get(), fd, drv, 0));
                qbe::qvt_iodrv_close(drv, fd);
            }
            static_cast<void>(qbe::qvt_bt_check(index.get()));
            const qbe::qvt_fd dump = qbe::qvt_iodrv_create(drv, out.c_str());
            if (dump >= 0) {
                static_cast<void>(qbe::qvt_bt_export(index.get(), dump, drv));
                qbe::qvt_iodrv_close(drv, dump);
            }
            static_cast<void>(qbe::qvt_bt_empty(index.get()));
            qbe::qvt_bt_close(std::move(index));
        }
    }
    static_cast<void>(qbe::qvt_bm_close(std::move(bm)));
    return 0;
}
