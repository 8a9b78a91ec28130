// The desktop's open-file dialog, as the file-picker routes use it. The window layer provides a
// native implementation; without a window no dialog exists and every pick answers nothing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace skerrow::core {

class FilePicker {
public:
    struct Filter {
        std::string name;                     // "pcap"
        std::vector<std::string> extensions;  // {"cap", "pcap"}
    };
    virtual ~FilePicker() = default;
    // Opens a dialog (no title, start folder or proposed name) with one filter and completes
    // when the user closes it: the chosen path, or nullopt when cancelled. Must not hold the
    // calling thread while the dialog is open.
    virtual boost::asio::awaitable<std::optional<std::filesystem::path>> pick_file(Filter filter) = 0;
};

// No desktop: every pick is cancelled.
class NoFilePicker final : public FilePicker {
public:
    boost::asio::awaitable<std::optional<std::filesystem::path>> pick_file(Filter) override { co_return std::nullopt; }
};

}  // namespace skerrow::core
