// Our OTLP subset against the protocol's own definition: every package, message, field (name,
// number, type, label, oneof), enum value and service method we declare must be there, the same.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "opentelemetry/proto/collector/logs/v1/logs_service.pb.h"
#include "opentelemetry/proto/collector/metrics/v1/metrics_service.pb.h"
#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"

namespace {

namespace gp = google::protobuf;

// Each path is used twice: as a protoc argument resolved under --proto_path, and as the lookup key
// in both descriptor pools. It must therefore equal the name under which the generated code
// registered the file. Only types declared in the listed files are walked; an import is compared
// only if it is listed too.
const char* const kFiles[] = {
    "opentelemetry/proto/common/v1/common.proto",
    "opentelemetry/proto/resource/v1/resource.proto",
    "opentelemetry/proto/logs/v1/logs.proto",
    "opentelemetry/proto/trace/v1/trace.proto",
    "opentelemetry/proto/metrics/v1/metrics.proto",
    "opentelemetry/proto/collector/logs/v1/logs_service.proto",
    "opentelemetry/proto/collector/trace/v1/trace_service.proto",
    "opentelemetry/proto/collector/metrics/v1/metrics_service.proto",
};

// The walk goes over our values only, so extra values in the reference pass. A failed ASSERT
// returns from this function alone, and the caller goes on to its next type.
void same_enum(const gp::EnumDescriptor& ours, const gp::DescriptorPool& reference) {
    const auto* ref = reference.FindEnumTypeByName(ours.full_name());
    ASSERT_NE(ref, nullptr) << ours.full_name();
    for (int i = 0; i < ours.value_count(); ++i) {
        const auto* v = ours.value(i);
        const auto* r = ref->FindValueByName(v->name());
        ASSERT_NE(r, nullptr) << v->full_name();
        EXPECT_EQ(v->number(), r->number()) << v->full_name();
    }
}

void same_message(const gp::Descriptor& ours, const gp::DescriptorPool& reference) {
    const auto* ref = reference.FindMessageTypeByName(ours.full_name());
    ASSERT_NE(ref, nullptr) << ours.full_name();
    for (int i = 0; i < ours.field_count(); ++i) {
        const auto* f = ours.field(i);
        // The number identifies a field on the wire, so it is the key here. If ours has `a = 3`
        // and the reference has `b = 3`, the name check below reports it; if the reference has no
        // field 3, the walk of this message stops.
        const auto* r = ref->FindFieldByNumber(f->number());
        ASSERT_NE(r, nullptr) << f->full_name() << " = " << f->number();
        EXPECT_EQ(f->name(), r->name()) << f->full_name();
        EXPECT_EQ(f->type(), r->type()) << f->full_name();
        EXPECT_EQ(f->label(), r->label()) << f->full_name();
        // type() tells only that a field is a message or an enum, not which one. Descriptors from
        // two pools never share pointers, so full names are compared; scalar fields give an empty
        // string on both sides.
        auto type_name = [](const gp::FieldDescriptor* x) {
            if (x->message_type()) return x->message_type()->full_name();
            return x->enum_type() ? x->enum_type()->full_name() : std::string();
        };
        EXPECT_EQ(type_name(f), type_name(r)) << f->full_name();
        // The "real" accessor leaves out the synthetic oneof that protobuf makes for a proto3
        // `optional` field, so such a field reads as being in no oneof.
        auto oneof = [](const gp::FieldDescriptor* x) {
            return x->real_containing_oneof() ? x->real_containing_oneof()->name() : std::string();
        };
        EXPECT_EQ(oneof(f), oneof(r)) << f->full_name();
    }
    // Recursion reaches types at any depth, including the entry types protobuf generates for map
    // fields.
    for (int i = 0; i < ours.nested_type_count(); ++i) same_message(*ours.nested_type(i), reference);
    for (int i = 0; i < ours.enum_type_count(); ++i) same_enum(*ours.enum_type(i), reference);
}

TEST(OtlpProto, OurSubsetMatchesTheProtocolDefinition) {
    // Linking the requests registers every file of ours in the generated pool.
    opentelemetry::proto::collector::logs::v1::ExportLogsServiceRequest logs;
    opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest traces;
    opentelemetry::proto::collector::metrics::v1::ExportMetricsServiceRequest metrics;

    // The process id keeps test processes running at the same time from overwriting each other's
    // descriptor set.
    const std::string set_path = std::string(SKERROW_BINARY_DIR) + "/otlp-reference-" + std::to_string(::getpid()) + ".pb";
    // The quotes keep a path with spaces as one shell argument. --include_imports adds the
    // dependencies, each ahead of the files that import it.
    std::string command = std::string("'") + SKERROW_PROTOC + "' --proto_path='" + SKERROW_SHARED_DIR +
                          "/reference/otlp-proto' --include_imports --descriptor_set_out='" + set_path + "'";
    for (const char* f : kFiles) command += std::string(" ") + f;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    gp::FileDescriptorSet set;
    {
        std::ifstream in(set_path, std::ios::binary);
        ASSERT_TRUE(set.ParseFromIstream(&in));
    }
    std::remove(set_path.c_str());
    // A pool of its own is needed because the reference declares the same full names as the
    // generated pool. BuildFile resolves imports against files already built, so the set's order
    // matters.
    gp::DescriptorPool reference;
    for (const auto& file : set.file()) ASSERT_NE(reference.BuildFile(file), nullptr) << file.name();

    for (const char* name : kFiles) {
        const auto* ours = gp::DescriptorPool::generated_pool()->FindFileByName(name);
        ASSERT_NE(ours, nullptr) << name;
        const auto* ref = reference.FindFileByName(name);
        ASSERT_NE(ref, nullptr) << name;
        EXPECT_EQ(ours->package(), ref->package()) << name;
        for (int i = 0; i < ours->message_type_count(); ++i) same_message(*ours->message_type(i), reference);
        for (int i = 0; i < ours->enum_type_count(); ++i) same_enum(*ours->enum_type(i), reference);
        for (int i = 0; i < ours->service_count(); ++i) {
            const auto* s = ours->service(i);
            const auto* r = reference.FindServiceByName(s->full_name());
            ASSERT_NE(r, nullptr) << s->full_name();
            for (int m = 0; m < s->method_count(); ++m) {
                // Methods are matched by name, then by the full names of their request and
                // response types.
                const auto* rm = r->FindMethodByName(s->method(m)->name());
                ASSERT_NE(rm, nullptr) << s->method(m)->full_name();
                EXPECT_EQ(s->method(m)->input_type()->full_name(), rm->input_type()->full_name());
                EXPECT_EQ(s->method(m)->output_type()->full_name(), rm->output_type()->full_name());
            }
        }
    }
}

}  // namespace
