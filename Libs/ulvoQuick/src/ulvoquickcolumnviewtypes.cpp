#include "ulvoquickcolumnviewtypes.h"

#include "ulvoquickcolumnview.h"
#include "ulvoquickcolumnviewcell.h"
#include "ulvoquickcolumnviewcolumn.h"
#include "ulvoquickcolumnviewcolumnmodel.h"
#include "ulvoquickcolumnviewheader.h"
#include "ulvoquickcolumnviewrow.h"

#include <QtQml>

void registerColumnViewTypes(const char* uri)
{
    qmlRegisterType<ulvoQuickColumnView>(uri, 1, 0, "ULVOColumnView");
    qmlRegisterType<ulvoQuickColumnViewRow>(uri, 1, 0, "ULVOColumnViewRow");
    qmlRegisterType<ulvoQuickColumnViewColumn>(uri, 1, 0, "ULVOColumnViewColumn");
    qmlRegisterType<ulvoQuickColumnViewCell>(uri, 1, 0, "ULVOColumnViewCell");
    qmlRegisterType<ulvoQuickColumnViewHeader>(uri, 1, 0, "ULVOColumnViewColumnHeader");
    qmlRegisterType<ulvoQuickColumnViewColumnModel>(uri, 1, 0, "ULVOColumnViewColumnModel");
}
