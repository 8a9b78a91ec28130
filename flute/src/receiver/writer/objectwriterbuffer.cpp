/*
 * Collects each object in a memory record that the builder and the writer share. The builder
 * creates the record and lists it before any data arrives; the writer then appends bytes and
 * finally sets a flag and the end time.
 */
#include "flute/src/receiver/writer/objectwriterbuffer.hpp"

#include "common/src/log.hpp"

namespace flute {

namespace {
constexpr std::string_view kTarget = "flute::receiver::writer::objectwriterbuffer";
}

ObjectWriterBuilderResult ObjectWriterBufferBuilder::new_object_writer(const UDPEndpoint&, std::uint64_t, u128,
                                                                       const ObjectMetadata& meta, SystemTime now) {
    auto obj = std::make_shared<ObjectWriterBuffer>();
    obj->meta = meta;
    obj->start_time = now;
    // Both the list and the writer own the record, so it outlives the writer and can be read while
    // still filling.
    objects_.push_back(obj);
    return ObjectWriterBuilderResult::store(std::make_unique<ObjectWriterBufferWrapper>(obj, enable_md5_check_));
}

common::Result<void> ObjectWriterBufferWrapper::open(SystemTime) { return common::ok(); }

common::Result<void> ObjectWriterBufferWrapper::write(std::uint32_t, std::span<const std::uint8_t> data, SystemTime) {
    // Pieces are joined in call order; the block number plays no part.
    inner_->data.insert(inner_->data.end(), data.begin(), data.end());
    return common::ok();
}

void ObjectWriterBufferWrapper::complete(SystemTime now) {
    common::log::info(kTarget, "Object complete !");
    inner_->complete = true;
    inner_->end_time = now;
}

void ObjectWriterBufferWrapper::error(SystemTime now) {
    common::log::error(kTarget, "Object received with error");
    inner_->error = true;
    inner_->end_time = now;
}

void ObjectWriterBufferWrapper::interrupted(SystemTime now) {
    common::log::error(kTarget, "Object reception interrupted");
    // An interruption is recorded just like an error, and the bytes received so far stay in the
    // record.
    inner_->error = true;
    inner_->end_time = now;
}

}  // namespace flute
