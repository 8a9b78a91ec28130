// Fuzz target: the XML tokenizer on arbitrary bytes. Walks the tree it builds so every node,
// attribute and text view is touched (ASan checks they point into live memory).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/src/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    common::xml::Limits lim;
    lim.max_depth = 64;
    auto doc = common::xml::parse(in, lim);
    if (!doc.ok() || !doc->has_root()) return 0;
    std::size_t sum = 0;
    std::string out;
    for (std::uint32_t i = 0; i < doc->node_count(); ++i) {
        const auto& n = doc->node(i);
        sum += n.name.size() + n.text.size();
        for (auto* a = doc->attrs_begin(n); a != doc->attrs_end(n); ++a) {
            common::xml::escape_attr(out, a->value);
            sum += common::xml::local_name(a->name).size();
        }
        common::xml::escape_text(out, common::xml::trim(n.text));
    }
    return sum == 0xFFFFFFFF ? 1 : 0;
}
