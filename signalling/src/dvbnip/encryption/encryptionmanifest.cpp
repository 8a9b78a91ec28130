#include "signalling/src/dvbnip/encryption/encryptionmanifest.hpp"

#include <fmt/format.h>

#include "common/src/error.hpp"

RECORD_INSTANTIATE(signalling::dvbnip::encryption::EncryptionKey);
RECORD_INSTANTIATE(signalling::dvbnip::encryption::EncryptedPackage);

namespace signalling::dvbnip::encryption {

common::Result<EncryptionAlgorithm> encryption_algorithm_from_str(std::string_view text) {
    for (std::size_t i = 0; i < encryption_algorithm_names.size(); ++i)
        if (encryption_algorithm_names[i] == text) return static_cast<EncryptionAlgorithm>(i);
    return common::Error::make("Invalid SessionType " + std::string(text)).io;
}

std::string manifest_failure_text(std::string_view root_name, std::string_view bytes, const char* element, std::string_view reason) {
    std::string where;
    // The element's name follows its "<"; line and column are 1-based, the column in bytes, as
    // the tokenizer counts them in its syntax errors.
    if (element && element > bytes.data() && element <= bytes.data() + bytes.size()) {
        auto at = static_cast<std::size_t>(element - bytes.data()) - 1;
        std::size_t line = 1, col = 1;
        for (std::size_t i = 0; i < at; ++i) {
            if (bytes[i] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        where = fmt::format(", element at line {}, column {}", line, col);
    }
    return fmt::format("Fail to parse {} (input of {} bytes not shown{}) error :{}", root_name, bytes.size(), where, reason);
}

}  // namespace signalling::dvbnip::encryption
