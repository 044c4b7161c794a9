// Installation of the host's data services.
#include "host/data/data_init.h"

#include <mutex>

#include "host/core/vector.h"
#include "host/data/dataset.h"
#include "host/data/library.h"
#include "host/data/step_resources.h"

namespace zavh::data {

void installDataCommands();
void installTirnProcedure();
void installSortProcedure();

// Install the data services once.
void dataInit() {
    static std::once_flag once;
    // Later calls install nothing, and concurrent ones wait until the first has finished; a second
    // run would register the data-set step-end handler twice.
    std::call_once(once, [] {
        installRoutineTable(ZRT_DATA, dataTable());
        installRoutineTable(ZRT_FMT, fmtTable());
        installRoutineTable(ZRT_CAT, catTable());
        installLibnameStatement();
        // From here on, each step's end puts its outputs in place together or drops them.
        installDatasetLifecycle();
        installStepResources();
        installDataCommands();
        installTirnProcedure();
        installSortProcedure();
    });
}

}  // namespace zavh::data
