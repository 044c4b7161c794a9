// The per-thread page files of a threaded likelihood fit.
#include "frame/utilfile/utilfiles.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fitting/mlrows.h"
#include "frame/state/zstate.h"
#include "frame/support/messages.h"
#include "frame/support/modglobals.h"
#include "frame/utilfile/ufsize.h"
#include "zav/calls.h"
#include "zav/calls_cat.h"
#include "zav/host.h"
#include "zav/vqeutil.h"
#include "zav/vqiop.h"

namespace {

// Stores the rows of a fit's current model in one page file per thread and lends the pages back
// for reading. zufwbegin makes the files or empties them, zufwrow fills pages that go to the files
// in rotation, and zufwend writes the last page and turns the files that hold rows to input; only
// then may zufpage, zufpageat or zufnext read. The handles, page sizes and page counts live in
// ZSTATE and are shared by writer and readers. A failure while writing releases everything through
// zufrelease, which also makes the next zufwbegin build the files anew, whereas a failed read
// leaves the files in place.
VQPFILE** files(ZSTATE* st) { return static_cast<VQPFILE**>(st->uffiles); }
VQPPAGE* pagerecs(ZSTATE* st) { return static_cast<VQPPAGE*>(st->ufpagerec); }
char16_t** paths(ZSTATE* st) { return static_cast<char16_t**>(st->ufpaths); }

// n zero-filled elements from the step allocator; null when refused.
template <class T>
T* stepAlloc(int64_t n) {
    // A request for no elements still asks for one, so that null means a refusal and not an empty
    // array.
    return static_cast<T*>(xmalloc(zav_host->alloc, (size_t)std::max<int64_t>(n, 1) * sizeof(T), 0x2006));
}

// The diagnostic dump of file i after a failure on it.
void dump(ZSTATE* st, int32_t i) {
    const VQPFILE* f = files(st)[i];
    char* name = nullptr;
    int namelen = 0;
    // A name that cannot be converted is dropped, and the dump then shows an empty name instead of
    // failing.
    if (f->name && zsestxt(f->name, f->namelen, zav_host->alloc, &name, &namelen) >= 1008) name = nullptr;
    xlogf("%3z%mUtility file information%-2nFile name:                 %s%-2nDisposition:               %u"
          "%-2nRead access:               %u%-2nWrite access:              %u%-2nPage size:                 %g"
          "%-2nNumber of pages:           %g%-2nMinimum page size:         %g%-2nMinimum optimal page size: %g"
          "%-2nMaximum optimal page size: %g%-2nMaximum page size:         %g%-2nMultiple:                  %g"
          "%-2nMaximum number of pages:   %g%-2nFile size:                 %g%-2nTransfer size:             %g"
          "%-2nNumber of pages (BUFNO):   %g%-2nNumber of threads:         %i",
          name ? name : "", f->disposition, f->readaccess, f->writeaccess,
          (double)f->pagesize, (double)f->npages, (double)f->minpage, (double)f->minopt, (double)f->maxopt,
          (double)f->maxpage, (double)f->multiple, (double)f->maxpages, (double)f->filesize, (double)f->transfer,
          (double)st->ubufno, (int)st->ufnfiles);
    if (name) zpfree(zav_host->alloc, name, -1, 4);
}

// The files that cannot be made leave the fit's rows in memory (the fit goes on without them),
// so what stopped them is a WARNING, said in the user's terms. In the folder of path (UTILPATH;
// the WORK library's when none): why a page file could not be made there.
void folderWarning(const char16_t* path, int len, int rc) {
    std::string where = "the folder of the WORK library";
    char* text = nullptr;
    int n = 0;
    if (path && len > 0 && zsestxt(path, len, zav_host->alloc, &text, &n) < 1008 && text) {
        where = "the folder " + std::string(text, (size_t)n) + " (the UTILPATH option)";
        // where holds its own copy of the text, so the converted path can be given back before the
        // message is written.
        zpfree(zav_host->alloc, text, -1, 4);
    }
    const char* why = rc == VQP_E_NODIR      ? "it does not exist or is not a folder"
                    : rc == VQP_E_NOACCESS ? "no file can be made in it"
                                           : "it cannot be used";
    xlogf("%2zThe utility files cannot be made in %s: %s.", where.c_str(), why);
}

// Set file i for output (an empty file) with its page size, and open it.
int openOutput(ZSTATE* st, int32_t i) {
    // closeForInput leaves a used file set for reading, so the output settings are all made again.
    // maxpages comes from ubufno, which makeFiles has overwritten with the count it sized last.
    VQPFILE* f = files(st)[i];
    f->disposition = VQP_DISP_OUTPUT;
    f->readaccess = 0;
    f->writeaccess = 1;
    f->fresh = 1;
    f->maxpages = std::max(st->ubufno, 1);
    return vqPOpen(f);
}

// The extensions, the arrays and the page-file objects of the step (the first call).
bool makeFiles(ZSTATE* st, int32_t rowbytes) {
    // A return of false can leave some of this half made. zufwbegin then calls zufrelease, which
    // passes over whatever is still null.
    const int32_t F = st->ufnfiles;
    st->ufiop = vqExtensionLoad(ztoolkit(), u"vqiop", 5, nullptr);
    if (!st->ufiop) {
        xlogf("%2zThe utility files cannot be used: the host's %s extension could not be loaded.", "vqiop");
        return false;
    }
    st->ufeutil = vqExtensionLoad(ztoolkit(), u"vqeutil", 7, nullptr);
    if (!st->ufeutil) {
        xlogf("%2zThe utility files cannot be used: the host's %s extension could not be loaded.", "vqeutil");
        return false;
    }
    st->uffiles = stepAlloc<VQPFILE*>(F);
    st->ufpagerec = stepAlloc<VQPPAGE>(F);
    st->ufpaths = stepAlloc<char16_t*>(F);
    st->ufpagesz = stepAlloc<int32_t>(F);
    st->ufpages = stepAlloc<int32_t>(F);
    if (!st->uffiles || !st->ufpagerec || !st->ufpaths || !st->ufpagesz || !st->ufpages) return false;
    auto** iop = static_cast<void**>(st->ufiop);
    auto** util = static_cast<void**>(st->ufeutil);
    for (int32_t i = 0; i < F; ++i) {
        VQPFILE* f = vqPGetMemHandle(iop, nullptr);
        if (!f) {
            xlogf("%2zThe utility files cannot be used: there is not enough memory for them.");
            zmsgmem(0);
            return false;
        }
        // Stored at once, so that zufrelease finds the object if a later step for this file fails.
        files(st)[i] = f;
        char16_t* path = nullptr;
        int len = 0;
        if (vquPathGet(util, u"UTILPATH", 8, -1, &path, &len, 0) == 0) {
            // Kept because the path must be given back through vqeutil, which zufrelease does
            // before it unloads that extension.
            paths(st)[i] = path;
            vqPSetPath(f, path, len);
        } else {
            vqPSetPath(f, u"", 0);
            // Only a negative status ends the attempt here; vqPInfo below accepts nothing but 0.
            if (int rc = xpinfo(0, f); rc < 0) {
                folderWarning(nullptr, 0, rc);
                return false;
            }
        }
        // Has to succeed before the file's limits are used: maxpage just below, the four limits
        // that zufsize takes through pagefile, and multiple for the page size.
        if (int rc = vqPInfo(f); rc != 0) {
            folderWarning(path, len, rc);
            return false;
        }
        // A row never crosses pages, so one longer than the largest page could not be stored at
        // whatever size is chosen.
        if ((int64_t)rowbytes > (int64_t)f->maxpage) {
            xlogf("%2zThe utility files cannot be used: a row of the fit takes %li bytes, more than a page of a "
                  "utility file holds (%li bytes).", (long)rowbytes, (long)f->maxpage);
            return false;
        }
        int32_t size = 0, count = 0;
        ZUFOPT req = zufrequest(st, rowbytes, &size, &count);
        req.pagefile = f;
        // With 4 files the divisors are 5, 4, 3 and 2. If the memory available falls by what each
        // file takes, every file gets a fifth of the amount at the start, and a fifth is left
        // over.
        req.memdiv = (double)(F - i + 1);
        if (int rc = zufsize(&req); rc != 0) {
            if (rc > 0) xrcmsg(0, rc);
            if (rc < 0) {
                xlogf("%2zThe utility files cannot be used: their buffers cannot be sized.");
                return false;
            }
        }
        const int32_t mult = std::max(f->multiple, 1);
        // Rounded up to the file's multiple: a size of 10000 with a multiple of 4096 gives a page
        // of 12288. A multiple below 1 counts as 1.
        const int32_t page = (size + mult - 1) / mult * mult;
        f->disposition = VQP_DISP_OUTPUT;
        f->readaccess = 0;
        f->writeaccess = 1;
        f->fresh = 1;
        f->maxpages = std::max(count, 1);
        const VQPSIZE want{page, page, 0};
        if (int rc = vqPSetPageSize(f, &want); rc != 0 && rc != VQP_W_SIZE) {
            xlogf("%2zThe utility files cannot be used: their page size of %li bytes cannot be set.", (long)page);
            return false;
        }
        if (int rc = vqPOpen(f); rc != 0) {
            if (rc == VQP_E_NODIR || rc == VQP_E_NOACCESS) folderWarning(path, len, rc);
            else xlogf("%2zThe utility file of thread %i cannot be opened for writing.", (int)i + 1);
            return false;
        }
        if (st->perfdetails)
            xlogf("%3z%mFor thread number %i:%-2nFinal buffer size                  %li bytes or %g KB"
                  "%-2nFinal number of buffers            %i",
                  (int)i + 1, (long)f->pagesize, f->pagesize / 1024.0, (int)count);
        // The count replaces the requested UBUFNO= in the state, so the next file's request starts
        // from it, and openOutput uses it later.
        st->ubufno = count;
        // Taken from the file and not from page, since VQP_W_SIZE is accepted above and the size
        // in force may differ. Writer and readers both find the areas of a page from this number.
        st->ufpagesz[i] = f->pagesize;
    }
    // Cleared only once every file is open; from here on zufwbegin reopens the files instead of
    // making them.
    st->ufnote = 0;
    return true;
}

// Close the files written before and open them for output again (a later call).
bool reopenFiles(ZSTATE* st) {
    // The handles, paths and page sizes from makeFiles stay as they are; only the opening is
    // renewed.
    for (int32_t i = 0; i < st->ufnfiles; ++i) {
        VQPFILE* f = files(st)[i];
        if (vqPClose(f, 0) != 0) {
            xlogf("%2zThe utility file of thread %i cannot be closed after writing.", (int)i + 1);
            return false;
        }
        if (openOutput(st, i) != 0) {
            xlogf("%2zThe utility file of thread %i cannot be opened for writing again.", (int)i + 1);
            return false;
        }
    }
    return true;
}

// The page size of the writer's open file and the places of its areas.
int32_t pageSize(const ZUFWRITER* w) { return w->st->ufpagesz[w->file]; }
// With a page of 4096 bytes the sparse value area starts at byte 1536 and holds 320 doubles, after
// an index area of 384 words; the dense rows start at byte 8 and have 511 doubles. zufpageat
// repeats this offset, so the two must change together.
double* values(const ZUFWRITER* w) {
    return reinterpret_cast<double*>(w->page + (w->sparse ? 3 * (pageSize(w) / 8) : 8));
}
int64_t valueRoom(const ZUFWRITER* w) {
    const int32_t size = pageSize(w);
    return w->sparse ? (size - 3 * (size / 8)) / 8 : (size - 8) / 8;
}
int64_t indexRoom(const ZUFWRITER* w) { return (3 * (pageSize(w) / 8)) / 4; }

// A page of the next file in turn.
bool openPage(ZUFWRITER* w) {
    ZSTATE* st = w->st;
    // With 3 files, the pages 0, 1, 2, 3 of the writing go to the files 0, 1, 2, 0.
    w->file = w->next;
    w->next = (w->next + 1) % st->ufnfiles;
    VQPPAGE& rec = pagerecs(st)[w->file];
    // ufpages counts the pages already written to the file and page numbers start at 1, so this is
    // the page after the last one.
    rec.page = st->ufpages[w->file] + 1;
    if (int rc = vqPGetPage(files(st)[w->file], &rec); rc != 0) {
        xrcmsg(0, rc);
        w->file = -1;
        return false;
    }
    // Called once the page is obtained and before a row is in it, so written is the 0-based number
    // of the page's first row.
    if (w->onpage) w->onpage(w->ctx, w->written);
    w->page = static_cast<uint8_t*>(rec.buffer);
    // Clears what an earlier use of the buffer left. The two spare doubles after each weight,
    // which addRow skips, therefore start as 0.
    std::memset(w->page, 0, (size_t)pageSize(w));
    w->rows = 0;
    // Word 0 of the page belongs to the row count, so the sparse index area begins at word 1.
    w->ixat = 1;
    w->valat = 0;
    return true;
}

// Write the open page.
bool flushPage(ZUFWRITER* w) {
    // No page is open when no row came at all, or when the last row filled its page and addRow has
    // written it already.
    if (w->file < 0) return true;
    ZSTATE* st = w->st;
    // The row count is known only now; addRow leaves these first four bytes alone.
    std::memcpy(w->page, &w->rows, 4);
    VQPPAGE& rec = pagerecs(st)[w->file];
    const int rc = vqPWritePage(files(st)[w->file], &rec);
    const int32_t f = w->file;
    // The writer lets go of the page before the status is looked at, so it holds none after a
    // failure either. ufpages goes up only for a page that was written.
    w->file = -1;
    w->page = nullptr;
    if (rc != 0) {
        xmsgn(675, rc == VQP_E_FULL ? 952 : rc == VQP_E_TOOBIG ? 955 : 953);
        xrcmsg(0, rc);
        return false;
    }
    ++st->ufpages[f];
    return true;
}

// Append one row of n values x, its level and weight.
bool addRow(ZUFWRITER* w, const double* x, int32_t level, double wt) {
    // A page is begun only when a row is there for it, so no empty page is written at the end.
    if (!w->page && !openPage(w)) return false;
    const int32_t n = w->n;
    if (w->sparse) {
        int32_t k = 0;
        // A -0.0 compares equal to 0 and is left out, while a NaN counts as nonzero and is stored.
        for (int32_t j = 0; j < n; ++j) k += x[j] != 0.0;
        auto* ix = reinterpret_cast<int32_t*>(w->page);
        double* v = values(w) + w->valat;
        // The row 0, 2.5, 0, 7 puts the words 2, 1, 3 into the index area and 2.5, 7, level,
        // weight into the value area. ixat then moves by 3 and valat by 6, the last two doubles
        // being the spare ones.
        ix[w->ixat] = k;
        for (int32_t j = 0, q = 0; j < n; ++j)
            if (x[j] != 0.0) {
                ix[w->ixat + 1 + q] = j;
                v[q++] = x[j];
            }
        w->ixat += k + 1;
        v[k] = level;
        v[k + 1] = wt;
        w->valat += k + 4;
    } else {
        double* v = values(w) + w->valat;
        std::memcpy(v, x, sizeof(double) * (size_t)n);
        v[n] = level;
        v[n + 1] = wt;
        w->valat += n + 4;
    }
    ++w->rows;
    ++w->written;
    // The page is written once it cannot hold another row.
    const bool full = w->sparse ? (valueRoom(w) - w->valat < n + 4 || indexRoom(w) - w->ixat < n + 1)
                                : valueRoom(w) - w->valat < n + 4;
    // The test takes the longest row possible, one without zeros, so the next row need not be
    // known. Dense with n = 10 and pages of 4096 bytes, a row takes 14 of 511 doubles: after 36
    // rows 7 are left and the page is written.
    return !full || flushPage(w);
}

// Close the files after writing and open the used ones for input.
bool closeForInput(ZSTATE* st) {
    // All files are closed and counted before the first is opened for input, so the note on empty
    // files comes ahead of the reopening.
    st->ufused = 0;
    for (int32_t i = 0; i < st->ufnfiles; ++i) {
        if (vqPClose(files(st)[i], 0) != 0) {
            xlogf("%1zCould not close the utility file after writing for thread %i.", (int)i + 1);
            dump(st, i);
            return false;
        }
        st->ufused += st->ufpages[i] > 0;
    }
    if (st->perfdetails && st->ufused < st->ufnfiles) {
        if (st->ufused == 1)
            xlogf("%3zThere is only 1 non-empty utility file.");
        else
            xlogf("%3zThere are only %i non-empty utility files.", (int)st->ufused);
    }
    for (int32_t i = 0; i < st->ufnfiles; ++i) {
        // A file without pages stays closed. Readers must go by ufpages, as zufnext does, and not
        // touch it. Because of the rotation the empty files are the last ones: 2 pages over 4
        // files leave files 2 and 3 empty.
        if (st->ufpages[i] == 0) continue;
        VQPFILE* f = files(st)[i];
        f->readaccess = 1;
        // Every thread of the passes may hold a page of any file.
        f->maxpages = std::max(f->maxpages, st->nthreads + 1);
        f->disposition = VQP_DISP_INPUT;
        f->writeaccess = 0;
        f->flags += 6;
        if (vqPOpen(f) != 0) {
            xlogf("%1zCould not reopen the utility file for input for thread %i.", (int)i + 1);
            return false;
        }
    }
    return true;
}

}  // namespace

bool zufwbegin(ZSTATE* st, ZUFWRITER* w, int32_t n) {
    // Saved first, because the assignment below replaces the whole writer.
    auto* onpage = w->onpage;
    void* ctx = w->ctx;
    *w = ZUFWRITER{st, n, st->ufsparse, {}, -1, 0, 0, 0, 0, nullptr, 0, onpage, ctx};
    // Dense, a row is its n values and four more doubles, 112 bytes for n = 10. Sparse, each of
    // these counts 12 bytes, a double and a 32-bit index, which gives 168.
    const int32_t rowbytes = st->ufsparse ? (n + 4) * 12 : (n + 4) * 8;
    // The files are made when there are none yet or when zufrelease has set ufnote; otherwise
    // those of the earlier call are used again.
    const bool ok = st->ufnfiles >= 1 && (st->ufnote || !st->uffiles ? makeFiles(st, rowbytes) : reopenFiles(st));
    if (!ok) {
        zufrelease(st);
        return false;
    }
    // Comes after makeFiles, which allocates the array. The zeros make each file start again at
    // page 1.
    std::fill(st->ufpages, st->ufpages + st->ufnfiles, 0);
    return true;
}

bool zufwrow(ZUFWRITER* w, const double* x, int32_t level, double weight) {
    if (addRow(w, x, level, weight)) return true;
    // The state's arrays are null after this, so neither zufwrow nor zufwend may be called on the
    // writer again; a new zufwbegin has to come first.
    zufrelease(w->st);
    return false;
}

bool zufwend(ZUFWRITER* w) {
    // The open page must be written before the files are closed, and a failed write skips the
    // closing. ufrowlen is set only when both succeed.
    if (flushPage(w) && closeForInput(w->st)) {
        w->st->ufrowlen = w->n;
        return true;
    }
    zufrelease(w->st);
    return false;
}

int zutilfiles(ZSTATE* st, const ZUFSRC* src) {
    const int32_t n = src->m + (src->intercept ? 1 : 0);
    ZUFWRITER w{};
    if (!zufwbegin(st, &w, n)) return 1;
    // One scratch row serves for all, since addRow copies the values into the page.
    double* row = stepAlloc<double>(n);
    if (!row) {
        zufrelease(st);
        return 1;
    }
    ZMLROWREADER rows(src->rows);
    for (int64_t i = 0; i < src->rows->nobs; ++i) {
        const double* x;
        int32_t level;
        double freq;
        if (!rows.row(i, &x, &level, &freq)) {
            zufrelease(st);
            return 1;
        }
        int32_t j = 0;
        if (src->intercept) row[j++] = 1.0;
        for (int32_t a = 0; a < src->m; ++a) {
            double v = x[src->act[a]];
            // scale goes by the position among the active columns, x by the design column. With
            // the pair 2, 0.5 a value of 6 becomes 2. The intercept is not scaled.
            if (src->scale) v = (v - src->scale[2 * a]) * src->scale[2 * a + 1];
            row[j++] = v;
        }
        // zufwrow has released the files itself when it fails, unlike the reader's failure above.
        if (!zufwrow(&w, row, level, freq)) return 1;
    }
    return zufwend(&w) ? 0 : 1;
}

bool zufpageat(ZSTATE* st, int32_t file, int64_t p, VQPPAGE* rec, ZUFPAGEVIEW* view) {
    rec->page = p;
    if (int rc = vqPGetPage(files(st)[file], rec); rc != 0) {
        xrcmsg(0, rc);
        xlogf("%1zCould not read buffer number %g from the utility file for thread %i.", (double)p, (int)file + 1);
        return false;
    }
    const auto* page = static_cast<const uint8_t*>(rec->buffer);
    const int32_t size = st->ufpagesz[file];
    std::memcpy(&view->nrows, page, 4);
    view->sparse = st->ufsparse != 0;
    view->page = page;
    // Steps over the row count in word 0. The view's pointers lead into the lent buffer and end
    // with zufpageback.
    view->index = view->sparse ? reinterpret_cast<const int32_t*>(page) + 1 : nullptr;
    view->values = reinterpret_cast<const double*>(page + (view->sparse ? 3 * (size / 8) : 8));
    return true;
}

void zufpageback(ZSTATE* st, int32_t file, VQPPAGE* rec) {
    // A record without a buffer is passed over. A refused return is only reported, since the
    // caller gets no status.
    if (rec->buffer && vqPRelPage(files(st)[file], rec) != 0)
        xlogf("%1zCould not return buffer number %g from the utility file for thread %i.", (double)rec->page,
              (int)file + 1);
}

bool zufpage(ZSTATE* st, int32_t file, int64_t p, ZUFPAGEVIEW* view) {
    // Uses the file's one shared page record, the same that the writer fills. Threads that read
    // one file at the same time need zufpageat with records of their own.
    return zufpageat(st, file, p, &pagerecs(st)[file], view);
}

void zufpagedone(ZSTATE* st, int32_t file) { zufpageback(st, file, &pagerecs(st)[file]); }

void zufcursor(ZUFCURSOR* c, int32_t t, int32_t T) {
    // With T = 0 the loop in zufnext would add 0 to the file number and never leave a file whose
    // pages are used up.
    T = std::max(T, 1);
    *c = ZUFCURSOR{t, T, -1, 0, 0};
}

bool zufnext(ZSTATE* st, ZUFCURSOR* c, ZUFPAGEVIEW* view) {
    // The page before goes back first, because the next page of the same file is fetched through
    // the same record.
    if (c->held) zufpagedone(st, c->file);
    c->held = 0;
    if (c->file < 0) c->file = c->reader;
    // Passes files that are read to the end and files without pages. With 5 files and 2 readers,
    // reader 0 takes files 0, 2, 4 and reader 1 files 1, 3; a reader numbered past the last file
    // gets nothing.
    while (c->file < st->ufnfiles && c->page >= st->ufpages[c->file]) {
        c->file += c->readers;
        c->page = 0;
    }
    if (c->file >= st->ufnfiles) return false;
    // page counts from 0, so the increment gives the 1-based number wanted. After a failed read
    // held stays 0, and the next call gives nothing back.
    if (!zufpage(st, c->file, ++c->page, view)) return false;
    c->held = 1;
    return true;
}

void zufrelease(ZSTATE* st) {
    xerrset(0);
    if (st->uffiles)
        for (int32_t i = 0; i < st->ufnfiles; ++i)
            if (VQPFILE* f = files(st)[i]) {
                // The status is not looked at: after a failure some files may not be open, and the
                // release has to go on to the rest.
                vqPClose(f, 1);
                vqPDestroy(f);
            }
    // The order matters: the files are closed and destroyed before vqiop is unloaded, and the
    // paths are freed before vqeutil is.
    if (st->ufiop) vqExtensionUnload(static_cast<void**>(st->ufiop));
    if (st->ufpaths && st->ufeutil)
        for (int32_t i = 0; i < st->ufnfiles; ++i)
            if (paths(st)[i]) vquPathFree(static_cast<void**>(st->ufeutil), paths(st)[i]);
    if (st->ufeutil) vqExtensionUnload(static_cast<void**>(st->ufeutil));
    // With the pointers null, a second call finds nothing left to close, free or unload.
    st->ufiop = st->ufeutil = nullptr;
    st->uffiles = st->ufpagerec = st->ufpaths = nullptr;
    st->ufpagesz = st->ufpages = nullptr;
    st->ufused = 0;
    st->ufnote = 1;
}
