#include "src/media/cmafdescriptionrate.hpp"

#include "common/src/log.hpp"
#include "src/media/m3u8.hpp"
#include "src/media/mpd.hpp"
#include "src/media/zappingtime.hpp"

namespace skerrow::media {

namespace {
constexpr std::string_view kTarget = "skerrow::media::cmafdescriptionrate";
}

CMAFDescriptionRate::CMAFDescriptionRate(EndpointAddress endpoint, std::string content_location,
                                         carousels::CarouselsManager carousels, carousels::Duration storage_duration,
                                         std::optional<Nanos> availability_offset)
    : endpoint_(std::move(endpoint)),
      content_location_(std::move(content_location)),
      carousels_(std::move(carousels)),
      storage_duration_(storage_duration),
      availability_offset_(availability_offset) {}

void CMAFDescriptionRate::cleanup() {
    if (history_.empty()) return;
    const __int128 newest = nanos_of(history_.back().timestamp);
    const __int128 keep = storage_duration_.total_nanos();
    while (!history_.empty()) {
        const __int128 age = newest - nanos_of(history_.front().timestamp);
        if (age >= 0 && age < keep) break;
        if (history_.size() == 1) break;  // the newest itself always stays
        history_.pop_front();
    }
}

void CMAFDescriptionRate::report(const std::optional<std::string>& failure, std::vector<std::string> left_out) {
    if (failure && failure != last_failure_) {
        common::log::warn(kTarget, "No description of {}: {}", common::debug_quote(content_location_), *failure);
    }
    last_failure_ = failure;
    std::set<std::string> now(left_out.begin(), left_out.end());
    for (const auto& why : now) {
        if (!last_left_out_.contains(why)) {
            common::log::warn(kTarget, "In {}, {}", common::debug_quote(content_location_), why);
        }
    }
    last_left_out_ = std::move(now);
}

void CMAFDescriptionRate::report_zapping(const std::string& kind, zappingtime::ZappingFailure why) {
    // A window that is not complete yet is common (the start of a presentation, a manifest that
    // comes before its newest segment): told, not warned about; a file the stream never carried is.
    if (kind != zapping_failure_kind_ || !zapping_failure_) {
        common::log::log(why.fault ? common::log::Level::Warn : common::log::Level::Info, kTarget,
                         "No zapping time for {}: {}", common::debug_quote(content_location_), why.reason);
    }
    zapping_failure_kind_ = kind;
    zapping_failure_ = std::move(why.reason);
}

boost::asio::awaitable<void> CMAFDescriptionRate::file_pending() {
    if (pending_) {
        zappingtime::ZappingFailure why;
        common::Result<std::vector<ZappingTime>> z =
            co_await zappingtime::calculate_zapping_time(*pending_, carousels_, &why);
        if (z.ok()) {
            pending_->zapping_time = std::move(z).value();
            zapping_failure_.reset();
        } else {
            pending_->zapping_time.reset();
            report_zapping(z.error().message, std::move(why));
        }
        history_.push_back(std::move(*pending_));
        pending_.reset();
    }
}

boost::asio::awaitable<common::Result<void>> CMAFDescriptionRate::update(const m3u8::PlaylistArrivals* arrivals) {
    cleanup();
    co_await file_pending();

    std::vector<std::string> wanted{content_location_};
    common::Result<carousels::SearchFilesAnswer> found = co_await carousels_.search_files(std::move(wanted));
    if (!found.ok()) co_return std::move(found).error();
    auto it = found->find(content_location_);
    if (it == found->end() || !it->second) co_return common::IoError(common::IoErrorKind::NotFound, "File not found");

    auto file = std::make_shared<const FileDescription>(std::move(it->second->file));
    const SystemTime timestamp = file->end_time;
    std::vector<std::string> left_out;
    std::optional<common::Result<CMAFDescription>> built;
    if (file->xml) {
        built.emplace(co_await mpd::get_cmaf_description(availability_offset_, carousels_, file, timestamp, &left_out));
    } else if (file->m3u8) {
        built.emplace(
            co_await m3u8::get_cmaf_description(availability_offset_, carousels_, file, timestamp, &left_out, arrivals));
    } else {
        co_return common::ok();
    }
    if (built->ok()) {
        pending_ = std::move(*built).value();
        report(std::nullopt, std::move(left_out));
    } else {
        report(built->error().message, std::move(left_out));
    }
    co_return common::ok();
}

}  // namespace skerrow::media
