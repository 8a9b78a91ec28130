#include "signalling/src/tva/tvamain.hpp"

#include <limits>

#include <fmt/format.h>

#include "common/src/log.hpp"
#include "common/src/utf8.hpp"
#include "signalling/src/document.hpp"

RECORD_INSTANTIATE(signalling::tva::ProgramDescription);
RECORD_INSTANTIATE(signalling::tva::TVAMain);

namespace signalling::tva {

namespace {

// XML 1.0's characters: tab, line feed, carriage return, U+0020..U+D7FF, U+E000..U+FFFD and
// beyond U+FFFF.
bool xml_char(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Why the written text is no well-formed XML, or nothing. Names come from the tables and values
// are escaped, so only the characters of held texts and the namespace declarations can spoil it.
std::optional<std::string> not_well_formed(const TVAMain& m, std::string_view xml) {
    for (std::size_t i = 0; i < xml.size();) {
        auto s = common::utf8::step(xml.substr(i));
        if (!s.valid) return "cannot write a text that is not UTF-8";
        if (!xml_char(s.code_point))
            return fmt::format("cannot write the character U+{:04X}, which XML does not allow", static_cast<std::uint32_t>(s.code_point));
        i += s.length;
    }
    // A prefix cannot be bound to the empty name.
    if (m.xmlns_mpeg7 && m.xmlns_mpeg7->empty()) return "cannot declare the prefix `mpeg7` with an empty namespace name";
    if (m.xmlns_xsi && m.xmlns_xsi->empty()) return "cannot declare the prefix `xsi` with an empty namespace name";
    return std::nullopt;
}

}  // namespace

common::Result<TVAMain> TVAMain::parse(std::string_view bytes) {
    auto r = common::record::read_xml<TVAMain>(bytes);
    if (r.ok()) return r;
    std::string text = "Fail to parse TVAMain error :" + r.error().message;
    log_document_failure(log_target, text);
    return common::IoError::other(std::move(text));
}

common::Result<std::string> TVAMain::to_xml(unsigned indent) const {
    int width = indent > static_cast<unsigned>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                               : static_cast<int>(indent);
    auto x = common::record::write_xml(*this, record_name, width);
    if (x.ok()) {
        if (auto why = not_well_formed(*this, *x)) {
            x = common::IoError::other(std::move(*why));
        } else if (auto back = common::record::read_xml<TVAMain>(*x); !back.ok()) {
            // A record the reader would refuse (a schedule without events, a service without
            // programmes) is not written: what is written reads back.
            x = common::IoError::other("the written document does not read back: " + back.error().message);
        }
    }
    if (!x.ok()) {
        log_document_failure(log_target, x.error().message);
        return x;
    }
    join_declaration_line(*x);
    return x;
}

}  // namespace signalling::tva
