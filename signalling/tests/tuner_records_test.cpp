// Tuner parameter and status records: strict JSON reading, compact writing, the state lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/src/log.hpp"
#include "signalling/src/others/tuneparam.hpp"

namespace {

using namespace signalling::others;
using namespace signalling::dvbnip;

// Reads the text as an R and writes it straight back. Either failure comes back as text, so a
// table row needs just one string to compare, whichever of the two steps stopped.
template <class R>
std::string round(const std::string& text) {
    auto r = R::from_json(text);
    if (!r.ok()) return "ERR:" + r.error().message;
    auto j = r->to_json();
    // A failed write has its own prefix, so a row that expects a refused read ("ERR:") cannot pass
    // because of a failed write.
    return j.ok() ? *j : "WRITE ERR:" + j.error().message;
}

// One table row. The comparison covers the whole string, so the line and column at the end of a
// message are part of what is checked.
struct TrCase {
    std::string json;
    std::string want;  // written back, or "ERR:" and the message
};

// Already in written form: keys in the writer's order and no spaces. It has to stay so, because
// the tables put it both into the input and into the expected text.
const std::string kS2 = R"({"DVBS2_NIPDeliveryParameters":{"Frequency":1,"Polarization":"horizontal","Modulation_Type":"QPSK",)"
                        R"("Roll_off":"0.35","SymbolRate":2,"FEC":"1/2","input_stream_identifier":3}})";

TEST(TunerJson, TuneParam) {
    // A record is read from an object or from an array of its values in field order. An absent
    // `tuner_id` is written as null, and unknown keys such as "x" are dropped. Numbers are checked
    // against their width: 65535 fits the u16, 65536 does not. Columns count from 1 and mark where
    // reading stopped: the second `network_id` ends at column 41, so a duplicate is refused before
    // its value is read.
    for (const TrCase& c : std::vector<TrCase>{
             {R"({"NIPStream":{"network_id":1,"nip_carrier_id":2,"nip_link_id":3,"nip_service_id":65535}})",
              R"({"NIPStream":{"network_id":1,"nip_carrier_id":2,"nip_link_id":3,"nip_service_id":65535}})"},
             {R"( {"NIPStream":[1,2,3,4]} )", R"({"NIPStream":{"network_id":1,"nip_carrier_id":2,"nip_link_id":3,"nip_service_id":4}})"},
             {R"({"DirectTune":{"delivery_parameters":{"OtherDeliveryParameters":{}}}})",
              R"({"DirectTune":{"tuner_id":null,"delivery_parameters":{"OtherDeliveryParameters":{}}}})"},
             {R"({"DirectTune":{"tuner_id":null,"delivery_parameters":{"OtherDeliveryParameters":{}}}})",
              R"({"DirectTune":{"tuner_id":null,"delivery_parameters":{"OtherDeliveryParameters":{}}}})"},
             {R"({"DirectTune":{"tuner_id":{"server_id":"s\"1","tuner_id":18446744073709551615,"x":[{}]},"delivery_parameters":)" + kS2 + "}}",
              R"({"DirectTune":{"tuner_id":{"server_id":"s\"1","tuner_id":18446744073709551615},"delivery_parameters":)" + kS2 + "}}"},
             {R"("NIPStream")", "ERR:invalid type: string \"NIPStream\", expected enum at line 1 column 11"},
             {R"({"Other":{}})", "ERR:unknown variant `Other`, expected `NIPStream` or `DirectTune` at line 1 column 12"},
             {R"({"NIPStream":{"network_id":1,"nip_carrier_id":2,"nip_service_id":4}})", "ERR:missing field `nip_link_id` at line 1 column 67"},
             {R"({"NIPStream":{"network_id":1,"nip_carrier_id":2,"nip_link_id":3,"nip_service_id":65536}})",
              "ERR:invalid value: integer `65536`, expected u16 at line 1 column 86"},
             {R"({"NIPStream":{"network_id":1,"network_id":1}})", "ERR:duplicate field `network_id` at line 1 column 41"},
             {R"({"DirectTune":{"tuner_id":{"server_id":"s","tuner_id":-1},"delivery_parameters":{"OtherDeliveryParameters":{}}}})",
              "ERR:invalid value: integer `-1`, expected u64 at line 1 column 56"},
             {R"({"DirectTune":{"tuner_id":{"server_id":"s","tuner_id":1.5},"delivery_parameters":{"OtherDeliveryParameters":{}}}})",
              "ERR:invalid type: floating point `1.5`, expected u64 at line 1 column 57"},
             {R"({"DirectTune":{"delivery_parameters":"DVBT2_NIPDeliveryParameters"}})",
              "ERR:invalid type: string \"DVBT2_NIPDeliveryParameters\", expected enum at line 1 column 66"},
             {R"({"DirectTune":{"delivery_parameters":{"DVBS2_NIPDeliveryParameters":{"Frequency":1,"Polarization":"Horizontal"}}}})",
              "ERR:Fail to parse the enum at line 1 column 110"},
             {R"({"NIPStream":[1,2,3]})", "ERR:invalid length 3, expected struct TuneParamNIPStream with 4 elements at line 1 column 20"},
             {R"({"NIPStream":[1,2,3,4]} x)", "ERR:trailing characters at line 1 column 25"},
         })
        EXPECT_EQ(round<TuneParam>(c.json), c.want) << c.json;

    // Set up right before one failing read, so that the count of one record below stands for that
    // read alone.
    common::log::Capture cap;
    auto bad = TuneParam::from_json("[");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, common::IoErrorKind::Other);
    // Has to be an ASSERT, since the next two lines index the first record.
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].level, common::log::Level::Error);
    // The record is filed under the common error target, not under a signalling one, so a log
    // filter for these failures has to name `common::error`.
    EXPECT_EQ(cap.records()[0].target, "common::error");
}

TEST(TunerJson, ConfigAndStatus) {
    // Writing follows the field order, not the input order: the second row gives `tuners` first
    // and gets `server_id` first. With both fields absent, `server_id` is the one named. The list
    // is required even when empty, and null does not stand for an empty list.
    for (const TrCase& c : std::vector<TrCase>{
             {R"({"server_id":"a","tuners":[]})", R"({"server_id":"a","tuners":[]})"},
             {R"({"tuners":[{"tuner_id":1,"param":null,"u":{"v":[1,{"w":2}]}},{"tuner_id":2,"param":)" + kS2 + "}],\"server_id\":\"a\"}",
              R"({"server_id":"a","tuners":[{"tuner_id":1,"param":null},{"tuner_id":2,"param":)" + kS2 + "}]}"},
             {"{}", "ERR:missing field `server_id` at line 1 column 2"},
             {R"({"server_id":"a"})", "ERR:missing field `tuners` at line 1 column 17"},
             {R"({"server_id":"a","tuners":null})", "ERR:invalid type: null, expected a sequence at line 1 column 30"},
             {R"("a")", "ERR:invalid type: string \"a\", expected struct TunersConfig at line 1 column 3"},
         })
        EXPECT_EQ(round<TunersConfig>(c.json), c.want) << c.json;

    // The written form of one tuner state. It serves as input, as expected text, and as what the
    // array form [1,null,"Locked",...] must turn into.
    const std::string state = R"({"tuner_id":1,"param":null,"state":"Locked","datetime":"2025-01-01T12:00:00Z"})";
    // Times are brought to UTC and fractions written in groups of three digits: 14:00:00.5+02:00
    // becomes 12:00:00.500Z, while .000001 keeps six. A state may be a plain string or an object
    // with a null value, but is written as the string. An absent `param` becomes null, an absent
    // `state` is an error.
    for (const TrCase& c : std::vector<TrCase>{
             {R"({"server_id":"a","states":[{"tuner_id":1,"state":{"Unlocked":null},"datetime":"2025-01-01T14:00:00.5+02:00"},)"
              R"({"tuner_id":2,"state":"Unknown","datetime":"2025-01-01T00:00:00.000001Z"}]} )",
              R"({"server_id":"a","states":[{"tuner_id":1,"param":null,"state":"Unlocked","datetime":"2025-01-01T12:00:00.500Z"},)"
              R"({"tuner_id":2,"param":null,"state":"Unknown","datetime":"2025-01-01T00:00:00.000001Z"}]})"},
             {R"({"server_id":"a","states":[)" + state + "]}", R"({"server_id":"a","states":[)" + state + "]}"},
             {R"({"server_id":"a","states":[[1,null,"Locked","2025-01-01T12:00:00Z"]]})", R"({"server_id":"a","states":[)" + state + "]}"},
             {R"({"server_id":"a","states":[[1,null,"Locked"]]})",
              "ERR:invalid length 3, expected struct TunerStateParam with 4 elements at line 1 column 44"},
             {R"({"server_id":"a","states":[{"tuner_id":1,"datetime":"2025-01-01T12:00:00Z"}]})",
              "ERR:missing field `state` at line 1 column 75"},
             {R"({"server_id":"a","states":[{"tuner_id":1,"state":"locked","datetime":"2025-01-01T12:00:00Z"}]})",
              "ERR:unknown variant `locked`, expected one of `Unknown`, `Locked`, `Unlocked` at line 1 column 57"},
             {R"({"server_id":"a","states":[{"tuner_id":1,"state":"Locked","datetime":"2025-01-01"}]})",
              "ERR:input is not an RFC 3339 date-time (YYYY-MM-DDThh:mm:ss[.f] with Z or ±hh:mm) at line 1 column 81"},
         })
        EXPECT_EQ(round<TunerStatus>(c.json), c.want) << c.json;

    // The byte FF occurs in no UTF-8 text, and JSON has to be Unicode, so the write must report an
    // error.
    TunersConfig bad{"\xff", {}};
    EXPECT_FALSE(bad.to_json().ok());
}

TEST(TunerStatus, GetState) {
    const DVBS2NIPDeliveryParameters s2{1, Polarization::Horizontal, ModulationType::QPSK, RollOffDVBS2::R035, 2, Fec::F1_2, std::nullopt, 3};
    // Differs from s2 in one optional field, which is set to 0 here and absent there. The lookup
    // must not treat the two as equal.
    auto scrambled = s2;
    scrambled.scrambling_sequence_index = 0;
    const DVBT2NIPDeliveryParameters t2{1, 2, std::nullopt};
    auto t2_long = t2;
    // A descriptor with default contents still counts as present, which is enough to make t2_long
    // different from t2.
    t2_long.long_t2_system_delivery_descriptor = LongT2SystemDeliveryDescriptor{};
    // Tuner 1 has no parameters and so can match no query. Tuners 2 and 3 hold the same ones,
    // which lets the lookup below show which of the two is returned.
    TunerStatus status{"srv",
                       {{1, std::nullopt, TunerState::Locked, {}},
                        {2, s2, TunerState::Locked, {}},
                        {3, s2, TunerState::Unlocked, {}},
                        {4, t2_long, TunerState::Locked, {}},
                        {5, OtherDeliveryParameters{}, TunerState::Unknown, {}}}};
    // Tuners 2 and 3 both match, and the earlier one is expected.
    EXPECT_EQ(status.get_state(s2)->tuner_id, 2u);
    EXPECT_FALSE(status.get_state(scrambled));
    EXPECT_FALSE(status.get_state(t2));
    EXPECT_EQ(status.get_state(t2_long)->tuner_id, 4u);
    // Tuner 5 is in state Unknown and is still found, so a match does not depend on a lock.
    EXPECT_EQ(status.get_state(OtherDeliveryParameters{})->tuner_id, 5u);
    // A status without tuners gives an empty result, not an error.
    EXPECT_FALSE(TunerStatus{}.get_state(s2));
}

}  // namespace
