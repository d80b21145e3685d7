// Drives the built module from a host written without any of the project's own host code.
// If the module leaned on anything but the published services and layouts (a private
// string layout, the stand-in host's allocator, a symbol of its own host library), the
// calls below would crash, leak or come out wrong here.
#include "indep_host.h"

#include <boost/algorithm/hex.hpp>
#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <functional>
#include <string>
#include <vector>

extern "C" {
// The same services the module imports, linked into the test, so their addresses can be compared
// with what the module resolved.
void *VYX_ReallocNoLeak(void *block, uint64_t size);
void VYX_SetString(void *context, indep_cell *result, const char *text);
void VyxCgiWrite(const char *text, int32_t length);
}

namespace {

using ScriptFunction = int32_t (*)(void *, indep_cell *, int32_t, indep_cell *);
// A name then a function, 16 bytes per entry, read straight from the table the module registers.
struct FunctionTableEntry {
    const char *name;
    ScriptFunction function;
};
static_assert(sizeof(FunctionTableEntry) == 16, "two pointers");
using RegistrationCallback = int32_t (*)(void *, int32_t, const FunctionTableEntry *, void *);
using PkgInit = int32_t (*)(void *, RegistrationCallback, void *, void *);

// The names in the order the module must register them.
const char *const kNames[] = {"fmt", "print", "println", "hex", "unhex", "vprint", "vprintln"};

struct Registration {
    int calls = 0;
    void *host = nullptr;
    void *host2 = nullptr;
    int32_t count = 0;
    const FunctionTableEntry *table = nullptr;
};
Registration g_registration;

// Keeps the arguments of the last registration so a test can inspect them after PKG_Init returns.
int32_t RecordRegistration(void *host, int32_t count, const FunctionTableEntry *table, void *host2) {
    ++g_registration.calls;
    g_registration.host = host;
    g_registration.host2 = host2;
    g_registration.count = count;
    g_registration.table = table;
    return 0;  // the module must not care
}

// Resolves links and returns the directory part. An unresolvable path gives a marked string that
// matches no real directory, so a comparison fails instead of crashing.
std::string RealDir(const char *path) {
    char *resolved = realpath(path, nullptr);
    if (!resolved) return std::string("<unresolvable ") + path + ">";
    std::string s(resolved);
    std::free(resolved);
    return s.substr(0, s.rfind('/'));
}

// Names the directory of the file that actually defines `symbol` as the module's handle resolves
// it.
std::string DirOfSymbolIn(void *handle, const char *symbol) {
    void *address = dlsym(handle, symbol);
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname) return "<unresolved>";
    return RealDir(info.dli_fname);
}

// Host-owned argument cells, released whatever the test's outcome.
struct Cells {
    // Passed as the argument array through data(): contiguous 18-byte cells that the module
    // indexes directly.
    std::vector<indep_cell> cells;
    // Each lambda captures by reference, which is sound because Add runs it before returning.
    Cells &Str(const char *s) { return Add([&](indep_cell *c) { indep_set_cstring(c, s); }); }
    Cells &Boxed(const char *s, int32_t n) { return Add([&](indep_cell *c) { indep_set_boxed(c, s, n); }); }
    Cells &Int(int32_t v) { return Add([&](indep_cell *c) { indep_set_int(c, v); }); }
    Cells &Real(double v) { return Add([&](indep_cell *c) { indep_set_double(c, v); }); }
    // The vector is taken by value and outlives the lambda that reads it, since the lambda runs
    // inside Add.
    Cells &Table(std::vector<int32_t> v) {
        return Add([&](indep_cell *c) { indep_set_int_table(c, v.data(), static_cast<int32_t>(v.size())); });
    }
    // emplace_back zero-fills the new cell before `fill` runs. Reallocation copies earlier cells
    // bytewise, which only moves their host pointers.
    Cells &Add(const std::function<void(indep_cell *)> &fill) {
        cells.emplace_back();
        fill(&cells.back());
        return *this;
    }
    // Releases every argument even when an assertion ended the test early.
    ~Cells() {
        for (auto &c : cells) indep_release_cell(&c);
    }
};

// Starts as nil (kind 10), so Untouched tells whether the module stored anything. The destructor
// frees any stored text.
struct Result {
    indep_cell cell;
    Result() { indep_set_nil(&cell); }
    ~Result() { indep_release_cell(&cell); }
    bool Untouched() const { return cell.kind == 10; }
    std::string Text() const {
        const char *t = indep_cell_text(&cell);
        return t ? t : "<not a String cell>";
    }
};

class IndependentHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves every import at load, so a missing service fails here and not
        // mid-test. RTLD_LOCAL keeps the module's symbols out of the global namespace.
        module_ = dlopen(INDEP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        init_ = reinterpret_cast<PkgInit>(dlsym(module_, "PKG_Init"));
        ASSERT_NE(init_, nullptr) << dlerror();
        g_registration = {};
        // PKG_Init must return 1 and register through the callback. The table it hands over is
        // used by every test.
        ASSERT_EQ(init_(&host_token_, RecordRegistration, nullptr, &host2_token_), 1);
        table_ = g_registration.table;
    }

    // Each test starts with empty output and no allocation failures, and it takes the current
    // protocol-error count as its baseline.
    void SetUp() override {
        ASSERT_NE(table_, nullptr);
        indep_output_reset();
        indep_fail_allocation_after(-1);
        errors_before_ = indep_protocol_errors();
    }

    // Turns injection off before checking, then requires no live host block, no new protocol error
    // and no output misuse.
    void TearDown() override {
        indep_fail_allocation_after(-1);
        EXPECT_EQ(indep_live_blocks(), 0) << "module left host blocks allocated";
        EXPECT_EQ(indep_protocol_errors(), errors_before_) << indep_last_protocol_error();
        EXPECT_EQ(indep_output_protocol_errors(), 0);
    }

    // Looks among the seven registered entries. An unknown name records a failure and yields null.
    static ScriptFunction Fn(const char *name) {
        for (int i = 0; i < 7; ++i)
            if (std::strcmp(table_[i].name, name) == 0) return table_[i].function;
        ADD_FAILURE() << "no function " << name;
        return nullptr;
    }

    // Passes the address of context_token_; the module must hand that address to the string
    // stores.
    int32_t Call(const char *name, Cells &args, Result &result) {
        return Fn(name)(&context_token_, args.cells.data(), static_cast<int32_t>(args.cells.size()),
                        &result.cell);
    }

public:
    // Static and public so that ExpectFmt, a free function, can make the call.
    static int32_t CallFmt(Cells &args, Result &result) {
        return Fn("fmt")(&context_token_, args.cells.data(), static_cast<int32_t>(args.cells.size()),
                         &result.cell);
    }
    static void *Context() { return &context_token_; }

protected:
    static void *module_;
    static PkgInit init_;
    static const FunctionTableEntry *table_;
    // Only the addresses of these tokens matter; the module should pass them through unread.
    static int host_token_, host2_token_, context_token_;
    int64_t errors_before_ = 0;
};

void *IndependentHost::module_ = nullptr;
PkgInit IndependentHost::init_ = nullptr;
const FunctionTableEntry *IndependentHost::table_ = nullptr;
int IndependentHost::host_token_ = 0;
int IndependentHost::host2_token_ = 0;
int IndependentHost::context_token_ = 0;

// Two libraries with these names exist in the build; everything must come from ours.
TEST_F(IndependentHost, ModuleBindsToThisHostsLibraries) {
    // RTLD_DEFAULT searches the global scope, showing this host's library is the one the process
    // loaded.
    auto marker = reinterpret_cast<const char *(*)()>(dlsym(RTLD_DEFAULT, "indep_host_marker"));
    ASSERT_NE(marker, nullptr);
    EXPECT_STREQ(marker(), "independent VYXkrnl");

    const std::string ours = RealDir(INDEP_HOST_DIR "/libVYXkrnl.so");
    // Each service the module uses must resolve to the directory of this host's libVYXkrnl.so.
    for (const char *service : {"VYX_ReallocNoLeak", "VYX_SetString", "VYX_HashGetInt", "VyxCgiWrite"})
        EXPECT_EQ(DirOfSymbolIn(module_, service), ours) << service;
    // Equal addresses mean the module and the test share one copy of each service.
    EXPECT_EQ(dlsym(module_, "VYX_ReallocNoLeak"), reinterpret_cast<void *>(&VYX_ReallocNoLeak));
    EXPECT_EQ(dlsym(module_, "VYX_SetString"), reinterpret_cast<void *>(&VYX_SetString));
    EXPECT_EQ(dlsym(module_, "VyxCgiWrite"), reinterpret_cast<void *>(&VyxCgiWrite));

    // No second copy of either host library may have been pulled in through the module.
    struct Seen { std::vector<std::string> dirs; } seen;
    // Walks every loaded object and records the directory of each host library by file name.
    // Exactly two entries, both in our directory, means one copy of each library.
    dl_iterate_phdr([](dl_phdr_info *info, size_t, void *data) {
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        std::string base = name.substr(name.rfind('/') + 1);
        if (base == "libVYXkrnl.so" || base == "libcorkrnl.so")
            static_cast<Seen *>(data)->dirs.push_back(RealDir(name.c_str()));
        return 0;
    }, &seen);
    EXPECT_EQ(seen.dirs, std::vector<std::string>(2, ours));
}

TEST_F(IndependentHost, RegistersSevenFunctionsInOneCall) {
    g_registration = {};
    int a = 0, b = 0;
    // A fresh call with new host pointers. 0x1234 is never dereferenced by the test; it only
    // checks that nothing is passed through in its place.
    EXPECT_EQ(init_(&a, RecordRegistration, reinterpret_cast<void *>(0x1234), &b), 1);
    EXPECT_EQ(g_registration.calls, 1);
    EXPECT_EQ(g_registration.host, &a);
    EXPECT_EQ(g_registration.host2, &b);
    ASSERT_EQ(g_registration.count, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(g_registration.table[i].name, kNames[i]) << i;
        EXPECT_NE(g_registration.table[i].function, nullptr) << i;
    }
    // A second init returns the same table pointer, so the table does not depend on the call.
    EXPECT_EQ(g_registration.table, table_);
}

struct HexCase {
    const char *function;
    bool boxed;
    const char *input;
    const char *expected;
};

TEST_F(IndependentHost, HexAndUnhexThroughHostStrings) {
    // The boxed cases prove the module reads characters at +36 of the record and not at its start.
    const HexCase cases[] = {
        {"hex", false, "AB", "4142"},
        {"hex", true, "AB", "4142"},  // characters 36 bytes into the record
        {"hex", false, "\x7f\x80\xff", "7F80FF"},
        {"hex", false, "", ""},
        {"unhex", false, "4a4B", "JK"},
        {"unhex", true, "4a4B", "JK"},
        {"unhex", false, "410042", "A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.function) + "(" + c.input + (c.boxed ? ", boxed)" : ")"));
        Cells args;
        if (c.boxed)
            args.Boxed(c.input, static_cast<int32_t>(std::strlen(c.input)));
        else
            args.Str(c.input);
        Result result;
        EXPECT_EQ(Call(c.function, args, result), 1);
        EXPECT_EQ(result.Text(), c.expected);
        // Every successful store must report the context pointer the test passed in.
        EXPECT_EQ(indep_last_context(), &context_token_);
    }
    // hex and unhex store a result and never write to the output.
    EXPECT_STREQ(indep_output_events(), "");
}

// The module's errors cross the call as the library's own exception types, and the result cell
// stays nil.
TEST_F(IndependentHost, UnhexErrorsReachTheHostAsBoostExceptions) {
    {
        Cells args;
        args.Str("4G");
        Result result;
        try {
            Call("unhex", args, result);
            ADD_FAILURE() << "no exception";
        } catch (const boost::algorithm::non_hex_input &e) {
            // Null when the exception carries no bad_char; the test requires it to carry the
            // offending character.
            const char *bad = boost::get_error_info<boost::algorithm::bad_char>(e);
            ASSERT_NE(bad, nullptr);
            EXPECT_EQ(*bad, 'G');
        }
        EXPECT_TRUE(result.Untouched());
    }
    {
        Cells args;
        args.Str("414");
        Result result;
        // An odd number of hex digits leaves a digit without its pair.
        EXPECT_THROW(Call("unhex", args, result), boost::algorithm::not_enough_input);
        EXPECT_TRUE(result.Untouched());
    }
}

// With no arguments, or an Int where text is expected, each function returns 0 and stores nothing.
TEST_F(IndependentHost, RejectedOrMissingArgumentsStoreNothing) {
    Cells none;
    Cells number;
    number.Int(7);
    for (const char *fn : {"fmt", "hex", "unhex"}) {
        SCOPED_TRACE(fn);
        Result result;
        // With a count of 0, data() may be null; the module must not read through it.
        EXPECT_EQ(Fn(fn)(&context_token_, none.cells.data(), 0, &result.cell), 0);
        EXPECT_TRUE(result.Untouched());
        EXPECT_EQ(Call(fn, number, result), 0);
        EXPECT_TRUE(result.Untouched());
    }
    EXPECT_STREQ(indep_output_events(), "");
}

struct FmtCase {
    const char *name;
    std::function<void(Cells &)> build;
    const char *expected;
};

// Each case through fmt: stored text, the context handed back, no block left.
template <std::size_t N>
void ExpectFmt(const FmtCase (&cases)[N]) {
    // Checks live blocks after each case, so a leak is reported under the name of its case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Cells args;
        c.build(args);
        Result result;
        EXPECT_EQ(IndependentHost::CallFmt(args, result), 1);
        EXPECT_EQ(result.Text(), c.expected);
        EXPECT_EQ(indep_last_context(), IndependentHost::Context());
        EXPECT_EQ(indep_live_blocks(), 0);
    }
}

TEST_F(IndependentHost, FmtReadsEveryArgumentKindThroughTheHost) {
    // The boxed cases show the stored length, not the terminator, bounds both a format text and an
    // argument.
    const FmtCase cases[] = {
        {"int and date-aware real",
         [](Cells &c) { c.Str("{} and {:T}").Int(42).Real(44197.5); }, "42 and 2021-01-01 12:00:00"},
        {"table rendered via host lookups",
         [](Cells &c) { c.Str("{}").Table({1, 2, 3}); }, "array(1,2,3)"},
        {"boxed text uses the host's length, not the terminator",
         [](Cells &c) { c.Str("[{}]").Boxed("abcdef", 3); }, "[abc]"},
        {"boxed format text",
         [](Cells &c) { c.Boxed("<{}>", 4).Int(-5); }, "<-5>"},
        {"format alone is copied", [](Cells &c) { c.Str("{{}}"); }, "{{}}"},
    };
    ExpectFmt(cases);
}

// Host text is GB18030 (bytes spelled out here): fields measure, cut and pad whole
// characters, and a brace that is a character's second byte is no brace.
TEST_F(IndependentHost, FieldsReadGb18030Characters) {
    const FmtCase cases[] = {
        {"precision", [](Cells &c) { c.Str("[{:.1}]").Str("\xD6\xD0\xCE\xC4"); }, "[\xD6\xD0]"},
        {"wide", [](Cells &c) { c.Str("[{:>8}]").Str("\xD6\xD0\xCE\xC4"); }, "[    \xD6\xD0\xCE\xC4]"},
        {"narrow",
         [](Cells &c) { c.Str("[{:>8}]").Str("\xA7\xB1\xA7\xE2\xA7\xDA\xA7\xD3\xA7\xD6\xA7\xE4"); },
         "[  \xA7\xB1\xA7\xE2\xA7\xDA\xA7\xD3\xA7\xD6\xA7\xE4]"},
        {"fill", [](Cells &c) { c.Str("[{:\xA9\xA4^7}]").Str("ab"); },
         "[\xA9\xA4\xA9\xA4" "ab\xA9\xA4\xA9\xA4\xA9\xA4]"},
        {"number fill", [](Cells &c) { c.Str("{:\xD6\xD0>5}").Int(42); }, "\xD6\xD0\xD6\xD0\xD6\xD0" "42"},
        {"date fill", [](Cells &c) { c.Str("{:T\xA9\xA4>22}").Real(44197.5); },
         "\xA9\xA4\xA9\xA4\xA9\xA4" "2021-01-01 12:00:00"},
        {"four bytes", [](Cells &c) { c.Str("[{:.1}|{:>3}]").Str("\x94\x39\xFC\x36" "a").Str("\x94\x39\xFC\x36"); },
         "[\x94\x39\xFC\x36| \x94\x39\xFC\x36]"},
        {"debug", [](Cells &c) { c.Str("{:?}").Str("\xD6\xD0\t\xCE\xC4"); }, "\"\xD6\xD0\\t\xCE\xC4\""},
        {"no character", [](Cells &c) { c.Str("[{:>4}]").Str("\x80\x81"); }, "[  \x80\x81]"},
        {"second-byte braces", [](Cells &c) { c.Str("\x90{{}|{:>3}").Int(1).Str("\xB0}"); },
         "\x90{1| \xB0}"},
    };
    ExpectFmt(cases);
}

// Where readers of the format once disagreed: 95 32 90 31 is a character beyond U+FFFF,
// FE 6C a private-use one, D6 D0 is one wide character; errors come before any long field.
TEST_F(IndependentHost, OneReaderForEveryField) {
    // The error cases expect the error message even though the format asks for fields of
    // 1500000000 characters, so checking must finish before any field is built.
    const FmtCase cases[] = {
        {"beyond U+FFFF, cut", [](Cells &c) { c.Str("[{:.1}]").Str("\x95\x32\x90\x31" "a"); },
         "[\x95\x32\x90\x31]"},
        {"beyond U+FFFF, fill", [](Cells &c) { c.Str("{:\x95\x32\x90\x31>3}|").Int(1); },
         "\x95\x32\x90\x31\x95\x32\x90\x31" "1|"},
        {"private use, debug", [](Cells &c) { c.Str("{:?}").Str("\xFE\x6C"); }, "\"\\ue831\""},
        {"brace fill", [](Cells &c) { c.Str("{:}<5}").Str("\xD6\xD0"); }, "\xD6\xD0}}}"},
        {"missing brace", [](Cells &c) { c.Str("{:^da}").Str("\xD6\xD0" "a"); },
         "*** fmt {:^da} error: missing '}' in format string ***"},
        {"missing brace first", [](Cells &c) { c.Str("\xD6\xD0{1:e#{}").Int(65).Int(3); },
         "*** fmt \xD6\xD0{1:e#{} error: missing '}' in format string ***"},
        {"type error first", [](Cells &c) { c.Str("{:d}{:>1500000000}{:>1500000000}").Str("s").Int(1).Int(2); },
         "*** fmt {:d}{:>1500000000}{:>1500000000} error: invalid type specifier ***"},
        {"missing argument first", [](Cells &c) { c.Str("{:>1500000000}{:>1500000000}").Int(1); },
         "*** fmt {:>1500000000}{:>1500000000} error: argument not found ***"},
    };
    ExpectFmt(cases);
    Cells args;
    // 2147483647 two-byte fill characters go far beyond any text a host length can count, so the
    // call must throw std::length_error and store nothing.
    args.Str("{:\xD6\xD0>2147483647}").Int(1);
    Result result;
    EXPECT_THROW(Call("fmt", args, result), std::length_error);
}

// The rendered table lives in host memory: the module must take it from, and give it
// back to, this allocator.
TEST_F(IndependentHost, RenderedValuesUseAndReturnHostMemory) {
    // Read first, so the difference counts only the module's own blocks.
    const int64_t before = indep_total_allocations();
    Cells args;
    args.Str("{} {}").Table({1, 2, 3}).Table({});
    Result result;
    EXPECT_EQ(Call("fmt", args, result), 1);
    EXPECT_EQ(result.Text(), "array(1,2,3) array()");
    // Each rendered table takes at least one host block.
    EXPECT_GE(indep_total_allocations() - before, 2);
    EXPECT_EQ(indep_live_blocks(), 0);
}

TEST_F(IndependentHost, HostAllocationFailureEndsTheCallWithoutLeaks) {
    // 0 fails the first allocation and 1 the second. Either way the call must throw, store nothing
    // and leave no block live.
    for (int64_t successes : {0, 1}) {
        SCOPED_TRACE(successes);
        Cells args;
        args.Str("{} {}").Table({1, 2, 3}).Table({4});
        Result result;
        indep_fail_allocation_after(successes);
        try {
            Call("fmt", args, result);
            ADD_FAILURE() << "no exception";
        } catch (int code) {
            EXPECT_EQ(code, 255);
        }
        // Turned off here so the cleanup and the later checks of this loop run without injected
        // failures.
        indep_fail_allocation_after(-1);
        EXPECT_TRUE(result.Untouched());
        EXPECT_EQ(indep_live_blocks(), 0);
    }
}

// print makes one write and then one flush, and it leaves the result cell nil.
TEST_F(IndependentHost, PrintWritesOnceThenFlushes) {
    Cells args;
    args.Str("x={}").Int(1);
    Result result;
    EXPECT_EQ(Call("print", args, result), 1);
    EXPECT_STREQ(indep_output_events(), "WF");
    EXPECT_EQ(std::string(indep_output_text(), static_cast<size_t>(indep_output_length())), "x=1");
    EXPECT_TRUE(result.Untouched());

    indep_output_reset();
    Cells values;
    // vprintln writes its values separated by spaces: "{}" is printed as plain text, the table is
    // rendered, and a newline ends the line.
    values.Int(1).Str("{}").Table({7});
    EXPECT_EQ(Call("vprintln", values, result), 1);
    EXPECT_STREQ(indep_output_events(), "WF");
    EXPECT_STREQ(indep_output_text(), "1 {} array(7)\n");

    indep_output_reset();
    Cells empty_format;
    empty_format.Str("");
    // An empty format still produces one write, of zero bytes, and one flush.
    EXPECT_EQ(Call("print", empty_format, result), 1);
    EXPECT_STREQ(indep_output_events(), "WF");
    EXPECT_EQ(indep_output_length(), 0);
    EXPECT_TRUE(result.Untouched());
}

}  // namespace
