#include <csignal>
#include <mutex>

#include "host/core/blasthreads.h"
#include "host/core/commands.h"
#include "host/core/vector.h"
#include "host/data/data_init.h"
#include "host/datastep/datastep.h"
#include "host/db/db_init.h"
#include "host/output/output.h"
#include "host/parse/parser.h"

namespace zavh {

namespace {
std::vector<Command>& cmds() {
    static std::vector<Command> v;
    return v;
}
}  // namespace

void registerCommand(Command c) { cmds().push_back(std::move(c)); }
const std::vector<Command>& commands() { return cmds(); }

void hostInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A write past the file-size limit (ulimit -f) fails with EFBIG and is reported as a
        // write error ("File too large"), as a full disk is, instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        blasThreadsAtStart();   // before any module brings the BLAS library in
        hostVector();   // the core routine tables
        data::dataInit();   // data sets, formats, catalogs, LIBNAME, zav import/export/contents, PROC TIRN
        db::dbInit();       // PROC SQL (pass-through to TERADATA servers)
        installParser();
        installOutputServices();
        datastep::installDataStep();   // DATA steps in programs, QMNORLEN
    });
}

}  // namespace zavh
