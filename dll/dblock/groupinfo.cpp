/* GroupInfo defaults and its stored form. The stored layout is a table of (stored offset, size,
 * kind, member) so that the offsets live in one place and each field is put where it belongs. */
#include "dblock/groupinfo.h"
#include "dblock/storebytes.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Fills a group's settings with defaults, partly fixed and partly copied from Globals, and
// converts them to and from a stored record of fixed layout. GroupInfoToBytes and
// GroupInfoFromBytes walk the same table, kFields, and the Kind of each row picks the conversion,
// so one row serves both directions. The column layout has its own pair of converters and fills a
// gap in the table. GroupInfoFromPartialBytes joins the two directions to read records that are
// shorter than the full size. A new stored member needs a row in kFields and a starting value in
// InitGroupInfo.
enum Kind { I32, U16, U8, TEXT, RAW };
// stored is the offset in the record and member the offset in GroupInfo; the two are independent,
// so the structure may be rearranged without changing the files. size matters only for TEXT and
// RAW rows: the number kinds move 4, 2 or 1 bytes whatever it says.
struct Field {
    unsigned stored;
    unsigned size;
    Kind kind;
    size_t member;
};

// offsetof is given the whole member path, which lets a row name a nested member or a single array
// element, such as windowPlacement.reserved[0].
#define F(off, size, kind, name) {off, size, kind, offsetof(GroupInfo, name)}
// The stored offsets are the file format: moving one makes existing records read wrongly. Rows
// must not overlap, and the last one ends at 7588 + 4 = 7592, which GROUPINFO_SIZE has to cover.
// Bytes between rows, such as 7254 and 7255, belong to no member and are written as 0.
const Field kFields[] = {
    F(0, 4, I32, server),
    F(4, 256, TEXT, alias),
    F(260, 4, I32, last),
    F(264, 4, I32, high),
    F(268, 4, I32, low),
    F(272, 4, I32, unreadCount),
    F(276, 4, I32, headerCount),
    F(280, 4, I32, windowPlacement.fl),
    F(284, 4, I32, windowPlacement.cy),
    F(288, 4, I32, windowPlacement.cx),
    F(292, 4, I32, windowPlacement.y),
    F(296, 4, I32, windowPlacement.x),
    F(300, 4, I32, windowPlacement.reserved[0]),
    F(304, 4, I32, windowPlacement.reserved[1]),
    F(308, 4, I32, windowPlacement.reserved[2]),
    F(312, 4, I32, windowPlacement.reserved[3]),
    F(316, 4, I32, useDefaultPlacement),
    F(2484, 4, I32, splitterPos),
    F(2488, 4, I32, options),
    F(2492, 4, I32, headerRetrieval),
    F(2496, 2, U16, retrieveClick),
    F(2498, 2, U16, viewClick),
    F(2500, 4, I32, settingsUseDefaults),
    F(2504, 4, I32, userUseDefaults),
    F(2508, 4, I32, postingUseDefaults),
    F(2512, 255, TEXT, email),
    F(2767, 255, TEXT, realName),
    F(3022, 2050, TEXT, signature),
    F(5072, 4, I32, appendSignature),
    F(5076, 4, I32, stripRe),
    F(5080, 4, I32, noThreading),
    F(5084, 4, I32, quoteByDefault),
    F(5088, 4, I32, autoRetrieveBodies),
    F(5092, 4, I32, useViewer),
    F(5096, 4, I32, useSignatureFile),
    F(5100, 256, TEXT, signatureFile),
    F(5356, 4, I32, postToGroupServer),
    F(5360, 4, I32, postServer),
    F(5364, 4, I32, optionsUseDefaults),
    F(5368, 4, I32, showHeader),
    F(5372, 256, TEXT, decodePath),
    F(5628, 4, I32, wrapColumn),
    F(5632, 256, TEXT, quotePrefix),
    F(5888, 4, I32, autoWrap),
    F(5892, 255, TEXT, replyIntro),
    F(6147, 255, TEXT, forwardIntro),
    F(6402, 255, TEXT, replyTo),
    F(6657, 255, TEXT, organization),
    F(6912, 256, TEXT, sentGroup),
    F(7168, 4, I32, purgeUseDefaults),
    F(7172, 4, I32, purgeBodyGone),
    F(7176, 4, I32, purgeBodyAgeOn),
    F(7180, 4, I32, purgeBodyDays),
    F(7184, 4, I32, purgeHeaderGone),
    F(7188, 4, I32, purgeHeaderAgeOn),
    F(7192, 4, I32, purgeHeaderDays),
    F(7196, 4, I32, keepRecentOn),
    F(7200, 4, I32, keepRecentCount),
    F(7204, 4, I32, purgeRead),
    F(7208, 4, I32, columnsShown[0]),
    F(7212, 4, I32, columnsShown[1]),
    F(7216, 4, I32, columnsShown[2]),
    F(7220, 4, I32, columnsShown[3]),
    F(7224, 4, I32, columnsShown[4]),
    F(7228, 4, I32, columnsShown[5]),
    F(7232, 16, RAW, reserved),
    F(7248, 4, I32, miscUseDefaults),
    F(7252, 1, U8, spacebarAction),
    F(7253, 1, U8, expandOnOpen),
    F(7256, 4, I32, sortUseDefaults),
    F(7260, 10, RAW, sortDirection),
    F(7270, 10, RAW, sortOrder),
    F(7280, 4, I32, includeGlobalHeaders),
    F(7284, 4, I32, codepageUseDefaults),
    F(7288, 1, U8, viewCharset),
    F(7292, 4, I32, codepage),
    F(7296, 1, U8, postCharset),
    F(7297, 1, U8, postEncoding),
    F(7300, 4, I32, colourQuotes),
    F(7304, 4, I32, composerFormat),
    F(7308, 4, I32, otherUseDefaults),
    F(7312, 4, I32, promptIfOver),
    F(7316, 4, I32, promptCount),
    F(7320, 4, I32, limitHeaders),
    F(7324, 4, I32, limitCount),
    F(7328, 4, I32, jumpToUnread),
    F(7332, 256, TEXT, noSpamAddress),
    F(7588, 4, I32, useGlobalFilters),
};
#undef F

// The column layout starts where useDefaultPlacement ends, 316 + 4 = 320, and has to end before
// splitterPos at 2484, which leaves it 2164 bytes.
const unsigned kLayoutOffset = 320;

// Counts from the start of Globals and not from a member, so a copy may run on past one member
// into the next. The offset plus n must stay inside GlobalSettings.
void CopyGlobalBytes(void *dst, size_t globalsOffset, size_t n)
{
    std::memcpy(dst, reinterpret_cast<const BYTE *>(&Globals) + globalsOffset, n);
}

}  // namespace

// Takes a snapshot: later changes to Globals do not reach a group filled here. Not every member is
// set; reserved and the column layout apart from its valid flag keep what they held, so a caller
// with fresh memory clears the structure first, as CreateEntry does.
extern "C" void InitGroupInfo(GroupInfo *g)
{
    const GlobalSettings &gs = Globals;
    g->server = 0;
    g->alias[0] = 0;
    g->last = 0;
    g->high = -1;
    g->low = -1;
    g->unreadCount = 0;
    g->headerCount = 0;
    std::memset(&g->windowPlacement, 0, sizeof g->windowPlacement);
    g->useDefaultPlacement = 1;
    g->columnLayout.valid = 0;
    g->splitterPos = -1;
    g->headerRetrieval = 3;
    g->retrieveClick = gs.retrieveClick;
    g->viewClick = gs.viewClick;
    g->settingsUseDefaults = 1;
    g->userUseDefaults = 1;
    g->postingUseDefaults = 1;
    g->email[0] = 0;
    g->realName[0] = 0;
    g->signature[0] = 0;
    g->appendSignature = 0;
    g->stripRe = (LONG)gs.stripRe;
    g->noThreading = (LONG)gs.noThreading;
    g->quoteByDefault = (LONG)gs.quoteByDefault;
    g->autoRetrieveBodies = (LONG)gs.autoBodies;
    g->useViewer = (LONG)gs.useEmls;
    g->useSignatureFile = (LONG)gs.useSignatureFile;
    CopyText(g->signatureFile, sizeof g->signatureFile, gs.signatureFile);
    g->postToGroupServer = 1;
    g->postServer = 0;
    g->optionsUseDefaults = 1;
    g->showHeader = (LONG)gs.showHeader;
    {
        char dir[256];
        // The NUL goes right behind the copied bytes, so decodeDir may be at most 255 bytes long
        // for this buffer.
        std::memcpy(dir, gs.decodeDir, sizeof gs.decodeDir);
        dir[sizeof gs.decodeDir] = 0;
        CopyText(g->decodePath, sizeof g->decodePath, dir);
    }
    g->wrapColumn = 80;
    CopyText(g->quotePrefix, sizeof g->quotePrefix, "> ");
    g->autoWrap = 1;
    {
        /* The settings' texts may fill their fields without a NUL: copy through a bounded view. */
        char text[258];
        // One buffer serves all the texts in turn. Its 258 bytes allow fields of up to 257 bytes
        // plus the NUL: a 255-byte field that is full gets its NUL at text[255]. CopyText is then
        // given the size of the group's own field as the limit.
        std::memcpy(text, gs.replyIntro, sizeof gs.replyIntro);
        text[sizeof gs.replyIntro] = 0;
        CopyText(g->replyIntro, sizeof g->replyIntro, text);
        std::memcpy(text, gs.forwardIntro, sizeof gs.forwardIntro);
        text[sizeof gs.forwardIntro] = 0;
        CopyText(g->forwardIntro, sizeof g->forwardIntro, text);
        std::memcpy(text, gs.replyTo, sizeof gs.replyTo);
        text[sizeof gs.replyTo] = 0;
        CopyText(g->replyTo, sizeof g->replyTo, text);
        std::memcpy(text, gs.organization, sizeof gs.organization);
        text[sizeof gs.organization] = 0;
        CopyText(g->organization, sizeof g->organization, text);
        std::memcpy(text, gs.copySentTo, sizeof gs.copySentTo);
        text[sizeof gs.copySentTo] = 0;
        CopyText(g->sentGroup, sizeof g->sentGroup, text);
        std::memcpy(text, gs.noSpamAddress, sizeof gs.noSpamAddress);
        text[sizeof gs.noSpamAddress] = 0;
        CopyText(g->noSpamAddress, sizeof g->noSpamAddress, text);
    }
    // The flag is set and the global values are copied as well, so the purge fields hold defined
    // numbers even while the group follows the defaults.
    g->purgeUseDefaults = 1;
    g->purgeBodyGone = (LONG)gs.purgeBodiesGone;
    g->purgeBodyAgeOn = (LONG)gs.purgeBodiesAged;
    g->purgeBodyDays = (LONG)gs.purgeBodiesDays;
    g->purgeHeaderGone = (LONG)gs.purgeHeadersGone;
    g->purgeHeaderAgeOn = (LONG)gs.purgeHeadersAged;
    g->purgeHeaderDays = (LONG)gs.purgeHeadersDays;
    g->keepRecentOn = (LONG)gs.keepRecent;
    g->keepRecentCount = (LONG)gs.keepRecentCount;
    g->purgeRead = (LONG)gs.purgeRead;
    for (int i = 0; i < 6; i++)
        g->columnsShown[i] = (LONG)gs.columnsShown[i];
    g->miscUseDefaults = 1;
    g->spacebarAction = gs.spacebarMode;
    g->expandOnOpen = gs.expandFlags;
    g->sortUseDefaults = 1;
    /* Eight used keys and the two bytes that follow them in the settings record. */
    CopyGlobalBytes(g->sortDirection, offsetof(GlobalSettings, sortDirections), 10);
    CopyGlobalBytes(g->sortOrder, offsetof(GlobalSettings, sortOrder), 10);
    g->includeGlobalHeaders = 1;
    g->codepageUseDefaults = 1;
    g->viewCharset = gs.viewCharset;
    g->codepage = (LONG)gs.codePage;
    g->postCharset = gs.postCharset;
    g->postEncoding = gs.postEncoding;
    g->colourQuotes = (LONG)gs.colourQuotes;
    g->composerFormat = (LONG)gs.composerFormat;
    g->otherUseDefaults = 1;
    g->promptIfOver = (LONG)gs.promptOverOn;
    g->promptCount = (LONG)gs.promptOverCount;
    g->limitHeaders = (LONG)gs.limitOn;
    g->limitCount = (LONG)gs.limitCount;
    g->jumpToUnread = (LONG)gs.jumpFirstUnread;
    g->useGlobalFilters = 1;

    // The flags are gathered in a local that starts at 0 and then replace g->options as a whole,
    // so no bit from earlier contents survives.
    ULONG options = 0;
    if (gs.renameDuplicates)
        options |= GOF_RENAME_DUPLICATES;
    if (gs.noDecode)
        options |= GOF_NO_DECODE;
    if (gs.composerShowsTo)
        options |= GOF_COMPOSER_SHOWS_TO;
    if (gs.purgeBodiesOnClose)
        options |= GOF_PURGE_BODIES_ON_CLOSE;
    if (gs.mailToSelf)
        options |= GOF_MAIL_TO_SELF;
    if (gs.noSpamNotInReplyTo)
        options |= GOF_NO_NOSPAM_REPLYTO;
    g->options = options;
}

extern "C" void GroupInfoToBytes(const GroupInfo *g, BYTE *out)
{
    // Clears the whole record first, so that the gaps between rows hold 0 and not leftovers of the
    // caller's buffer. out must have room for GROUPINFO_SIZE bytes.
    std::memset(out, 0, GROUPINFO_SIZE);
    const BYTE *base = reinterpret_cast<const BYTE *>(g);
    for (const Field &f : kFields) {
        const BYTE *m = base + f.member;
        switch (f.kind) {
        case I32: {
            ULONG v;
            // Copies the bit pattern, so signed members pass through unchanged: -1 becomes
            // 0xFFFFFFFF and is stored as four FF bytes. memcpy also avoids a cast to the member's
            // type.
            std::memcpy(&v, m, 4);
            PutU32(out, f.stored, v);
            break;
        }
        case U16: {
            USHORT v;
            std::memcpy(&v, m, 2);
            PutU16(out, f.stored, v);
            break;
        }
        case U8:
            out[f.stored] = *m;
            break;
        case TEXT:
            PutText(out, f.stored, f.size, reinterpret_cast<const char *>(m));
            break;
        case RAW:
            std::memcpy(out + f.stored, m, f.size);
            break;
        }
    }
    TreeColumnLayoutToBytes(&g->columnLayout, out + kLayoutOffset);
}

// Reads a full GROUPINFO_SIZE record, so shorter input has to go through
// GroupInfoFromPartialBytes. Members without a row in kFields are not cleared by the loop. Values
// are taken as stored, with no range check.
extern "C" void GroupInfoFromBytes(const BYTE *in, GroupInfo *g)
{
    BYTE *base = reinterpret_cast<BYTE *>(g);
    for (const Field &f : kFields) {
        BYTE *m = base + f.member;
        switch (f.kind) {
        case I32: {
            ULONG v = GetU32(in, f.stored);
            std::memcpy(m, &v, 4);
            break;
        }
        case U16: {
            USHORT v = GetU16(in, f.stored);
            std::memcpy(m, &v, 2);
            break;
        }
        case U8:
            *m = in[f.stored];
            break;
        case TEXT:
            // The row's size is both the stored length and the room given for the result, so the
            // member must be at least that large.
            GetText(in, f.stored, f.size, reinterpret_cast<char *>(m), f.size);
            break;
        case RAW:
            std::memcpy(m, in + f.stored, f.size);
            break;
        }
    }
    /* The placement's insert-behind and window handles belong to a past run. */
    g->windowPlacement.reserved[0] = 0;
    // Both resets have to follow the loop, which has just filled these two elements from offsets
    // 300 and 304. reserved[2] and reserved[3] keep their stored values.
    g->windowPlacement.reserved[1] = 0;
    TreeColumnLayoutFromBytes(in + kLayoutOffset, &g->columnLayout);
}

// Lays the given bytes over the stored form of g's present values, so g must be filled beforehand,
// and what the input does not reach keeps its value. With length 2488 the input supplies
// everything up to and including splitterPos, while options and the rest stay as they were. A
// length that ends inside a field mixes old and new bytes in it.
extern "C" void GroupInfoFromPartialBytes(const BYTE *in, ULONG length, GroupInfo *g)
{
    static_assert(GROUPINFO_SIZE > 0);
    // A local buffer, unlike the static one in CreateEntry, so this needs no lock but takes a
    // whole record's size on the stack.
    BYTE merged[GROUPINFO_SIZE];
    GroupInfoToBytes(g, merged);
    // A record longer than the known layout is cut, which keeps the copy inside merged; its extra
    // bytes are ignored.
    if (length > GROUPINFO_SIZE)
        length = GROUPINFO_SIZE;
    std::memcpy(merged, in, length);
    GroupInfoFromBytes(merged, g);
}
