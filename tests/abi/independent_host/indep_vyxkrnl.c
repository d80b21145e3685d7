/* A deliberately unlike run-time library for the module: plain malloc'ed texts behind
 * String cells, a tracked allocator, a table kept in reverse key order. The module must
 * reach all of it only through the exported services. */
#include "indep_host.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Gives each exported function default visibility, so the dynamic linker can bind the module's
   imports and the driver's dlsym lookups to this library. */
#define EXPORT __attribute__((visibility("default")))

/* The services take the module's cells in the same packed 18-byte layout the driver fills: a kind
   byte, then the payload. */
typedef indep_cell ValueCell;

/* Kind numbers as stored in a cell's first byte; a service that expects one kind logs a protocol
   error for any other. */
enum { KIND_INT = 0, KIND_DOUBLE = 1, KIND_STRING = 2, KIND_TABLE = 5, KIND_BOXED = 6,
       KIND_NIL = 10, KIND_WIDE = 24 };

/* ---- bookkeeping ---------------------------------------------------------------- */

static int64_t protocol_errors;
/* Holds only the most recent message, cut to 255 bytes by snprintf. */
static char last_error[256];
/* Lets a test check that the module passed its caller's context pointer on to the string stores. */
static void *last_context;

/* Going through "%s" keeps a percent sign in the message from being read as a directive. */
static void protocol_error(const char *what) {
    ++protocol_errors;
    snprintf(last_error, sizeof last_error, "%s", what);
}

/* The payload starts at offset 1 of a packed cell, so the pointer is copied out with memcpy
   instead of being loaded where it lies. */
static void *cell_pointer(const ValueCell *cell) {
    void *p;
    memcpy(&p, cell->payload, sizeof p);
    return p;
}

/* Zeroes the whole cell before writing kind and pointer. It does not free what the cell held, so a
   caller that overwrites must release first, as store_text does. */
static void set_cell_pointer(ValueCell *cell, int8_t kind, const void *p) {
    memset(cell, 0, sizeof *cell);
    cell->kind = kind;
    memcpy(cell->payload, &p, sizeof p);
}

/* ---- allocator: every block handed to the module is registered until freed --------- */

static void **blocks;
/* Every block the allocator has handed out and not yet freed, in no particular order. */
static size_t block_count, block_capacity;
/* Counts only fresh blocks; resizing a registered block does not add to it. */
static int64_t total_allocations;
/* -1 never fails. 0 fails the next request, and n > 0 lets n more requests succeed first. */
static int64_t fail_after = -1;

/* Linear search: returns the index of p, or -1 when p is not a live block. */
static ptrdiff_t find_block(const void *p) {
    for (size_t i = 0; i < block_count; ++i)
        if (blocks[i] == p) return (ptrdiff_t)i;
    return -1;
}

/* Moves the last entry into slot i, which is O(1). Order does not matter because only membership
   is ever checked. Requires i < block_count. */
static void forget_block(size_t i) { blocks[i] = blocks[--block_count]; }

/* Grows the registry from 64 entries, doubling. Returns 0 and leaves it unchanged when it cannot
   grow. */
static int remember_block(void *p) {
    if (block_count == block_capacity) {
        size_t cap = block_capacity ? block_capacity * 2 : 64;
        void **grown = realloc(blocks, cap * sizeof *grown);
        if (!grown) return 0;
        blocks = grown;
        block_capacity = cap;
    }
    blocks[block_count++] = p;
    return 1;
}

/* A null block asks for a fresh one. A block not in the registry is logged and answered with NULL,
   and it is left alone. */
EXPORT void *VYX_ReallocNoLeak(void *block, uint64_t size) {
    ptrdiff_t at = -1;
    if (block) {
        at = find_block(block);
        if (at < 0) {
            protocol_error("VYX_ReallocNoLeak: block not from this allocator");
            return NULL;
        }
    }
    /* Requests above 2^40 bytes fail as if memory ran out, so such sizes never reach realloc. */
    int fail = size > ((uint64_t)1 << 40);
    /* The countdown runs on every request. With fail_after 1, the first request brings it to 0 and
       succeeds, and the second fails. */
    if (fail_after == 0) fail = 1;
    else if (fail_after > 0) --fail_after;
    /* A size of 0 is passed as 1, so realloc always returns a distinct block instead of possibly
       freeing the old one. */
    void *grown = fail ? NULL : realloc(block, size ? (size_t)size : 1);
    if (!grown) {
        /* the caller keeps no reference to the old block, so it must not survive */
        if (block) {
            free(block);
            forget_block((size_t)at);
        }
        return NULL;
    }
    /* A resized block keeps its registry slot under its new address. */
    if (at >= 0) {
        blocks[at] = grown;
    } else {
        /* If the registry cannot grow, the new block is freed and the request fails, so the module
           never holds a block the live count cannot see. */
        if (!remember_block(grown)) {
            free(grown);
            return NULL;
        }
        ++total_allocations;
    }
    return grown;
}

/* Null is ignored. A pointer that is not live, such as a second free or a foreign block, is logged
   and not passed to free, so the test sees it as a protocol error. */
EXPORT void VYX_Free(void *block) {
    if (!block) return;
    ptrdiff_t at = find_block(block);
    if (at < 0) {
        protocol_error("VYX_Free: block not live in this allocator");
        return;
    }
    free(block);
    forget_block((size_t)at);
}

/* ---- strings ---------------------------------------------------------------------- */

/* BoxedString record: a tag, the length, padding, then the characters at +36. */
#define BOXED_TEXT_OFFSET 36
/* Stored at the start of every boxed record; the length follows it at +4. */
static const uint32_t boxed_tag = 0x584f4249u;

/* String and BoxedString are the only kinds the text services accept. */
static int is_text_kind(const ValueCell *cell) {
    return cell->kind == KIND_STRING || cell->kind == KIND_BOXED;
}

/* Accepts a non-null String or BoxedString cell, exactly as VYX_StringCheckAll does. */
EXPORT unsigned char VYX_StringCheckCompatible(const ValueCell *cell) {
    return (unsigned char)(cell && is_text_kind(cell));
}

EXPORT unsigned char VYX_StringCheckAll(const ValueCell *cell) {
    return (unsigned char)(cell && is_text_kind(cell));
}

/* Returns a pointer into host-owned storage: the String's own bytes, or 36 bytes into a boxed
   record. Any other cell is logged and gets a static empty literal. */
EXPORT const char *VYX_AsString(const ValueCell *cell) {
    if (!cell || !is_text_kind(cell)) {
        protocol_error("VYX_AsString: cell is not text");
        return "";
    }
    char *p = cell_pointer(cell);
    return cell->kind == KIND_STRING ? p : p + BOXED_TEXT_OFFSET;
}

/* A String's length is measured with strlen on each call. A boxed length is read from +4 and may
   be shorter than the zero-terminated text, which is how "[abc]" comes out of "abcdef" with length
   3. */
EXPORT int32_t VYX_StringLen(const ValueCell *cell) {
    if (!cell || !is_text_kind(cell)) {
        protocol_error("VYX_StringLen: cell is not String or BoxedString");
        return 0;
    }
    char *p = cell_pointer(cell);
    if (cell->kind == KIND_STRING) return (int32_t)strlen(p);
    int32_t n;
    memcpy(&n, p + 4, sizeof n);
    return n;
}

/* Counts 2-byte units up to the first unit whose two bytes are both zero. */
EXPORT int32_t VYX_WStringLen(const ValueCell *cell) {
    if (!cell || cell->kind != KIND_WIDE) {
        protocol_error("VYX_WStringLen: cell is not WideString");
        return 0;
    }
    const unsigned char *p = cell_pointer(cell);
    int32_t n = 0;
    while (p[2 * n] || p[2 * n + 1]) ++n;
    return n;
}

/* Copies the text with a terminator and frees the result's old content before overwriting it, so
   repeated stores do not leak. Because later lengths come from strlen, a text with a zero byte
   reads as shorter: unhex of "410042" reads back as "A". */
static void store_text(void *context, ValueCell *result, const char *text, size_t length) {
    last_context = context;
    char *copy = malloc(length + 1);
    if (!copy) abort();
    memcpy(copy, text, length);
    copy[length] = '\0';
    indep_release_cell(result);
    set_cell_pointer(result, KIND_STRING, copy);
}

/* Measures the text with strlen, so it stores up to the first zero byte. */
EXPORT void VYX_SetString(void *context, ValueCell *result, const char *text) {
    if (!result || !text) {
        protocol_error("VYX_SetString: null result or text");
        return;
    }
    store_text(context, result, text, strlen(text));
}

/* Takes the length as given, which may be zero. Only a negative length is refused. */
EXPORT void VYX_SetStringEx(void *context, ValueCell *result, const char *text, int32_t length) {
    if (!result || !text || length < 0) {
        protocol_error("VYX_SetStringEx: null result or text, or negative length");
        return;
    }
    store_text(context, result, text, (size_t)length);
}

/* ---- tables ----------------------------------------------------------------------- */

#define ENTRY_STRIDE 44

/* Offsets the module reads directly from the record. indep_set_int_table fills hashed,
   hashed_count and tag. */
typedef struct indep_table {
    unsigned char **string_entries; /* +0 */
    int32_t string_count;           /* +8 */
    int32_t unused_a;
    unsigned char *hashed;          /* +16 */
    int32_t hashed_count;           /* +24 */
    uint32_t tag;                   /* +28 */
} indep_table;

/* Pins the offsets and the 18-byte packed cell, so a change of layout fails the build instead of
   the module's reads. */
_Static_assert(offsetof(indep_table, string_count) == 8, "table layout");
_Static_assert(offsetof(indep_table, hashed) == 16, "table layout");
_Static_assert(offsetof(indep_table, hashed_count) == 24, "table layout");
_Static_assert(sizeof(ValueCell) == 18, "cell layout");

/* Lets checked_table tell a table record from any other pointer. */
static const uint32_t table_tag = 0x4c424154u;

/* Reads the Int payload right after the kind byte of a key or value cell. */
static int32_t cell_int(const unsigned char *cell) {
    int32_t v;
    memcpy(&v, cell + 1, sizeof v);
    return v;
}

/* Returns NULL after logging `who` for a null or untagged record. */
static const indep_table *checked_table(void *p, const char *who) {
    const indep_table *t = p;
    if (!t || t->tag != table_tag) {
        protocol_error(who);
        return NULL;
    }
    return t;
}

/* Returns how many entries have Int keys and writes the smallest and largest key. For three values
   stored under keys 2, 1, 0, it returns 3, with first 0 and second 2. Outputs are zeroed first, so
   a bad table yields 0, 0, 0. */
EXPORT int32_t VYX_HashGetIntIndex(void *table, int32_t *first, int32_t *second, int32_t selector) {
    const indep_table *t = checked_table(table, "VYX_HashGetIntIndex: not a table record");
    if (selector != -1) protocol_error("VYX_HashGetIntIndex: selector is not -1");
    if (!first || !second) {
        protocol_error("VYX_HashGetIntIndex: null out-value");
        return 0;
    }
    *first = *second = 0;
    if (!t) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < t->hashed_count; ++i) {
        /* Each 44-byte entry holds a key cell at 0, a value cell at 18 and 8 filler bytes at 36. */
        const unsigned char *e = t->hashed + (size_t)i * ENTRY_STRIDE;
        if (e[0] != KIND_INT) continue;
        int32_t key = cell_int(e);
        if (n == 0 || key < *first) *first = key;
        if (n == 0 || key > *second) *second = key;
        ++n;
    }
    return n;
}

/* Returns a pointer to the entry's value cell inside the host's table, not a copy. A missing key
   is logged and returns NULL. */
EXPORT ValueCell *VYX_HashGetInt(void *table, int32_t key) {
    const indep_table *t = checked_table(table, "VYX_HashGetInt: not a table record");
    if (!t) return NULL;
    for (int32_t i = 0; i < t->hashed_count; ++i) {
        unsigned char *e = t->hashed + (size_t)i * ENTRY_STRIDE;
        if (e[0] == KIND_INT && cell_int(e) == key) return (ValueCell *)(e + 18);
    }
    protocol_error("VYX_HashGetInt: key not in table");
    return NULL;
}

/* ---- test-side helpers ------------------------------------------------------------ */

EXPORT const char *indep_host_marker(void) { return "independent VYXkrnl"; }
/* The test fixture expects 0 here after every test: each module block has gone back through
   VYX_Free or a failed grow. */
EXPORT int64_t indep_live_blocks(void) { return (int64_t)block_count; }
EXPORT int64_t indep_total_allocations(void) { return total_allocations; }
EXPORT int64_t indep_protocol_errors(void) { return protocol_errors; }
EXPORT const char *indep_last_protocol_error(void) { return last_error; }
EXPORT void indep_fail_allocation_after(int64_t successes) { fail_after = successes; }
EXPORT void *indep_last_context(void) { return last_context; }

/* Each setter zeroes the whole cell and does not release what it held before. */
EXPORT void indep_set_int(ValueCell *cell, int32_t value) {
    memset(cell, 0, sizeof *cell);
    cell->kind = KIND_INT;
    memcpy(cell->payload, &value, sizeof value);
}

EXPORT void indep_set_double(ValueCell *cell, double value) {
    memset(cell, 0, sizeof *cell);
    cell->kind = KIND_DOUBLE;
    memcpy(cell->payload, &value, sizeof value);
}

EXPORT void indep_set_nil(ValueCell *cell) {
    memset(cell, 0, sizeof *cell);
    cell->kind = KIND_NIL;
}

/* The copy comes from plain malloc, not the tracked allocator, so argument texts never count as
   live blocks. */
EXPORT void indep_set_cstring(ValueCell *cell, const char *text) {
    size_t n = strlen(text);
    char *copy = malloc(n + 1);
    if (!copy) abort();
    memcpy(copy, text, n + 1);
    set_cell_pointer(cell, KIND_STRING, copy);
}

/* The record is sized from strlen of the text, while `length` is stored as given. The characters
   at +36 keep their terminator. */
EXPORT void indep_set_boxed(ValueCell *cell, const char *text, int32_t length) {
    size_t n = strlen(text);
    unsigned char *record = calloc(1, BOXED_TEXT_OFFSET + n + 1);
    if (!record) abort();
    memcpy(record, &boxed_tag, sizeof boxed_tag);
    memcpy(record + 4, &length, sizeof length);
    memcpy(record + BOXED_TEXT_OFFSET, text, n + 1);
    set_cell_pointer(cell, KIND_BOXED, record);
}

/* Hashed entries are stored from the highest key down, so only a lookup by key puts the
 * values in order. */
EXPORT void indep_set_int_table(ValueCell *cell, const int32_t *values, int32_t count) {
    indep_table *t = calloc(1, sizeof *t);
    if (!t) abort();
    t->tag = table_tag;
    t->hashed_count = count;
    /* Asks for at least one entry's room, so an empty table never calls malloc(0). */
    t->hashed = malloc((size_t)(count > 0 ? count : 1) * ENTRY_STRIDE);
    if (!t->hashed) abort();
    for (int32_t i = 0; i < count; ++i) {
        /* Value i goes under key i in slot count-1-i. For {1,2,3}, slot 0 holds key 2 → 3 and slot
           2 holds key 0 → 1, so only key lookups produce "array(1,2,3)". */
        unsigned char *e = t->hashed + (size_t)(count - 1 - i) * ENTRY_STRIDE;
        indep_set_int((ValueCell *)e, i);
        indep_set_int((ValueCell *)(e + 18), values[i]);
        memset(e + 36, 0xEE, 8);
    }
    set_cell_pointer(cell, KIND_TABLE, t);
}

/* Frees a text or a table with its entries, then sets the cell to nil, so a second release does
   nothing. */
EXPORT void indep_release_cell(ValueCell *cell) {
    void *p = cell_pointer(cell);
    if (cell->kind == KIND_STRING || cell->kind == KIND_BOXED) {
        free(p);
    } else if (cell->kind == KIND_TABLE && p) {
        indep_table *t = p;
        free(t->hashed);
        free(t);
    }
    indep_set_nil(cell);
}

/* Null for every kind but String. */
EXPORT const char *indep_cell_text(const ValueCell *cell) {
    return cell->kind == KIND_STRING ? cell_pointer(cell) : NULL;
}
