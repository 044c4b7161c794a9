// The page file behind vqiop's objects: one temporary file of fixed-size pages, read and
// written with pread and pwrite through buffers that the object lends to its caller.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/ext/support/faults.h"
#include "zav/vqiop.h"

namespace zavx {

class PageFile : public VQPFILE {
public:
    PageFile(const VQPFILEOPS* ops, FaultSwitch& faults);
    ~PageFile();   // closes the file: its pages are gone

    int setPath(const char16_t* path, int len);
    int info();
    int setPageSize(const VQPSIZE* req);
    int open();
    int getPage(VQPPAGE* rec);
    int releasePage(VQPPAGE* rec);
    int writePage(VQPPAGE* rec);
    int close(int discard);

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    struct Buffer {
        std::unique_ptr<uint8_t, FreeDeleter> mem;   // page-aligned, the page size long
        bool lent = false;                           // the caller holds it
    };

    int infoLocked();
    int makeFile();
    void setName(const std::string& text);
    Buffer* lend(int* status);                       // a free buffer, marked lent
    Buffer* findLent(const void* mem);
    void dropBuffers();

    FaultSwitch& faults_;
    std::mutex mu_;
    std::string dir_;             // the directory as set ("" the host's default)
    std::string resolved_;        // the directory in use, once vqPInfo has checked it
    bool infoDone_ = false;       // resolved_ and the limits are filled
    int fd_ = -1;                 // the unnamed file, once made
    bool open_ = false;
    uint32_t openDisp_ = 0;       // the disposition it was opened with
    int32_t filePageSize_ = 0;    // the page size of the pages in the file
    std::u16string nameText_;     // what name points at
    std::vector<Buffer> buffers_; // lent and free buffers, all of the page size
    int32_t bufferSize_ = 0;      // the size buffers_ were made with
};

}  // namespace zavx
