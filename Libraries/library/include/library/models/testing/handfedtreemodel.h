#pragma once
// A list tree model whose fresh trees its user hands in, for the tests,
// benchmarks and developer tools of the tree model base (the includer links
// ulvo_jobs). Requests wait in `requests` until answered.

#include "library/models/abstractdatabasemodel.h"

#include <memory>
#include <vector>

namespace testsupport
{

class HandFedTreeModel : public AbstractDatabaseModel
{
public:
    HandFedTreeModel() { initialize(); }

    std::vector<AbstractDatabaseModelCallbackData> requests;

    // Asks for a fresh tree and answers the request with `tree`.
    void merge(std::shared_ptr<ModelItem> tree)
    {
        updateModelStructure();
        answer(requests.back(), std::move(tree));
    }
    // Answers `request` with `tree` and the request's select and rename paths.
    void answer(const AbstractDatabaseModelCallbackData& request, std::shared_ptr<ModelItem> tree)
    {
        AbstractDatabaseModelCallbackData data;
        data.setStructure(std::move(tree));
        data.setId(request.id());
        data.setSelect(request.select());
        data.setRename(request.rename());
        onModelStructureUpdated(data);
    }
    ModelItem* root() const { return rootItem(); }

    using AbstractDatabaseModel::createIndex;

protected:
    void internalUpdateModelStructure(AbstractDatabaseModelCallbackData data) override { requests.push_back(data); }
    void initialize() override
    {
        addAdditionalRoles();
        initializeStructure();
    }
    void addAdditionalRoles() override { }
};

} // namespace testsupport
