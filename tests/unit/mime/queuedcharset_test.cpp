/* Queued message files of the single-byte program (code page 850 text under the label us-ascii)
 * rewritten once as the message writer writes one; every other file left as it is. */
#include "codectest.h"

#include "mime/charset.h"
#include "mime/encoders.h"

using codectest::CodecTest;

// Each case is written to a queue file, passed to MendQueuedMessageCharset, and judged by both the
// return value and the exact bytes left in the file. A second call on the same file must then
// return 0, whether or not the first one changed it. The outcome depends on process-wide state,
// the process code page and the posting settings in Globals, which is set before the first case.
class QueuedCharsetTest : public CodecTest {};

TEST_F(QueuedCharsetTest, OldMessagesInTheCodePageAreRelabelledOnceAndOthersLeftAlone)
{
    // With Globals.codePage at 0, the process code page is the only place here that says 850. The
    // expected texts rest on that reading: byte 81 is ü and becomes FC in ISO-8859-1, and 94 is ö
    // and becomes F6.
    DosSetProcessCp(850);
    Globals.codePage = 0;
    Globals.postCharset = CHARSET_ISO_8859_1;
    // The literal is split after \xe1 because a hexadecimal escape would take the following e as
    // another digit.
    const std::string head = "From: J\x81rgen <j@x.de>\r\nNewsgroups: de.test\r\nSubject: Gr\x81\xe1" "e\r\n";
    struct Case {
        const char *name;
        std::string file, mended; /* mended empty: left as it is */
    } cases[] = {
        {"8bit under us-ascii", head + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n"
                                       "Content-Transfer-Encoding: 8bit\r\n\r\nK\x94ln\r\n",
         "From: =?iso-8859-1?q?J=FCrgen?= <j@x.de>\r\nNewsgroups: de.test\r\nSubject: =?iso-8859-1?q?Gr=FC=DFe?=\r\n"
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n"
         "\r\nK\xf6ln\r\n"},
        {"quoted-printable under us-ascii, its header texts in us-ascii words",
         "From: =?us-ascii?q?J=81rgen?= <j@x.de>\r\nSubject: =?us-ascii?q?Gr=81=E1e_aus?= K\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "K=94ln =3D 1\r\n",
         "From: =?iso-8859-1?q?J=FCrgen?= <j@x.de>\r\nSubject: =?iso-8859-1?q?Gr=FC=DFe?= aus K\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "K=F6ln =3D 1\r\n"},
        {"no label at all", head + "\r\nK\x94ln\r\n",
         "From: =?iso-8859-1?q?J=FCrgen?= <j@x.de>\r\nNewsgroups: de.test\r\nSubject: =?iso-8859-1?q?Gr=FC=DFe?=\r\n"
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n"
         "\r\nK\xf6ln\r\n"},
        {"a character ISO-8859-1 lacks (a dotless i) goes as UTF-8",
         "Subject: x\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n\xd5 1\r\n",
         "Subject: x\r\nContent-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         "\xc4\xb1 1\r\n"},
        {"labelled with its charset", "Subject: x\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n\r\nK\xf6ln\r\n",
         ""},
        {"7-bit", "Subject: x\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n\r\nKoeln\r\n", ""},
        {"several parts", "Subject: x\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n\r\nK\x94ln\r\n--b--\r\n",
         ""},
    };
    for (const Case &c : cases) {
        // All cases share one file name, so each write replaces what the case before left behind.
        codectest::WriteFile("0000000c.PQ", c.file);
        const int rewritten = MendQueuedMessageCharset("0000000c.PQ", "");
        const std::string now = codectest::ReadFile("0000000c.PQ");
        // The return value is checked apart from the bytes: 1 for a rewritten file, 0 for one left
        // alone.
        EXPECT_EQ(rewritten, c.mended.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(now, c.mended.empty() ? c.file : c.mended) << c.name;
        /* Once is enough: a rewritten file is not rewritten again. */
        EXPECT_EQ(MendQueuedMessageCharset("0000000c.PQ", ""), 0) << c.name;
    }
    // The code page belongs to the whole process, so 850 would otherwise stay in force for tests
    // that run later. The checks in the loop are EXPECT, not ASSERT, so a failed one does not
    // return before this line.
    DosSetProcessCp(1208);
}
