#include "legacy/engine/btadapter.h"

#include "blockbytes.h"

#include "legacy/engine/qvt.h"

namespace qbe
{

namespace
{

using blockbytes::fail;

int curFetchOffset(_qvt_bt_work* cursor, int edge)
{
    return qvt_bt_cur_fetch_edge(cursor, edge);
}

} // namespace

int qvt_bt_idx_create(BlockManager* bm, qvt_bt_desc* desc, int orlBlockCount)
{
    if (!desc)
        return fail(QVT_E_BT_NULL);
    if (desc->keyType == 10 || desc->keyType == 15)
        return fail(QVT_E_BT_KEY_TYPE);
    if (desc->keyType == 9 && desc->keyLength > QVT_BT_MAX_STRING)
        return fail(QVT_E_BT_KEY_LONG);
    return qvt_bt_create(bm, desc, orlBlockCount);
}

BtImportOrder::BtImportOrder(_qvt_bt* handle)
    : m_handle(handle)
{
    if (!handle || !handle->variable || !(handle->keyType == 9 || handle->keyType == 10))
        return;
    m_sfn = handle->sfn;
    m_sfnArg = handle->sfnArg;
    m_status = qvt_bt_set_sfn(handle, qvt_bt_import_sfn, nullptr);
    m_set = m_status == 0;
}

BtImportOrder::~BtImportOrder()
{
    if (m_set) {
        m_handle->sfn = m_sfn;
        m_handle->sfnArg = m_sfnArg;
    }
}

int qvt_bt_idx_import(_qvt_bt* handle, qvt_fd file, int driver, std::int64_t offset)
{
    if (!handle)
        return fail(QVT_E_BT_NULL);
    const BtImportOrder order(handle);
    if (order.status() != 0)
        return -1;
    return qvt_bt_import(handle, file, driver, offset);
}

int qvt_bt_idx_insert(_qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* work, int reuse)
{
    // The key's length is checked by the insertion itself (150013).
    return qvt_bt_insert(handle, key, id, work, reuse);
}

int qvt_bt_idx_delete(_qvt_bt* handle, const std::uint8_t* key, const std::uint8_t* id, _qvt_bt_work* work, int reuse)
{
    if (!id)
        return qvt_bt_delete_nul(handle, key, nullptr, work, reuse);
    return qvt_bt_delete(handle, key, id, work, reuse);
}

int qvt_bt_idx_delete_ids(_qvt_bt* handle, const std::uint8_t* ids, int count, _qvt_bt_work* work, int reuse)
{
    if (!handle)
        return fail(QVT_E_BT_NULL);
    return qvt_bt_delete_ids(handle, ids, count, handle->idSize, work, reuse, nullptr, nullptr);
}

int qvt_bt_idx_update(_qvt_bt*, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*)
{
    return fail(QVT_E_BT_NO_SFN);
}

const qvt_bt_adapter& qvt_bt_idx_table()
{
    static const qvt_bt_adapter table = {
        qvt_bt_idx_create,
        qvt_bt_export,
        qvt_bt_idx_import,
        qvt_bt_drop,
        qvt_bt_empty,
        qvt_bt_open,
        qvt_bt_close,
        qvt_bt_set_sfn,
        qvt_bt_idx_insert,
        qvt_bt_idx_delete,
        qvt_bt_idx_delete_ids,
        qvt_bt_idx_update,
        qvt_bt_cur_prepare,
        qvt_bt_cur_open,
        qvt_bt_cur_close,
        qvt_bt_cur_intr,
        qvt_bt_cur_fetch,
        curFetchOffset,
        qvt_bt_cur_getdid,
        qvt_bt_cur_getcnt,
        qvt_bt_cur_getkey,
        qvt_bt_cur_setdir,
    };
    return table;
}

} // namespace qbe
