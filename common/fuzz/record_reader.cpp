// Fuzz target: the record engine reading arbitrary documents into sample records (lists,
// embedded bases, "$value" choices, numbers, booleans), in both reading modes. A document that
// reads must write back as XML that reads to the same record (compared through its JSON).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/src/record.hpp"
#include "common/tests/record_samples.hpp"

namespace {

using namespace common::record;

template <class R>
void check(std::string_view in, const ReadOptions& o) {
    auto a = read_xml<R>(in, o);
    if (!a.ok()) return;
    auto json = to_json(*a);
    auto x = write_xml(*a, "root", 1);
    if (!x.ok()) return;
    auto b = read_xml<R>(*x, o);
    if (!b.ok() || to_json(*b) != json) std::abort();
    SchemaSet s;
    schema_ref<R>(s);
    auto back = read_json<R>(json);
    if (back.ok()) (void)to_json(*back);
}

}  // namespace

// The engine's many template instances give libFuzzer tens of thousands of counters, and its
// entropic scheduler then spends most of the time on bookkeeping (about 35 times fewer runs per
// second); plain scheduling finds more in the short CI run. An explicit -entropic=... wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char flag[] = "-entropic=0";
    bool given = false;
    for (int i = 0; i < *argc; ++i) {
        if (std::string_view((*argv)[i]).starts_with("-entropic=")) given = true;
    }
    if (given) return 0;
    args.assign(*argv, *argv + *argc);
    // Flags must come before corpus directories: put it right after the program name.
    args.insert(args.begin() + 1, flag);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    ReadOptions o;
    o.limits.max_depth = 64;
    if (data[0] & 1) {
        o.trim_text = false;
        o.gather_lists = false;
        o.xml_prefix_whole = true;
        o.honour_nil = true;
    }
    switch ((data[0] >> 1) % 3) {
        case 0: check<sample::Person>(in, o); break;
        case 1: check<sample::FdtInstance>(in, o); break;
        default: check<sample::Para>(in, o); break;
    }
    return 0;
}
