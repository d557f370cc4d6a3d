// A whole workspace dump file as a drive may hold it, imported into a fresh
// workspace: its header, and each section's catalogue record and index data
// (B-tree, master table, n-gram index, keyword tree, z-order index), either
// import or stop with a code.
#include "legacy/engine/dumpfile.h"
#include "legacy/engine/qvt.h"
#include "legacy/qbedriver.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QbeDriver driver;
    static QTemporaryDir folder;
    if (!folder.isValid() || !driver.isRegistered())
        return 0;
    const std::string files = folder.path().toStdString() + "/wks";
    const std::string in = folder.path().toStdString() + "/in.dump";
    QDir(QString::fromStdString(files)).removeRecursively();
    {
        std::ofstream stream(in, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static_cast<void>(qbe::qbe_imp_dmp(files.c_str(), in.c_str(), "fio"));
    qbe::qvt_error_clear();
    return 0;
}
