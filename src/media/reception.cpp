#include "src/media/reception.hpp"

namespace skerrow::media {

void apply_reception(std::vector<SegmentDescription>& segments, const carousels::SearchFilesAnswer& answer) {
    for (auto& s : segments) {
        auto it = answer.find(s.url);
        if (it == answer.end() || !it->second || it->second->file.status != carousels::FileStatus::TransferSuccess) continue;
        const FileDescription& f = it->second->file;
        s.end_time = f.end_time;
        s.start_time = f.start_time;
        s.cache_control = f.cache_control;
    }
}

boost::asio::awaitable<common::Result<void>> fill_reception(carousels::CarouselsManager carousels,
                                                            std::vector<RepresentationDescription>& representations) {
    std::vector<std::string> urls;
    for (const auto& r : representations) {
        for (const auto& s : r.segments) urls.push_back(s.url);
    }
    if (urls.empty()) co_return common::ok();
    common::Result<carousels::SearchFilesAnswer> answer = co_await carousels.search_files(std::move(urls));
    if (!answer.ok()) co_return std::move(answer).error();
    for (auto& r : representations) apply_reception(r.segments, *answer);
    co_return common::ok();
}

}  // namespace skerrow::media
