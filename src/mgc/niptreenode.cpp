#include "src/mgc/niptreenode.hpp"

#include <utility>

#include "common/src/record.hpp"
#include "common/src/overloaded.hpp"

namespace skerrow::mgc {

namespace {

using common::Overloaded;

void write_set(common::JsonWriter& j, const EndpointSet& set) {
    j.begin_array();
    for (const auto& e : set) e.write_json(j);
    j.end_array();
}

}  // namespace

std::string_view node_type_name(const NipTreeNodeType& t) {
    static constexpr std::string_view names[] = {"AnnouncementChannel", "UnattachedSession", "TransportSession",
                                                 "MulticastSession",    "SDP",               "Naci"};
    return names[t.index()];
}

void write_json(common::JsonWriter& j, const NipTreeNodeType& t) {
    std::visit(Overloaded{
                   [&](const nodetype::AnnouncementChannel& a) {
                       j.begin_object();
                       j.key("AnnouncementChannel");
                       if (a.session) {
                           common::record::write_json_record(j, *a.session);
                       } else {
                           j.null();
                       }
                       j.end_object();
                   },
                   [&](const nodetype::TransportSession& s) {
                       j.begin_object();
                       j.key("TransportSession");
                       common::record::write_json_record(j, s.session);
                       j.end_object();
                   },
                   [&](const nodetype::MulticastSession& s) {
                       j.begin_object();
                       j.key("MulticastSession");
                       common::record::write_json_record(j, s.session);
                       j.end_object();
                   },
                   [&](const auto&) { j.value(node_type_name(t)); },
               },
               t);
}

NipTreeNode::NipTreeNode(std::optional<EndpointAddress> parent_endpoint, EndpointAddress ep, NipTreeNodeType kind)
    : parent(std::move(parent_endpoint)), endpoint(std::move(ep)), session(std::move(kind)) {
    waiting_for_mgc = std::holds_alternative<nodetype::AnnouncementChannel>(session) ||
                      std::holds_alternative<nodetype::TransportSession>(session);
}

void NipTreeNode::write_json(common::JsonWriter& j) const {
    j.begin_object();
    j.key("parent");
    if (parent) {
        parent->write_json(j);
    } else {
        j.null();
    }
    j.key("endpoint");
    endpoint.write_json(j);
    j.field("waiting_for_mgc", waiting_for_mgc);
    j.key("session");
    mgc::write_json(j, session);
    j.key("transport_sessions_children");
    write_set(j, transport_sessions_children);
    j.key("multicast_sessions_children");
    write_set(j, multicast_sessions_children);
    j.key("other_children");
    write_set(j, other_children);
    j.key("sdp_children");
    j.begin_object();
    for (const auto& [location, set] : sdp_children) {
        j.key(location);
        write_set(j, set);
    }
    j.end_object();
    j.end_object();
}

std::string NipTreeNode::to_json() const {
    common::JsonWriter j;
    write_json(j);
    return j.take();
}

void write_json(common::JsonWriter& j, const NipTreeVec& tree) {
    j.begin_array();
    for (const auto& n : tree) n.write_json(j);
    j.end_array();
}

std::string to_json(const NipTreeVec& tree) {
    common::JsonWriter j;
    write_json(j, tree);
    return j.take();
}

}  // namespace skerrow::mgc
