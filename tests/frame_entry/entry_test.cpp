// korvamod's entry export and the records the host reads.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/support/modglobals.h"
#include "module_host.h"

TEST(Entry, ImageInformationBlock) {
    useHost();
    const ZIMGINFO* i = vkm_main(zavh::hostVector(), nullptr);
    // The entry point returns the module's one information block, and the call also stores the
    // host vector, which the last two checks rely on.
    ASSERT_EQ(i, korvamod_imginfo());
    EXPECT_STREQ(i->tag, "Zav_Image_Information=");
    EXPECT_EQ(i->magic, 0xB0BDEBEDu);
    EXPECT_EQ(i->eight, 8u);
    EXPECT_STREQ(i->seq, "001");
    // The date has the 11-character layout of __DATE__, so a blank stands at index 3 and the
    // terminator at 11.
    EXPECT_EQ(i->builddate[3], ' ');
    EXPECT_EQ(i->builddate[11], '\0');
    for (char c : i->buildtime) EXPECT_EQ(c, '\0');
    // The list lies inside the block itself, 0x70 bytes from its start, and ends with a null
    // pointer.
    EXPECT_EQ(reinterpret_cast<const char*>(i->desclist), reinterpret_cast<const char*>(i) + 0x70);
    ASSERT_NE(i->descs[0], nullptr);
    EXPECT_EQ(i->descs[1], nullptr);
    const ZIMGDESC* d = i->descs[0];
    EXPECT_EQ(d->zero, 0);
    EXPECT_EQ(d->ffff, 0xFFFF);
    EXPECT_EQ(d->k1024a, 1024u);
    EXPECT_EQ(d->k1024b, 1024u);
    // memcmp covers the zero padding too, which a string comparison would stop short of.
    EXPECT_EQ(std::memcmp(d->name, "korvamod\0\0\0\0", 12), 0);
    EXPECT_EQ(d->main, &zproc);
    EXPECT_EQ(d->k3, 3u);
    EXPECT_EQ(d->k9683, 9683u);
    EXPECT_EQ(d->k15, 15u);
    EXPECT_EQ(zav_host, zavh::hostVector());
    EXPECT_EQ(zav_toolkit, zavh::toolkit());
}

TEST(Entry, VersionRecordFills208BytesWithTheTailNull) {
    // The 16 extra bytes are a guard zone, and the 0xAB fill shows that the null pointers were
    // really written by the call.
    unsigned char rec[208 + 16];
    std::memset(rec, 0xAB, sizeof rec);
    vqvercn1(rec);
    const auto* v = reinterpret_cast<const ZVERCON*>(rec);
    // The record is 26 words of 8 bytes = 208; words 16 to 25 are its tail.
    for (int w = 16; w < 26; ++w) EXPECT_EQ(v->unused[w - 16], nullptr) << "word " << w;
    for (size_t k = 208; k < sizeof rec; ++k) EXPECT_EQ(rec[k], 0xAB) << "wrote past the record";
    EXPECT_STREQ(v->w4, "pelto");
    EXPECT_STREQ(v->w5, "korva");
    EXPECT_STREQ(v->w6, "pelto");
    EXPECT_STREQ(v->empty2, "");
    EXPECT_STREQ(v->version, "version");
    EXPECT_STREQ(v->sep, "::");
    EXPECT_STREQ(v->proc, "PROC KORVA");
    EXPECT_EQ(std::strlen(v->hotfix), 65u);
    EXPECT_EQ(std::strncmp(v->hotfix, "ZAV_VERSION_HOTFIX_NUMBER=", 26), 0);
    EXPECT_EQ(std::strlen(v->imgdesc), 65u);
    EXPECT_EQ(std::strncmp(v->imgdesc, "VERCON_IMAGE_DESCRIPTION=", 25), 0);
}
