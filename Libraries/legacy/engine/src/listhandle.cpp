#include "legacy/engine/listhandle.h"

#include "legacy/engine/qvt.h"

namespace qbe
{

namespace
{

int check(const _qvt_idx* list, const std::uint8_t* element)
{
    if (!list || !element || !list->list) {
        qvt_error_set(QVT_E_LS_NULL);
        return -1;
    }
    if (list->kind != QVT_IDX_KIND_USER_LIST) {
        qvt_error_set(QVT_E_LS_KIND);
        return -1;
    }
    return 0;
}

} // namespace

IndexHandle qvt_ls_create_user(
    _qvt_wks* wks, std::uint8_t* data, int elementSize, int capacity, int growth, int sortedFlag)
{
    auto handle = std::make_unique<_qvt_idx>();
    handle->list = qvt_rlst_alloc(data, elementSize, 0, capacity, growth, sortedFlag ? QVT_RLST_SORTED : 0);
    if (!handle->list)
        return nullptr;
    handle->kind = QVT_IDX_KIND_USER_LIST;
    handle->wks = wks;
    handle->idSize = elementSize;
    return handle;
}

IndexHandle qvt_ls_create_inner(_qvt_wks* wks, RowIdList list, int elementSize)
{
    auto handle = std::make_unique<_qvt_idx>();
    handle->kind = QVT_IDX_KIND_INNER_LIST;
    handle->wks = wks;
    handle->idSize = elementSize;
    handle->list = std::move(list);
    return handle;
}

void qvt_ls_drop(IndexHandle list)
{
    static_cast<void>(list);
}

int qvt_ls_insert(_qvt_idx* list, const std::uint8_t* element)
{
    if (check(list, element) != 0)
        return -1;
    return qvt_rlst_insert(list->list.get(), element);
}

int qvt_ls_delete(_qvt_idx* list, const std::uint8_t* element)
{
    if (check(list, element) != 0)
        return -1;
    return qvt_rlst_delete(list->list.get(), element);
}

} // namespace qbe
