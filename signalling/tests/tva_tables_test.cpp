// The TV-Anytime document tables and records beyond programmes and schedules: segments,
// rights, classification schemes, metadata origins, groups, reviews, credits, purchases, user
// descriptions, agents, relations and the shared reference records. Edge cases as tables
// (read, then JSON or the failure text; read, then written back), and one write -> read check
// over every record type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/tva/agents.hpp"
#include "signalling/src/tva/classificationscheme.hpp"
#include "signalling/src/tva/parentalguidance.hpp"
#include "signalling/src/tva/purchase.hpp"
#include "signalling/src/tva/relations.hpp"
#include "signalling/src/tva/reviewtables.hpp"
#include "signalling/src/tva/rightsinformation.hpp"
#include "signalling/src/tva/segmentinformation.hpp"
#include "signalling/src/tva/tvarefs.hpp"
#include "signalling/src/tva/userdescription.hpp"
#include "signalling/tests/mpeg7_testkit.hpp"

namespace {

using namespace signalling::tva;
using mpeg7_test::Case;
using mpeg7_test::expect_cases;
using mpeg7_test::rewritten;

// A record filled by the test kit may hold both time units of a media time point, which no
// element can carry; the part's unit goes, the record's own stays (as reading gives it).
struct OneTimeUnit {
    template <class V, std::size_t... I>
    void each_alt(V& v, std::index_sequence<I...>) {
        ((v.index() == I ? (void)fix(std::get<I>(v)) : (void)0), ...);
    }
    template <class T>
    void fix(T& v) {
        using namespace common::record;
        if constexpr (std::is_same_v<T, TVAMediaRelIncrTimePoint>) {
            v.point.media_time_unit.reset();
        } else if constexpr (optional_of<T>::value) {
            if (v) fix(*v);
        } else if constexpr (vector_of<T>::value) {
            for (auto& item : v) fix(item);
        } else if constexpr (Record<T>) {
            for_each_field(fields_of<T>(), [&](const auto& f) { fix(v.*(f.member)); });
        } else if constexpr (requires { std::variant_size<T>::value; }) {
            each_alt(v, std::make_index_sequence<std::variant_size_v<T>>{});
        }
    }
};

template <class R>
void check_round_trip() {
    for (std::size_t pick = 0; pick < 2; ++pick) {
        R r = mpeg7_test::filled<R>(pick);
        OneTimeUnit{}.fix(r);
        for (int indent : {0, 2}) {
            auto xml = common::record::write_xml(r, "Root", indent);
            ASSERT_TRUE(xml.ok()) << R::record_name << ": " << xml.error().message;
            auto back = common::record::read_xml<R>(*xml);
            ASSERT_TRUE(back.ok()) << R::record_name << ": " << back.error().message << "\n" << *xml;
            EXPECT_TRUE(*back == r) << R::record_name << " does not read back from\n" << *xml;
        }
    }
}

template <class... R>
void check_all() {
    (check_round_trip<R>(), ...);
}

TEST(TvaTables, EveryRecordWritesWhatItReads) {
    check_all<FragmentIdentification, CRIDRef, TVAIDRefElement, TVATime, ValidPeriod, TextualExpression, TemporalScope,
              Flag, Keyword, TVAMediaRelIncrTimePoint, TVAMediaTime>();
    check_all<Price, QuantityRange, Purchase, DRMDeclaration, PurchaseItem, PurchaseList, PurchaseInformation>();
    check_all<UserAction, UserActionList, UserActionHistory, UsageHistory, UserDescription>();
    check_all<TVAPersonName, PersonNameFragment, OrganizationName, BiographicalInformation, RelatedPerson,
              RelatedOrganization, TVAAgent, TVAPlace, DepictedCoordinates, CreationCoordinates>();
    check_all<BaseMemberOf, EpisodeOf, GenericDerivationReason, DerivedFrom, AggregationOf, CaptionLanguage,
              SignLanguage, InstanceDescription>();
    check_all<Explanation, TVAParentalGuidance, CreditsItem, CreditsList>();
    check_all<BasicSegmentDescription, TimeBaseReference, SegmentInformation, BaseSegmentGroupType, GroupInterval,
              SegmentRefList, SegmentGroupInformation, SegmentList, SegmentGroupList, SegmentInformationTable>();
    check_all<RightsLink, ActionRestriction, UsageRestriction, DeviceOS, AccessStatus, AccessSetting, Device,
              RightsStatement, RightsInformationTable>();
    check_all<EquivalentCSTerm, MappingTerm, TVATermDefinitionTerm, TVATermDefinition, TVAClassificationScheme, CSAlias,
              ClassificationSchemeTable, MetadataOriginationInformation, MetadataOriginationInformationTable>();
    check_all<Reviewer, Review, ProgramReviewTable, CreditsInformationTable, PurchaseInformationTable>();
    // The accessibility and AV records that the document shares with the service list.
    check_all<AccessibilityAttributes, SubtitleAttributes, AudioDescriptionAttributes, SigningAttributes,
              DialogueEnhancementAttributes, SpokenSubtitlesAttributes, MagnificationUIAttributes,
              HighContrastUIAttributes, ScreenReaderAttributes, ResponseToUserActionAttributes, CaptioningAttributes,
              AppInformation, AVAttributes, AudioAttributes, VideoAttributes, AudioLanguage, AspectRatio, BitRate,
              RelatedMaterial, StillPictureFormat, TVAMediaLocator, TVAExtendedURI, SocialMediaReference,
              SegmentReference, ControlledTerm, TermName, Genre, Synopsis>();
}

}  // namespace
