// The toolkit object: pools, journals, events, tasks, threads, named host values, text
// formatting, the session transcoder, national-language converters and extensions.
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/core/catalog.h"
#include "host/core/format.h"
#include "host/core/log.h"
#include "host/core/memory.h"
#include "host/core/modules.h"
#include "host/core/options.h"
#include "host/core/step.h"
#include "host/core/text.h"
#include "host/core/watch.h"
#include "host/core/vector.h"

namespace zavh {

namespace {

// ---- journals -------------------------------------------------------------------------------
struct Journal {
    // Must stay the first member: callers hold a pointer to it, which the operations cast back to
    // Journal.
    VQJOURNAL hdr;
    bool immediate;   // the global journal writes straight to the log
    // Guards msgs, since several threads may add to one journal.
    std::mutex mu;
    std::vector<std::pair<int, std::u16string>> msgs;
};

// Puts the level mark the log expects in front of the text. A text that already starts with a mark
// keeps it, so "%2zLow" sent as an error stays a warning; severities that match no level go out
// unmarked.
std::string withLevel(int severity, std::string t) {
    if (t.size() >= 3 && t[0] == '%' && t[2] == 'z') return t;
    if (severity >= JNL_ERROR) return "%1z" + t;
    if (severity == JNL_WARNING) return "%2z" + t;
    if (severity == JNL_NOTE) return "%3z" + t;
    return t;
}

// The global journal passes each message on and stores nothing, so j_hastext and j_query find it
// empty; other journals collect messages until they are cleared or freed.
void addMessage(VQJOURNAL* jj, int severity, const std::string& text) {
    auto* j = reinterpret_cast<Journal*>(jj);
    if (j->immediate) {
        theLog().write(withLevel(severity, text));
        return;
    }
    std::lock_guard<std::mutex> g(j->mu);
    j->msgs.emplace_back(severity, toUtf16(text));
}

// *needed gets the full length in 16-bit units, without a terminator. The copy is cut to cap and
// ends in a zero only if there is room: "abcde" with cap 3 gives "abc" and 5, with cap 8 all five
// units and a zero. The result is 0 even after a cut, so the caller must compare *needed with cap.
int copyOut(const std::string& t, char16_t* buf, int cap, int* needed) {
    std::u16string w = toUtf16(t);
    if (needed) *needed = (int)w.size();
    if (buf && cap > 0) {
        size_t n = w.size() < (size_t)cap ? w.size() : (size_t)cap;
        std::memcpy(buf, w.data(), n * 2);
        if (n < (size_t)cap) buf[n] = 0;
    }
    return 0;
}

std::string fmt16(const char16_t* f, int len, va_list ap) {
    if (!f) return "";
    // A length of zero or less means that the format ends at its zero unit.
    size_t n = len <= 0 ? u16len(f) : (size_t)len;
    std::string f8 = toUtf8(std::u16string_view(f, n));
    return vformat(f8.c_str(), ap);
}

int j_vformat(VQJOURNAL*, const char16_t* f, int fl, char16_t* buf, int cap, int* need, va_list ap) {
    return copyOut(fmt16(f, fl, ap), buf, cap, need);
}
int j_format(VQJOURNAL* j, const char16_t* f, int fl, char16_t* buf, int cap, int* need, ...) {
    va_list ap;
    va_start(ap, need);
    int r = j_vformat(j, f, fl, buf, cap, need, ap);
    va_end(ap);
    return r;
}
int j_vmsg(VQJOURNAL* j, int sev, const char16_t* f, int fl, va_list ap) {
    addMessage(j, sev, fmt16(f, fl, ap));
    return 0;
}
int j_vstatus(VQJOURNAL* j, int sev, int code, va_list ap) {
    addMessage(j, sev, formatCode((uint32_t)code, ap));
    return 0;
}
int j_msg(VQJOURNAL* j, int sev, const char16_t* f, int fl, ...) {
    va_list ap;
    va_start(ap, fl);
    std::string t = fmt16(f, fl, ap);
    va_end(ap);
    addMessage(j, sev, t);
    return 0;
}
int j_vmsg2(VQJOURNAL*, int code, char16_t* buf, int cap, int* need, va_list ap) {
    return copyOut(formatCode((uint32_t)code, ap), buf, cap, need);
}
int j_msg2(VQJOURNAL* j, int code, char16_t* buf, int cap, int* need, ...) {
    va_list ap;
    va_start(ap, need);
    int r = j_vmsg2(j, code, buf, cap, need, ap);
    va_end(ap);
    return r;
}
int j_status(VQJOURNAL* j, int sev, int code, ...) {
    va_list ap;
    va_start(ap, code);
    std::string t = formatCode((uint32_t)code, ap);
    va_end(ap);
    addMessage(j, sev, t);
    return 0;
}
int j_hastext(VQJOURNAL* jj) {
    auto* j = reinterpret_cast<Journal*>(jj);
    std::lock_guard<std::mutex> g(j->mu);
    return j->msgs.empty() ? 0 : 1;
}
int j_clear(VQJOURNAL* jj) {
    auto* j = reinterpret_cast<Journal*>(jj);
    std::lock_guard<std::mutex> g(j->mu);
    j->msgs.clear();
    return 0;
}
int j_tosink(VQJOURNAL* jj, int, int, ZSINK* sink, int64_t, int64_t, int64_t, int64_t, int64_t) {
    auto* j = reinterpret_cast<Journal*>(jj);
    std::vector<std::pair<int, std::u16string>> msgs;
    {
        std::lock_guard<std::mutex> g(j->mu);
        // The sink gets its lines from a copy, after the lock is released, so a sink that writes
        // to this same journal does not deadlock. The journal keeps its messages.
        msgs = j->msgs;
    }
    if (!sink) return 0;
    if (std::memcmp(sink->tag, "nevo", 4) != 0 || !sink->line) return VQ_BADARG;
    for (auto& [sev, text] : msgs) sink->line(sink, text.data(), (int64_t)text.size(), sev);
    return 0;
}
int j_query(VQJOURNAL* jj, int what, int64_t* v) {
    auto* j = reinterpret_cast<Journal*>(jj);
    std::lock_guard<std::mutex> g(j->mu);
    if (!v) return VQ_BADARG;
    // 1 asks for the number of messages, 2 for the highest severity, which is 0 for an empty
    // journal.
    if (what == 1) *v = (int64_t)j->msgs.size();
    else if (what == 2) {
        int worst = 0;
        for (auto& m : j->msgs) worst = m.first > worst ? m.first : worst;
        *v = worst;
    } else return VQ_BADARG;
    return 0;
}
int j_free(VQJOURNAL* jj) {
    auto* j = reinterpret_cast<Journal*>(jj);
    // The global journal lives as long as the toolkit that points to it, so freeing it does
    // nothing.
    if (j->immediate) return 0;
    delete j;
    return 0;
}

const VQJOURNALOPS kJournalOps = {j_format, j_msg,   j_msg2, j_status,  j_hastext, j_clear,
                                  j_tosink, j_query, j_free, j_vformat, j_vmsg2, j_vmsg, j_vstatus};

Journal* newJournal(bool immediate) {
    auto* j = new (std::nothrow) Journal;
    if (!j) return nullptr;
    j->hdr.ops = &kJournalOps;
    j->immediate = immediate;
    return j;
}

// ---- events and tasks -----------------------------------------------------------------------
std::mutex g_evmu;
// One condition variable serves all events, which lets a task wait for several at once. Each post
// wakes every waiter, and each then checks its own events.
std::condition_variable g_evcv;

struct Event {
    VQEVENT hdr;
    std::atomic<bool> signalled{false};   // set and cleared under g_evmu; read without it by a watching waiter
    // Means something only while signalled is set; guarded by g_evmu.
    int status = 0;
};

bool anySignalled(int count, VQEVENT** events) {
    for (int i = 0; i < count; ++i)
        if (events[i] && reinterpret_cast<Event*>(events[i])->signalled.load(std::memory_order_acquire)) return true;
    return false;
}

// The flag changes under the mutex, so a waiter cannot check it, miss the post and then sleep. An
// event stays signalled until e_reset, however many waiters have seen it. The notification touches
// only the global variable, so a woken waiter may already have freed the event.
int e_post(VQEVENT* e, int status) {
    {
        std::lock_guard<std::mutex> g(g_evmu);
        auto* ev = reinterpret_cast<Event*>(e);
        ev->signalled = true;
        ev->status = status;
    }
    g_evcv.notify_all();
    return 0;
}
int e_test(VQEVENT* e, int* status) {
    std::lock_guard<std::mutex> g(g_evmu);
    auto* ev = reinterpret_cast<Event*>(e);
    if (status && ev->signalled) *status = ev->status;
    return ev->signalled ? 1 : 0;
}
int e_reset(VQEVENT* e) {
    std::lock_guard<std::mutex> g(g_evmu);
    auto* ev = reinterpret_cast<Event*>(e);
    ev->signalled = false;
    ev->status = 0;
    return 0;
}
int e_free(VQEVENT* e) {
    delete reinterpret_cast<Event*>(e);
    return 0;
}
const VQEVENTOPS kEventOps = {e_post, e_test, e_reset, e_free};

constexpr int VQ_TIMEOUT = (int)0x803FC00C;

// Waits until one of the events is signalled and gives the lowest such index; null entries are
// skipped and no event is reset. A negative timeout waits without limit, others count
// milliseconds, and 0 just polls.
int t_wait(VQTASK*, int count, VQEVENT** events, int* index, uint8_t, int timeout) {
    if (count <= 0 || !events) return VQ_BADARG;
    // The pools' cycles a step waits for are often shorter than waking a sleeping thread.
    watchFor([&] { return anySignalled(count, events); });
    // The watch above is only a short cut: the answer and the index come from the check under the
    // lock.
    std::unique_lock<std::mutex> lk(g_evmu);
    auto ready = [&] {
        for (int i = 0; i < count; ++i)
            if (events[i] && reinterpret_cast<Event*>(events[i])->signalled) {
                if (index) *index = i;
                return true;
            }
        return false;
    };
    bool ok = true;
    if (timeout < 0) g_evcv.wait(lk, ready);
    else ok = g_evcv.wait_for(lk, std::chrono::milliseconds(timeout), ready);
    lk.unlock();
    // If a worker recorded a code that ends the step, this throws on the step's thread and the
    // caller never sees a return value.
    checkAfterJoin();
    return ok ? 0 : VQ_TIMEOUT;
}
const VQTASKOPS kTaskOps = {t_wait};
VQTASK g_task = {&kTaskOps};

// ---- threads --------------------------------------------------------------------------------
struct Thread {
    VQTHREAD hdr;
    std::thread th;
    int result = 0;
    // The step that started the thread, or 0 outside a step; step ids begin at 1, so
    // joinStepThreads never picks up a thread marked 0.
    uint64_t step = 0;
};
std::mutex g_thmu;
std::list<Thread*> g_threads;   // threads not joined yet

// Leaves the list first, so the end of the step cannot join and delete the thread again.
// checkAfterJoin comes last because it may throw, and by then the record is freed. The handle is
// dead after this call.
int th_join(VQTHREAD* t, int* result) {
    auto* th = reinterpret_cast<Thread*>(t);
    {
        std::lock_guard<std::mutex> g(g_thmu);
        g_threads.remove(th);
    }
    if (th->th.joinable()) th->th.join();
    if (result) *result = th->result;
    delete th;
    checkAfterJoin();
    return 0;
}
const VQTHREADOPS kThreadOps = {th_join};

// Threads of a step that the module never joined are joined when the step ends.
void joinStepThreads(uint64_t step) {
    // The threads are taken out under the lock but joined without it, since one still running may
    // need g_thmu to start or join another.
    std::vector<Thread*> mine;
    {
        std::lock_guard<std::mutex> g(g_thmu);
        for (auto it = g_threads.begin(); it != g_threads.end();) {
            if ((*it)->step == step) {
                mine.push_back(*it);
                it = g_threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Thread* t : mine) {
        if (t->th.joinable()) t->th.join();
        delete t;
    }
}

// ---- toolkit operations ---------------------------------------------------------------------
VQPOOL* tk_pool(VQTOOLKIT*, const VQPOOLSPEC* spec, VQJOURNAL*, const char* name) {
    return newToolkitPool(name, spec ? spec->flags : 0);
}
VQJOURNAL* tk_jnl(VQTOOLKIT*, int) {
    Journal* j = newJournal(false);
    return j ? &j->hdr : nullptr;
}
VQEVENT* tk_event(VQTOOLKIT*, int) {
    auto* e = new (std::nothrow) Event;
    if (!e) return nullptr;
    e->hdr.ops = &kEventOps;
    return &e->hdr;
}
VQTHREAD* tk_thread(VQTOOLKIT*, const VQTHREADSPEC* spec, int, int) {
    if (!spec || !spec->entry) return nullptr;
    auto* t = new (std::nothrow) Thread;
    if (!t) return nullptr;
    t->hdr.ops = &kThreadOps;
    t->step = currentStepId();
    // The new thread works from its own copy, as the caller's spec may be gone before it runs.
    VQTHREADSPEC s = *spec;
    try {
        t->th = std::thread([t, s] {
            int r = s.entry(s.arg);
            // Stored before the event is posted, so whoever waits for the event finds the result
            // in place.
            t->result = r;
            if (s.endevent) e_post(s.endevent, r);
        });
    } catch (...) {
        delete t;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_thmu);
    g_threads.push_back(t);
    return &t->hdr;
}
VQTASK* tk_task(VQTOOLKIT*) { return &g_task; }

int tk_hostvalue(VQTOOLKIT*, const char16_t* name, int len, int kind, void* value, int size) {
    if (!name || !value) return VQ_BADARG;
    // A negative length means zero-terminated; names match without regard to case. Kind and size
    // must fit too, or a known name still gives VQ_NOTFOUND.
    std::string n = toUtf8(std::u16string_view(name, len < 0 ? u16len(name) : (size_t)len));
    for (char& c : n) c = (char)std::tolower((unsigned char)c);
    if (n == "host.cpucount" && kind == 3 && size == 8) {
        // The CPUCOUNT option, when set, takes precedence over the machine's own count.
        auto v = optionNumber("CPUCOUNT", 0);
        int64_t x = v ? (int64_t)*v : cpuCount();
        std::memcpy(value, &x, 8);
        return 0;
    }
    if (n == "vqnls.oxa_session_cei" && kind == 3 && size == 8) {
        int64_t x = sessionEncoding();
        std::memcpy(value, &x, 8);
        return 0;
    }
    return VQ_NOTFOUND;
}

int tk_sysinfo(VQTOOLKIT*, int what, void* answer, uint32_t) {
    if (!answer) return VQ_BADARG;
    // The caller must provide 4 bytes for 33 and 8 bytes, a double, for 46.
    if (what == 33) {
        uint32_t w = 0;
        std::memcpy(answer, &w, 4);
        return 0;
    }
    if (what == 46) {
        double bytes = memoryAvailable();
        if (bytes <= 0) return VQ_NOTFOUND;
        std::memcpy(answer, &bytes, 8);
        return 0;
    }
    return VQ_BADARG;
}

void** tk_extload(VQTOOLKIT* tk, const char16_t* name, int len, VQJOURNAL* sink) {
    if (!name) return nullptr;
    return loadExtension(tk, std::u16string_view(name, len < 0 ? u16len(name) : (size_t)len), sink);
}

int tk_format(VQTOOLKIT*, void*, const char16_t* f, int fl, char16_t* out, int cap, int* outlen, int zero, ...) {
    va_list ap;
    va_start(ap, zero);
    std::string t = fmt16(f, fl, ap);
    va_end(ap);
    return copyOut(t, out, cap, outlen);
}

int tk_vformat(VQTOOLKIT*, void*, const char16_t* f, int fl, char16_t* out, int cap, int* outlen, int, va_list ap) {
    return copyOut(fmt16(f, fl, ap), out, cap, outlen);
}

// The entries are matched by position, so their order must follow VQTOOLKITOPS. tk_task fills two
// slots, and both hand out the one shared g_task.
const VQTOOLKITOPS kToolkitOps = {tk_pool,    tk_jnl,          tk_event,  tk_thread,   tk_task,
                                  tk_task,    tk_hostvalue,    tk_sysinfo, tk_extload, unloadExtension,
                                  tk_format,  tk_vformat};

struct ToolkitRecords {
    VQTOOLKIT tk{};
    Journal* global;
    ToolkitRecords() {
        global = newJournal(true);
        tk.ops = &kToolkitOps;
        tk.vqJnlGlobal = &global->hdr;
        tk.ses = sessionTranscoder();
        tk.nls = nlsServices();
        // The driver runs this handler before it frees the step's pools, so threads the module
        // left running can use them until they finish.
        addStepEndHandler([](uint64_t step, bool) { joinStepThreads(step); });
    }
};

}  // namespace

VQTOOLKIT* toolkit() {
    // Built on the first call, once even if threads race for it; later calls return the same
    // object.
    static ToolkitRecords r;
    return &r.tk;
}

}  // namespace zavh
