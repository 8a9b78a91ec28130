// The TV-Anytime document tables and records beyond programmes and schedules: segments,
// rights, classification schemes, metadata origins, groups, reviews, credits, purchases, user
// descriptions, agents, relations and the shared reference records. Edge cases as tables
// (read, then JSON or the failure text; read, then written back), and one write -> read check
// over every record type.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/src/record.hpp"
#include "signalling/src/tva/agents.hpp"
#include "signalling/src/tva/groupinformation.hpp"
#include "signalling/src/tva/classificationscheme.hpp"
#include "signalling/src/tva/parentalguidance.hpp"
#include "signalling/src/tva/purchase.hpp"
#include "signalling/src/tva/relations.hpp"
#include "signalling/src/tva/reviewtables.hpp"
#include "signalling/src/tva/rightsinformation.hpp"
#include "signalling/src/tva/segmentinformation.hpp"
#include "signalling/src/tva/tvamain.hpp"
#include "signalling/src/tva/tvarefs.hpp"
#include "signalling/src/tva/userdescription.hpp"
#include "signalling/tests/mpeg7_testkit.hpp"
#include "signalling/tests/namespace_check.hpp"

namespace {

using namespace signalling::tva;
using mpeg7_test::Case;
using mpeg7_test::expect_cases;
using mpeg7_test::rewritten;

// A record filled by the test kit may hold both time units of a media time point, which no
// element can carry; the part's unit goes, the record's own stays (as reading gives it).
struct OneTimeUnit {
    // Expands one conditional per alternative index, joined by the comma fold. std::get<I> is
    // compiled for each index but runs for just the one the variant holds: with two alternatives
    // and index() 1, the first term does nothing and the second calls fix. Both branches are cast
    // to void so that the conditional has a single type.
    template <class V, std::size_t... I>
    void each_alt(V& v, std::index_sequence<I...>) {
        ((v.index() == I ? (void)fix(std::get<I>(v)) : (void)0), ...);
    }
    // Walks a value in place by its static type and recurses until it meets a time point or a type
    // that no branch names, such as a string or a number, which stays as it is. The time point
    // test stands first, so a time point is not walked field by field like other records.
    template <class T>
    void fix(T& v) {
        using namespace common::record;
        // The unit can sit in two places, on the record itself and on its inner point, while XML
        // has one mediaTimeUnit attribute for both.
        if constexpr (std::is_same_v<T, TVAMediaRelIncrTimePoint>) {
            // The reset is unconditional, so the inner unit goes even when the record's own unit
            // is empty.
            v.point.media_time_unit.reset();
        } else if constexpr (optional_of<T>::value) {
            // An empty optional is skipped and stays empty; the walk does not create values.
            if (v) fix(*v);
        } else if constexpr (vector_of<T>::value) {
            for (auto& item : v) fix(item);
        } else if constexpr (Record<T>) {
            // Each field descriptor carries a pointer to member, so v.*(f.member) is the field
            // itself and not a copy. The change therefore lands in the record that the caller
            // passed.
            for_each_field(fields_of<T>(), [&](const auto& f) { fix(v.*(f.member)); });
        } else if constexpr (requires { std::variant_size<T>::value; }) {
            // std::variant_size has no value for a type that is not a variant, so the requires
            // test is false there instead of failing to compile. Such a type matches no branch and
            // ends the recursion.
            each_alt(v, std::make_index_sequence<std::variant_size_v<T>>{});
        }
    }
};

// Fills a record of type R, writes it, reads the text back and compares the two records. Two
// fillings times two indents make four round trips per type. The ASSERT macros return from this
// function alone, so a failure here ends the check for R but not for the types after it.
template <class R>
void check_round_trip() {
    for (std::size_t pick = 0; pick < 2; ++pick) {
        R r = mpeg7_test::filled<R>(pick);
        // This has to run before the write, because the writer refuses a time point with both
        // units and the ASSERT below would then fail.
        OneTimeUnit{}.fix(r);
        // Indent 2 puts white space between the elements, which must not end up in a field or
        // change a value when the text is read back.
        for (int indent : {0, 2}) {
            auto xml = common::record::write_xml(r, "Root", indent);
            // The result has to be tested before *xml is used below, so this is an ASSERT and not
            // an EXPECT.
            ASSERT_TRUE(xml.ok()) << R::record_name << ": " << xml.error().message;
            auto back = common::record::read_xml<R>(*xml);
            ASSERT_TRUE(back.ok()) << R::record_name << ": " << back.error().message << "\n" << *xml;
            // Comparing inside EXPECT_TRUE asks for operator== alone. The written text goes into
            // the message so that a lost field can be found from the log.
            EXPECT_TRUE(*back == r) << R::record_name << " does not read back from\n" << *xml;
        }
    }
}

// Runs the round trip for each type in the order given. The fold is over the comma operator, so a
// failed check for one type does not stop the next one.
template <class... R>
void check_all() {
    (check_round_trip<R>(), ...);
}

// The types are listed by hand: a new record type gets this check once its name is added to one of
// the calls. Small records are named beside the larger ones that contain them, which helps to
// narrow a failure down to the innermost type that breaks.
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
    check_all<ProgramGroupType, GroupInformation, GroupInformationTable>();
    // The accessibility and AV records that the document shares with the service list.
    check_all<AccessibilityAttributes, SubtitleAttributes, AudioDescriptionAttributes, SigningAttributes,
              DialogueEnhancementAttributes, SpokenSubtitlesAttributes, MagnificationUIAttributes,
              HighContrastUIAttributes, ScreenReaderAttributes, ResponseToUserActionAttributes, CaptioningAttributes,
              AppInformation, AVAttributes, AudioAttributes, VideoAttributes, AudioLanguage, AspectRatio, BitRate,
              RelatedMaterial, StillPictureFormat, TVAMediaLocator, TVAExtendedURI, SocialMediaReference,
              SegmentReference, ControlledTerm, TermName, Genre, Synopsis>();
}

}  // namespace

namespace {

// One table row. The same field holds the success and the failure text, so a row that should fail
// but reads well shows up as a plain string mismatch, and so does the reverse.
struct Rw {
    // The root's name plays no part: rows use short names such as A or S, and the result is
    // written under E.
    std::string xml;
    std::string want;  // written back under "E", or "error: " and the reader's text
};
// Compares exact text, so a row also fixes the order of attributes and children, the spelling of
// booleans and numbers, and which defaults are written out. EXPECT_EQ lets the remaining rows run
// after a mismatch, and the message names the record and the input.
template <class R>
void expect_rewritten(const std::vector<Rw>& cases) {
    for (const auto& c : cases) EXPECT_EQ(rewritten<R>(c.xml), c.want) << R::record_name << ": " << c.xml;
}

// Children are accepted in any of the orders tried here but written in one fixed order. In the
// second row ScreenReaderAttributes is read first and written last, while the two
// SubtitleAttributes keep their order relative to each other.
TEST(TvaTables, AccessibilityAttributes) {
    expect_rewritten<AccessibilityAttributes>({
        {"<A/>", "<E/>"},
        {R"(<A><ScreenReaderAttributes><Purpose href="p"/></ScreenReaderAttributes><SubtitleAttributes><Carriage href="c"/><Coding href="x"/><SubtitleLanguage>en</SubtitleLanguage></SubtitleAttributes><SubtitleAttributes><Carriage href="c"/><Coding href="y"/><SubtitleLanguage/></SubtitleAttributes></A>)",
         R"(<E><SubtitleAttributes><Carriage href="c"/><Coding href="x"/><SubtitleLanguage>en</SubtitleLanguage></SubtitleAttributes><SubtitleAttributes><Carriage href="c"/><Coding href="y"/><SubtitleLanguage/></SubtitleAttributes><ScreenReaderAttributes><Purpose href="p"/></ScreenReaderAttributes></E>)"},
    });
    // The first row gives the children in nearly the reverse of the written order, with Coding
    // twice; a stays before b. The second row shows that Coding is required even when Carriage and
    // SubtitleLanguage are there.
    expect_rewritten<SubtitleAttributes>({
        {R"(<S><SuitableForTTS>false</SuitableForTTS><Purpose href="p"/><SubtitleLanguage>en</SubtitleLanguage><Coding href="a"/><Coding href="b"/><Carriage href="c"/><Personalisation>true</Personalisation><AppInformation><RequiredStandardVersion>1</RequiredStandardVersion></AppInformation></S>)",
         R"(<E><AppInformation><RequiredStandardVersion>1</RequiredStandardVersion></AppInformation><Personalisation>true</Personalisation><Carriage href="c"/><Coding href="a"/><Coding href="b"/><SubtitleLanguage>en</SubtitleLanguage><Purpose href="p"/><SuitableForTTS>false</SuitableForTTS></E>)"},
        {R"(<S><Carriage href="c"/><SubtitleLanguage>en</SubtitleLanguage></S>)", "error: missing field `Coding`"},
    });
    // The boolean reader takes 1 as well as true, and the writer gives back the word, so 1 becomes
    // true. The word yes is refused with the text quoted in the message.
    expect_rewritten<SigningAttributes>({
        {R"(<S><Coding href="a"/><Closed>1</Closed></S>)", R"(<E><Coding href="a"/><Closed>true</Closed></E>)"},
        {R"(<S><Coding href="a"/><Closed>yes</Closed></S>)", "error: invalid type: string \"yes\", expected a boolean"},
        {R"(<S><SignLanguage>bfi</SignLanguage></S>)", "error: missing field `Coding`"},
    });
    // The child that is present holds a valid boolean, so the error can only come from the absent
    // AudioAttributes.
    expect_rewritten<SpokenSubtitlesAttributes>({{"<S><Personalisation>0</Personalisation></S>", "error: missing field `AudioAttributes`"}});
    expect_rewritten<MagnificationUIAttributes>({{"<M/>", "error: missing field `Purpose`"}});
    // Members of a list need not stand together: Purpose splits the three languages, yet they end
    // up in one list as en, de, fr.
    expect_rewritten<ScreenReaderAttributes>({
        {R"(<S><ScreenReaderLanguage>en</ScreenReaderLanguage><Purpose href="p"/><ScreenReaderLanguage>de</ScreenReaderLanguage><ScreenReaderLanguage>fr</ScreenReaderLanguage></S>)",
         R"(<E><Purpose href="p"/><ScreenReaderLanguage>en</ScreenReaderLanguage><ScreenReaderLanguage>de</ScreenReaderLanguage><ScreenReaderLanguage>fr</ScreenReaderLanguage></E>)"},
    });
    // An unknown child is skipped without an error and is gone after writing. An empty
    // AudioAttributes element satisfies the requirement, because presence counts and not content.
    expect_rewritten<AudioDescriptionAttributes>({
        {"<A><AudioAttributes/><Unknown/></A>", "<E><AudioAttributes/></E>"},
        {"<A><ReceiverMix>true</ReceiverMix></A>", "error: missing field `AudioAttributes`"},
    });
    expect_rewritten<CaptioningAttributes>({{"<C><Other/></C>", "<E/>"}});
}

}  // namespace

namespace {

TEST(TvaTables, PurchaseItemsAndPrices) {
    // In the second row both optional children are well formed, so what fails is the lack of any
    // Price.
    expect_rewritten<PurchaseItem>({
        {R"(<P><Price currency="EUR">3</Price></P>)", R"(<E><Price currency="EUR">3</Price></E>)"},
        {R"(<P><Purchase/><DRMDeclaration><LicenseLocator>l</LicenseLocator></DRMDeclaration></P>)", "error: missing field `Price`"},
    });
    // The amount is a floating point number and not kept text: 12.50 comes back as 12.5 and 1e3 as
    // 1000. A decimal comma is refused. When text and currency are both absent, the text is
    // reported. NaN reads and is written again; comparing text makes that row possible, since a
    // NaN is not equal to itself.
    expect_rewritten<Price>({
        {R"(<P currency="EUR">12.50</P>)", R"(<E currency="EUR">12.5</E>)"},
        {R"(<P currency="EUR">1e3</P>)", R"(<E currency="EUR">1000</E>)"},
        {R"(<P currency="EUR">12,5</P>)", "error: invalid type: string \"12,5\", expected f64"},
        {R"(<P currency="EUR"/>)", "error: missing field `$text`"},
        {R"(<P>1</P>)", "error: missing field `@currency`"},
        {R"(<P/>)", "error: missing field `$text`"},
        {R"(<P currency="EUR" currency2="x">NaN</P>)", R"(<E currency="EUR">NaN</E>)"},
    });
    // The bounds are read one by one and not compared, so a min of 3 with a max of 2 is accepted.
    // A leading plus is dropped on writing, while a minus sign fails because the digits are read
    // as an unsigned number.
    expect_rewritten<QuantityRange>({
        {R"(<Q min="+3" max="2"/>)", R"(<E min="3" max="2"/>)"},
        {R"(<Q max="2"/>)", "error: missing field `@min`"},
        {R"(<Q min="2"/>)", "error: missing field `@max`"},
        {R"(<Q min="-1" max="2"/>)", "error: invalid digit found in string"},
    });
    expect_rewritten<Purchase>({{R"(<P><QuantityRange min="1" max="2"/></P>)", R"(<E><QuantityRange min="1" max="2"/></E>)"}});
    // The license is a choice between two element names, held in one field that errors call
    // $value. Two choices are therefore a duplicate, even of the same name, and none is a missing
    // field. An unknown child or loose text counts as a wrong choice here, where other records
    // skip it. DRM is a field of its own and is written before the choice, whatever the input
    // order.
    expect_rewritten<DRMDeclaration>({
        {R"(<D><LicenseExpression>free</LicenseExpression><DRM contentType="t">urn:drm</DRM></D>)",
         R"(<E><DRM contentType="t">urn:drm</DRM><LicenseExpression>free</LicenseExpression></E>)"},
        {"<D><LicenseLocator>a</LicenseLocator><LicenseLocator>b</LicenseLocator></D>", "error: duplicate field `$value`"},
        {"<D><License>a</License></D>", "error: unknown variant `License`, expected `LicenseLocator` or `LicenseExpression`"},
        {"<D>text</D>", "error: unknown variant `$text`, expected `LicenseLocator` or `LicenseExpression`"},
        {"<D><DRM>u</DRM></D>", "error: missing field `$value`"},
        {"<D><DRM>u</DRM><DRM>v</DRM><LicenseLocator/></D>", "error: duplicate field `DRM`"},
        {"<D><LicenseLocator/></D>", "<E><LicenseLocator/></E>"},
    });
    // Items and references go into two lists, so the order between the two kinds is not kept:
    // item, reference, item, reference comes back as two items and then two references. Within a
    // kind the order holds, and an empty reference is kept as an empty entry.
    expect_rewritten<PurchaseList>({
        {"<L/>", "<E/>"},
        {R"(<L><PurchaseItem><Price currency="A">1</Price></PurchaseItem><PurchaseIdRef>p1</PurchaseIdRef><PurchaseItem><Price currency="B">2</Price></PurchaseItem><PurchaseIdRef/></L>)",
         R"(<E><PurchaseItem><Price currency="A">1</Price></PurchaseItem><PurchaseItem><Price currency="B">2</Price></PurchaseItem><PurchaseIdRef>p1</PurchaseIdRef><PurchaseIdRef/></E>)"},
    });
    // The two prices stand around the description in the input and are written together ahead of
    // it. An empty element lacks both the id and a price, and the price is the one reported. The
    // version must be a number, so the word seven fails.
    expect_rewritten<PurchaseInformation>({
        {R"(<P purchaseId="p1" fragmentVersion="7"><Price currency="EUR">3.5</Price><Description>d</Description><Price currency="USD">4</Price></P>)",
         R"(<E purchaseId="p1" fragmentVersion="7"><Price currency="EUR">3.5</Price><Price currency="USD">4</Price><Description>d</Description></E>)"},
        {R"(<P><Price currency="EUR">3.5</Price></P>)", "error: missing field `@purchaseId`"},
        {R"(<P/>)", "error: missing field `Price`"},
        {R"(<P purchaseId="p" fragmentVersion="seven"><Price currency="E">1</Price></P>)", "error: invalid digit found in string"},
    });
}

TEST(TvaTables, UserDescription) {
    // The smallest history that reads: UserActionList is required, though it may be empty. It is a
    // std::string so that the rows can join it to literals with +.
    const std::string history = R"(<UserActionHistory><UserActionList/></UserActionHistory>)";
    // Two defaults become visible on writing: an absent allowCollection comes back as false, and
    // an absent protected as true. Expected texts must therefore contain them even where the input
    // does not. allowCollection is an enum and not a boolean, which is why user is accepted and
    // TRUE is refused. Name may come without a prefix but is written as mpeg7:Name. Two histories
    // in one element are both kept.
    expect_rewritten<UsageHistory>({
        {"<U><UserIdentifier><Name>u</Name></UserIdentifier>" + history + "</U>",
         R"(<E allowCollection="false"><UserIdentifier protected="true"><mpeg7:Name>u</mpeg7:Name></UserIdentifier><UserActionHistory protected="true"><UserActionList/></UserActionHistory></E>)"},
        {R"(<U id="h1" allowCollection="user">)" + history + "</U>",
         R"(<E id="h1" allowCollection="user"><UserActionHistory protected="true"><UserActionList/></UserActionHistory></E>)"},
        {R"(<U allowCollection="TRUE">)" + history + "</U>", "error: Fail to parse the enum"},
        {"<U><UserIdentifier><Name>u</Name></UserIdentifier></U>", "error: missing field `UserActionHistory`"},
        {R"(<U allowCollection="true" allowCollection2="x">)" + history + history + "</U>",
         R"(<E allowCollection="true"><UserActionHistory protected="true"><UserActionList/></UserActionHistory><UserActionHistory protected="true"><UserActionList/></UserActionHistory></E>)"},
    });
    // In the first row the inner UserActionHistory is just an unknown child of the outer one and
    // is skipped, so the outer record still lacks its list. An explicit protected value of false
    // survives against the default of true.
    expect_rewritten<UserActionHistory>({
        {"<H><UserActionHistory><TimePoint>2024-01-01T00:00:00Z</TimePoint></UserActionHistory></H>",
         "error: missing field `UserActionList`"},
        {R"(<H protected="false"><ObservationPeriod><TimePoint>t</TimePoint></ObservationPeriod><UserActionList/></H>)",
         R"(<E protected="false"><ObservationPeriod><TimePoint>t</TimePoint></ObservationPeriod><UserActionList/></E>)"},
    });
    // totalDuration has to be an ISO 8601 duration and comes back unchanged here. A plain phrase
    // such as 90 minutes fails the whole record instead of leaving the field empty.
    expect_rewritten<UserActionList>({
        {"<L/>", "<E/>"},
        {R"(<L totalDuration="PT1H30M" numOfInstances="+2"/>)", R"(<E numOfInstances="2" totalDuration="PT1H30M"/>)"},
        {R"(<L totalDuration="90 minutes"/>)", "error: Fail to parse duration"},
        {R"(<L numOfInstances="x"/>)", "error: invalid digit found in string"},
    });
    // A child with the mpeg7 prefix and one without it are the same field, so one of each is a
    // duplicate, reported under the prefixed name. In the last row the second Rating is empty, and
    // the repetition is what gets reported, not its absent content.
    expect_rewritten<UserAction>({
        {"<A/>", "<E/>"},
        {R"(<A id="a1"><mpeg7:ActionDataItem href="h1"/><mpeg7:ActionTime/><mpeg7:ActionDataItem href="h2"/></A>)",
         R"(<E id="a1"><mpeg7:ActionTime/><mpeg7:ActionDataItem href="h1"/><mpeg7:ActionDataItem href="h2"/></E>)"},
        {"<A><mpeg7:ActionTime/><ActionTime/></A>", "error: duplicate field `mpeg7:ActionTime`"},
        {R"(<A><Rating><RatingValue>1</RatingValue><RatingScheme style="lowerBetter"/></Rating><Rating/></A>)", "error: duplicate field `Rating`"},
    });
    // A description takes one UsageHistory at most, while a usage history may hold several
    // UserActionHistory elements.
    expect_rewritten<UserDescription>({
        {"<D><UsageHistory>" + history + "</UsageHistory></D>",
         R"(<E><UsageHistory allowCollection="false"><UserActionHistory protected="true"><UserActionList/></UserActionHistory></UsageHistory></E>)"},
        {"<D><UsageHistory>" + history + "</UsageHistory><UsageHistory>" + history + "</UsageHistory></D>",
         "error: duplicate field `UsageHistory`"},
    });
}

}  // namespace

namespace {

TEST(TvaTables, SegmentInformationTable) {
    // xml:lang and plain lang are two spellings of one field. The XML itself is well formed with
    // both, so the duplicate is found by the record reader.
    expect_rewritten<SegmentInformationTable>({
        {"<T><SegmentList/></T>", "<E><SegmentList/></E>"},
        {R"(<T xml:lang="en" lang="fr"/>)", "error: duplicate field `@xml:lang`"},
    });
    // Unknown attributes are dropped and the known ones are written in a fixed order. isSkippable
    // has no written default: it is absent from the output when the input did not have it.
    expect_rewritten<SegmentInformation>({
        {R"(<S isSkippable="true" fragmentId="f" segmentId="s1" foo="x"/>)", R"(<E segmentId="s1" fragmentId="f" isSkippable="true"/>)"},
        {R"(<S/>)", "error: missing field `@segmentId`"},
        {R"(<S segmentId="s"><SegmentLocator/><SegmentLocator/></S>)", "error: duplicate field `SegmentLocator`"},
        {R"(<S segmentId="s"><InstanceMetadataIdRef/></S>)", R"(<E segmentId="s"><InstanceMetadataIdRef/></E>)"},
    });
    // GroupType keeps its count but not its attributes in this record, so value and xsi:type
    // vanish on writing. With nothing present, ProgramRef is the first field reported. The row
    // with Groups and Segments fails on the empty Segments, since each of them needs its own
    // refList. An absent ordered stays absent, and a negative count is refused with a message that
    // names the u32 type.
    expect_rewritten<SegmentGroupInformation>({
        {R"(<G groupId="g"><ProgramRef crid="c"/><GroupType value="a" xsi:type="t"/><GroupType>x</GroupType></G>)",
         R"(<E groupId="g"><ProgramRef crid="c"/><GroupType/><GroupType/></E>)"},
        {R"(<G groupId="g"><ProgramRef crid="c"/></G>)", "error: missing field `GroupType`"},
        {"<G/>", "error: missing field `ProgramRef`"},
        {R"(<G><ProgramRef crid="c"/><GroupType/></G>)", "error: missing field `@groupId`"},
        {R"(<G groupId="g" ordered="1" numberOfSegments="+2" duration="PT1M30S" fragmentId="f1" foo="x"><ProgramRef crid="c"/><GroupType/></G>)",
         R"(<E groupId="g" ordered="true" numberOfSegments="2" duration="PT1M30S" fragmentId="f1"><ProgramRef crid="c"/><GroupType/></E>)"},
        {R"(<G groupId="g" ordered="yes"><ProgramRef crid="c"/><GroupType/></G>)", "error: invalid type: string \"yes\", expected a boolean"},
        {R"(<G groupId="g" ordered=""><ProgramRef crid="c"/><GroupType/></G>)", "error: invalid type: string \"\", expected a boolean"},
        {R"(<G groupId="g" numberOfSegments="-1"><ProgramRef crid="c"/><GroupType/></G>)", "error: invalid type: string \"-1\", expected u32"},
        {R"(<G groupId="g" duration="90"><ProgramRef crid="c"/><GroupType/></G>)", "error: Fail to parse duration"},
        {R"(<G groupId="g"><ProgramRef crid="c"/><GroupType/><Groups refList="g1 g2"/><Segments/></G>)", "error: missing field `@refList`"},
        {R"(<G groupId="g"><ProgramRef crid="c"/><GroupType/><Groups refList="g1 g2"/></G>)",
         R"(<E groupId="g"><ProgramRef crid="c"/><GroupType/><Groups refList="g1 g2"/></E>)"},
    });
    // Both parts are optional, so an empty element reads. Once the time point is there it must
    // hold a whole number: empty text counts as a missing field, and letters as a wrong type.
    expect_rewritten<TVAMediaTime>({
        {"<T/>", "<E/>"},
        {"<T><MediaDuration>PT1M</MediaDuration></T>", "<E><MediaDuration>PT1M</MediaDuration></E>"},
        {R"(<T><MediaRelIncrTimePoint mediaTimeUnit="PT1N25F">250</MediaRelIncrTimePoint></T>)",
         R"(<E><MediaRelIncrTimePoint mediaTimeUnit="PT1N25F">250</MediaRelIncrTimePoint></E>)"},
        {"<T><MediaRelIncrTimePoint/></T>", "error: missing field `$text`"},
        {"<T><MediaRelIncrTimePoint>abc</MediaRelIncrTimePoint></T>", "error: invalid type: string \"abc\", expected i64"},
    });
    // In JSON the element's text stands under $text and the attribute under a name with a leading
    // @. The unit appears once, although the record has two places for it.
    expect_cases<TVAMediaRelIncrTimePoint>({
        {R"(<P mediaTimeUnit="PT1N25F">250</P>)", R"({"$text":250,"@mediaTimeUnit":"PT1N25F"})"},
    });
    // Here both fields are required, unlike the optional ones of TVAMediaTime, and the absolute
    // time point is reported first when both are missing.
    expect_rewritten<TimeBaseReference>({
        {"<T><MediaTimePoint>T00:00</MediaTimePoint></T>", "error: missing field `MediaRelIncrTimePoint`"},
        {"<T/>", "error: missing field `MediaTimePoint`"},
    });
    // Both units set cannot be one element.
    TVAMediaRelIncrTimePoint both;
    // The two units are set through the fields, because reading XML cannot produce this state.
    both.point.media_time_unit = "PT1S";
    both.media_time_unit = "PT1N25F";
    // An element may not carry the same attribute twice, so the writer has to report an error. It
    // comes back in the result, which is why the message can be read from w without catching
    // anything.
    auto w = common::record::write_xml(both, "MediaRelIncrTimePoint");
    ASSERT_FALSE(w.ok());
    EXPECT_NE(w.error().message.find("two time units"), std::string::npos);
    // With the record's own unit gone, the inner one is written as the same attribute. Reading
    // that text would store PT1S as the record's own unit, so a record that keeps the unit on the
    // inner point would not compare equal after a round trip. The 0 is the count of a default
    // record.
    both.media_time_unit.reset();
    EXPECT_EQ(mpeg7_test::xml_of(both), R"(<E mediaTimeUnit="PT1S">0</E>)");
}

TEST(TvaTables, RightsInformationTable) {
    expect_rewritten<RightsInformationTable>({{"<R/>", "<E/>"}});
    // A repeated single field is an error even when both values agree; the reader does not take
    // the last one.
    expect_rewritten<UsageRestriction>({
        {"<U><RestrictionStatus>false</RestrictionStatus></U>", "<E><RestrictionStatus>false</RestrictionStatus></E>"},
        {"<U/>", "error: missing field `RestrictionStatus`"},
        {"<U><RestrictionStatus>1</RestrictionStatus><RestrictionStatus>1</RestrictionStatus></U>", "error: duplicate field `RestrictionStatus`"},
    });
    // Attribute names are matched by case: instanceMetadataIdRef is unknown and dropped, while
    // InstanceMetadataIdRef is read. xml:lang is dropped as well, since it does not come back in
    // the output. An empty RightsLink fails for want of text.
    expect_rewritten<RightsStatement>({
        {R"(<R instanceMetadataIdRef="i" xml:lang="en"/>)", "<E/>"},
        {R"(<R InstanceMetadataIdRef="i"/>)", R"(<E InstanceMetadataIdRef="i"/>)"},
        {"<R><RightsLink/></R>", "error: missing field `$text`"},
    });
    // The id attribute is spelled deviceid here, so deviceId is ignored without an error. blocked
    // is ignored too, although the nested DeviceOS record does accept it.
    expect_rewritten<Device>({
        {R"(<D deviceId="x" blocked="true"/>)", "<E/>"},
        {R"(<D deviceid="d1"><DeviceName/><AccessStatus/></D>)", R"(<E deviceid="d1"><DeviceName/><AccessStatus/></E>)"},
        {R"(<D><DeviceOS href="a"/><DeviceModel>m</DeviceModel><DeviceOS href="b"/></D>)", R"(<E><DeviceModel>m</DeviceModel><DeviceOS href="a"/><DeviceOS href="b"/></E>)"},
        {"<D><AccessSetting><SettingDescription>x</SettingDescription></AccessSetting><AccessSetting/></D>", "error: duplicate field `AccessSetting`"},
    });
    expect_rewritten<DeviceOS>({
        {R"(<O blocked="true" href="h"><mpeg7:Name>n</mpeg7:Name></O>)", R"(<E href="h" blocked="true"><mpeg7:Name>n</mpeg7:Name></E>)"},
        {R"(<O blocked="true"/>)", "error: missing field `@href`"},
    });
    // An unprefixed Definition is read and then written with the mpeg7 prefix, and the flag 0
    // becomes false.
    expect_rewritten<ActionRestriction>({{R"(<A activationFlag="0" href="h"><Definition>d</Definition></A>)", R"(<E href="h" activationFlag="false"><mpeg7:Definition>d</mpeg7:Definition></E>)"}});
    // type is a boolean in this record despite its name, so 1 turns into true and a word such as
    // parental is refused.
    expect_rewritten<AccessSetting>({
        {R"(<A type="1"><SettingDescription>parental</SettingDescription></A>)", R"(<E type="true"><SettingDescription>parental</SettingDescription></E>)"},
        {R"(<A type="parental"><SettingDescription>x</SettingDescription></A>)", "error: invalid type: string \"parental\", expected a boolean"},
        {R"(<A type="0"/>)", "error: missing field `SettingDescription`"},
    });
    // Valid times are parsed and written in UTC: 01:00 at an offset of +01:00 becomes 00:00Z on
    // the same day. Durations must be in ISO form. A TextualExpression needs text even when its
    // unit is given.
    expect_rewritten<TemporalScope>({
        {"<T><ValidityDuration>P1D</ValidityDuration></T>", "<E><ValidityDuration>P1D</ValidityDuration></E>"},
        {"<T><ValidityDuration>one day</ValidityDuration></T>", "error: Fail to parse duration"},
        {"<T><ValidityPeriod><ValidFrom>2024-01-01T01:00:00+01:00</ValidFrom></ValidityPeriod></T>",
         "<E><ValidityPeriod><ValidFrom>2024-01-01T00:00:00Z</ValidFrom></ValidityPeriod></E>"},
        {R"(<T><TextualExpression unit="s"/></T>)", "error: missing field `$text`"},
    });
}

}  // namespace

namespace {

TEST(TvaTables, ClassificationSchemesAndOrigins) {
    // A plain lang is read and written as xml:lang, and aliases are written ahead of the schemes
    // even when they follow them in the input.
    expect_rewritten<ClassificationSchemeTable>({
        {"<C/>", "<E/>"},
        {R"(<C lang="en"><ClassificationScheme uri="u" domain="d"><Term><Name>n</Name></Term></ClassificationScheme><CSAlias alias="a" href="h"/></C>)",
         R"(<E xml:lang="en"><CSAlias alias="a" href="h"/><ClassificationScheme uri="u" domain="d"><Term><Name>n</Name></Term></ClassificationScheme></E>)"},
    });
    // A scheme needs uri, domain and at least one Term, though that Term may be empty. Import is
    // written before the terms and gains the mpeg7 prefix. The top-level Term gets no relation
    // attribute on writing, unlike the nested terms in the next table.
    expect_rewritten<TVAClassificationScheme>({
        {R"(<S uri="u" domain="d"/>)", "error: missing field `Term`"},
        {R"(<S domain="d"><Term/></S>)", "error: missing field `@uri`"},
        {R"(<S uri="u" domain="d" id="cs" fragmentVersion="2"><Term/><Import href="i" idref="r"/></S>)",
         R"(<E id="cs" uri="u" domain="d" fragmentVersion="2"><mpeg7:Import idref="r" href="i"/><Term/></E>)"},
    });
    // A nested term without a relation gets nt, and a given relation is kept. In the first row the
    // outer nested term has none and is written with nt, its child keeps BT, and the innermost
    // gets nt again. preferred accepts 1, but a bad value gives another message than the booleans
    // of the accessibility records.
    expect_rewritten<TVATermDefinition>({
        {R"(<T id="t1" foo="x"><Term><Term relation="BT"><Term/></Term></Term><Definition>d</Definition><Name xml:lang="en" preferred="1">News</Name></T>)",
         R"(<E id="t1"><Name xml:lang="en" preferred="true">News</Name><Definition>d</Definition><Term relation="nt"><Term relation="BT"><Term relation="nt"/></Term></Term></E>)"},
        {R"(<T><Name preferred="true"/></T>)", "error: missing field `$text`"},
        {R"(<T><Name preferred="yes">n</Name></T>)", "error: \"yes\" is not a valid bool"},
        {R"(<T><EquivalentCSTerm/></T>)", "error: missing field `@href`"},
        {R"(<T><EquivalentCSTerm href="h" other="o"><X/></EquivalentCSTerm></T>)", R"(<E><EquivalentCSTerm href="h"/></E>)"},
    });
    // The mapping date is converted to UTC, so 12:00 at +02:00 is written as 10:00Z. A date
    // without a time is refused, because the field is a full date and time.
    expect_rewritten<MappingTerm>({
        {"<M/>", "error: missing field `@originalTermID`"},
        {R"(<M originalTermID="o"><MappingDate>2024-05-01T12:00:00+02:00</MappingDate><ClassificationSchemeURL>u</ClassificationSchemeURL></M>)",
         R"(<E originalTermID="o"><ClassificationSchemeURL>u</ClassificationSchemeURL><MappingDate>2024-05-01T10:00:00Z</MappingDate></E>)"},
        {R"(<M originalTermID="o"><MappingDate>2024-05-01</MappingDate></M>)", "error: Fail to parse date time in zulu format"},
    });
    expect_rewritten<CSAlias>({
        {R"(<A href="h"/>)", "error: missing field `@alias`"},
        {R"(<A alias="a"/>)", "error: missing field `@href`"},
        {R"(<A fragmentVersion="3" href="h" alias="a"/>)", R"(<E alias="a" href="h" fragmentVersion="3"/>)"},
    });
    expect_rewritten<MetadataOriginationInformationTable>({{"<T/>", "<E/>"}});
    // Publishers may repeat and keep both their order and their language; the rights owner is
    // written after them even if it was read first.
    expect_rewritten<MetadataOriginationInformation>({
        {"<M/>", "error: missing field `@originID`"},
        {R"(<M originID="o" fragmentVersion="3"><RightsOwner>r</RightsOwner><Publisher xml:lang="en">a</Publisher><Publisher>b</Publisher></M>)",
         R"(<E originID="o" fragmentVersion="3"><Publisher xml:lang="en">a</Publisher><Publisher>b</Publisher><RightsOwner>r</RightsOwner></E>)"},
    });
    // Terms nest as deep as the reader's nesting cap, and no deeper.
    std::string deep = R"(<S uri="u" domain="d">)";
    // Each pass opens one more level, and the second loop closes them all again, so the text is
    // well formed. An empty Term is valid, and uri and domain are present, which leaves the depth
    // of 400 as the sole reason for the reader to fail.
    for (int i = 0; i < 400; ++i) deep += "<Term>";
    for (int i = 0; i < 400; ++i) deep += "</Term>";
    deep += "</S>";
    auto r = common::record::read_xml<TVAClassificationScheme>(deep);
    ASSERT_FALSE(r.ok());
    // Just a part of the message is compared, so the cap's actual number can change without
    // touching this test, as long as it stays below the depth built above.
    EXPECT_NE(r.error().message.find("nested deeper than"), std::string::npos) << r.error().message;
}

TEST(TvaTables, ReviewCreditsAndPurchaseTables) {
    expect_rewritten<ProgramReviewTable>({{"<T/>", "<E/>"}});
    // Loose text between the tags is ignored here and does not come back. A complete Rating cannot
    // stand in for the required programId, and a second ReviewReference is an error.
    expect_rewritten<Review>({
        {R"(<R xml:lang="en" fragmentId="f" programId="p"/>)", R"(<E programId="p" fragmentId="f" xml:lang="en"/>)"},
        {R"(<R><Rating><RatingValue>1</RatingValue><RatingScheme style="lowerBetter"/></Rating></R>)", "error: missing field `@programId`"},
        {R"(<R programId="p"><ReviewReference/><ReviewReference/></R>)", "error: duplicate field `ReviewReference`"},
        {R"(<R programId="p">loose</R>)", R"(<E programId="p"/>)"},
    });
    // A reviewer may name a person and an organization together. The person is written first, with
    // the parts of the name under the mpeg7 prefix.
    expect_rewritten<Reviewer>({
        {"<R/>", "<E/>"},
        {"<R><OrganizationName>o</OrganizationName><PersonName><GivenName>g</GivenName></PersonName><Publication>p</Publication></R>",
         "<E><PersonName><mpeg7:GivenName>g</mpeg7:GivenName></PersonName><OrganizationName>o</OrganizationName><Publication>p</Publication></E>"},
    });
    // Persons and organizations are gathered into separate lists, so the second person moves ahead
    // of the organization. In this table a person entry must have personNameId; a version alone is
    // not enough.
    expect_rewritten<CreditsInformationTable>({
        {R"(<C copyrightNotice="c"/>)", R"(<E copyrightNotice="c"/>)"},
        {R"(<C><PersonName personNameId="p1"/><OrganizationName organizationNameId="o1">O</OrganizationName><PersonName personNameId="p2"/></C>)",
         R"(<E><PersonName personNameId="p1"/><PersonName personNameId="p2"/><OrganizationName organizationNameId="o1">O</OrganizationName></E>)"},
        {R"(<C><PersonName fragmentVersion="3"/></C>)", "error: missing field `@personNameId`"},
    });
    expect_rewritten<PurchaseInformationTable>({
        {"<T/>", "<E/>"},
        {R"(<T><PurchaseInformation purchaseId="a"><Price currency="E">1</Price></PurchaseInformation><PurchaseInformation purchaseId="b"><Price currency="E">2</Price></PurchaseInformation></T>)",
         R"(<E><PurchaseInformation purchaseId="a"><Price currency="E">1</Price></PurchaseInformation><PurchaseInformation purchaseId="b"><Price currency="E">2</Price></PurchaseInformation></E>)"},
    });
}

TEST(TvaTables, AgentsPersonsAndPlaces) {
    // Parts of a name are written in a fixed order with the mpeg7 prefix, so Smith, John comes
    // back with the given name first. AdditionalInformation is written without a prefix. GivenName
    // and mpeg7:GivenName fill the same field, so giving both is a duplicate, and text outside the
    // parts is dropped.
    expect_rewritten<TVAPersonName>({
        {"<P><FamilyName>Smith</FamilyName><mpeg7:GivenName>John</mpeg7:GivenName></P>",
         "<E><mpeg7:GivenName>John</mpeg7:GivenName><mpeg7:FamilyName>Smith</mpeg7:FamilyName></E>"},
        {"<P>only text</P>", "<E/>"},
        {"<P><Numeration/></P>", "<E><mpeg7:Numeration/></E>"},
        {"<P><GivenName>A</GivenName><mpeg7:GivenName>B</mpeg7:GivenName></P>", "error: duplicate field `mpeg7:GivenName`"},
        {"<P><AdditionalInformation>note</AdditionalInformation></P>", "<E><AdditionalInformation>note</AdditionalInformation></E>"},
    });
    // The ref attribute is the whole record: another attribute, a child and text are all ignored.
    expect_rewritten<TVAIDRefElement>({
        {"<R/>", "error: missing field `@ref`"},
        {R"(<R ref="p1" x="y"><C/>t</R>)", R"(<E ref="p1"/>)"},
    });
    expect_rewritten<RelatedPerson>({
        {"<R/>", "error: missing field `@relationship`"},
        {R"(<R relationship="sibling"/>)", R"(<E relationship="sibling"/>)"},
    });
    expect_rewritten<RelatedOrganization>({{R"(<R relationship="owner"><OrganizationName/></R>)", "error: missing field `$text`"}});
    // With id and text both absent the id is reported, whereas Price reports its text first. Which
    // missing field is named depends on the record, so the expected text cannot be carried over
    // from one table to another.
    expect_rewritten<OrganizationName>({
        {R"(<O organizationNameId="o1" xml:lang="fr">Studio</O>)", R"(<E xml:lang="fr" organizationNameId="o1">Studio</E>)"},
        {R"(<O organizationNameId="o1"/>)", "error: missing field `$text`"},
        {"<O/>", "error: missing field `@organizationNameId`"},
    });
    expect_rewritten<TVAAgent>({
        {"<A><RelatedPerson relationship=\"a\"/><RelatedPerson relationship=\"b\"/></A>",
         R"(<E><RelatedPerson relationship="a"/><RelatedPerson relationship="b"/></E>)"},
    });
    // BirthDate is a single field and fails on repetition even with equal values, while
    // Nationality is a list and keeps its three entries in order.
    expect_rewritten<BiographicalInformation>({
        {"<B><BirthDate>2000-01-01T00:00:00Z</BirthDate><BirthDate>2000-01-01T00:00:00Z</BirthDate></B>", "error: duplicate field `BirthDate`"},
        {"<B><Nationality>a</Nationality><Nationality>b</Nationality><Nationality>c</Nationality></B>",
         "<E><Nationality>a</Nationality><Nationality>b</Nationality><Nationality>c</Nationality></E>"},
    });
    // TimePoint is kept as text: a value without seconds or zone comes back unchanged, and an
    // empty one is accepted, as the last row fails on the duration alone. Duration is parsed and
    // must be in ISO form.
    expect_rewritten<TVATime>({
        {"<T/>", "error: missing field `TimePoint`"},
        {"<T><Duration>PT1H30M</Duration><TimePoint>2024-01-01T10:00</TimePoint></T>",
         "<E><TimePoint>2024-01-01T10:00</TimePoint><Duration>PT1H30M</Duration></E>"},
        {"<T><TimePoint/><Duration>1 day</Duration></T>", "error: Fail to parse duration"},
    });
    // An absent fictional reads as false and is written out, so even an empty place gains an
    // attribute. The region between the two names does not split their list, and loose text is
    // dropped.
    expect_rewritten<TVAPlace>({
        {"<P/>", R"(<E fictional="false"/>)"},
        {R"(<P fictional="1" id="p"><Name>a</Name><Region>r</Region><Name>b</Name>loose</P>)",
         R"(<E id="p" fictional="true"><mpeg7:Name>a</mpeg7:Name><mpeg7:Name>b</mpeg7:Name><mpeg7:Region>r</mpeg7:Region></E>)"},
        {R"(<P fictional="yes"/>)", "error: invalid type: string \"yes\", expected a boolean"},
    });
    expect_rewritten<DepictedCoordinates>({{"<D/>", "<E/>"}});
}

TEST(TvaTables, ProgrammeRelations) {
    // type and xsi:type are the same field, written as xsi:type, and giving both is a duplicate. A
    // crid child element does not stand in for the attribute. index is unsigned, so -3 fails with
    // the same message as a letter.
    expect_rewritten<BaseMemberOf>({
        {R"(<M type="t1" crid="crid://a/b" index="3"/>)", R"(<E xsi:type="t1" crid="crid://a/b" index="3"/>)"},
        {R"(<M xsi:type="t1" type="t2" crid="c"/>)", "error: duplicate field `@xsi:type`"},
        {R"(<M index="3"/>)", "error: missing field `@crid`"},
        {R"(<M><crid>c</crid></M>)", "error: missing field `@crid`"},
        {R"(<M crid="c" index="x"/>)", "error: invalid digit found in string"},
        {R"(<M crid="c" index="-3"/>)", "error: invalid digit found in string"},
        {R"(<M crid="c"><TimeLimitation><ValidTo>2024-01-01T00:00:00Z</ValidTo></TimeLimitation></M>)",
         R"(<E crid="c"><TimeLimitation><ValidTo>2024-01-01T00:00:00Z</ValidTo></TimeLimitation></E>)"},
    });
    // TimeLimitation may repeat, and an empty one keeps its place in the list. A bad date deep
    // inside makes the whole record fail.
    expect_rewritten<EpisodeOf>({
        {R"(<P index="12" crid="crid://a/s" xsi:type="t" other="o"/>)", R"(<E xsi:type="t" crid="crid://a/s" index="12"/>)"},
        {R"(<P crid="c"><TimeLimitation><ValidFrom>2024-01-01T00:00:00Z</ValidFrom></TimeLimitation><TimeLimitation/></P>)",
         R"(<E crid="c"><TimeLimitation><ValidFrom>2024-01-01T00:00:00Z</ValidFrom></TimeLimitation><TimeLimitation/></E>)"},
        {R"(<P crid="c"><TimeLimitation><ValidFrom>x</ValidFrom></TimeLimitation></P>)", "error: Fail to parse date time in zulu format"},
    });
    // The child may be spelled Description or description and is written with the capital. A
    // Classifier alone does not make a reason, since the description is required.
    expect_rewritten<DerivedFrom>({
        {R"(<D crid="c"><DerivationReason><Description>a</Description></DerivationReason><DerivationReason><description>b</description></DerivationReason></D>)",
         R"(<E crid="c"><DerivationReason><Description>a</Description></DerivationReason><DerivationReason><Description>b</Description></DerivationReason></E>)"},
        {R"(<D><DerivationReason><Description>a</Description></DerivationReason></D>)", "error: missing field `@crid`"},
        {R"(<D crid="c"><DerivationReason><Classifier href="h"/></DerivationReason></D>)", "error: missing field `Description`"},
    });
    // Enum values are matched by case, so Magazine is refused where magazine is read.
    expect_rewritten<AggregationOf>({
        {R"(<A type="magazine"/>)", "error: missing field `AggregatedProgram`"},
        {R"(<A><AggregatedProgram crid="c"/></A>)", "error: missing field `@type`"},
        {R"(<A type="Magazine"><AggregatedProgram crid="c"/></A>)", "error: Fail to parse the enum"},
        {R"(<A type="magazine"><AggregatedProgram crid="c"/></A>)", R"(<E type="magazine"><AggregatedProgram crid="c"/></E>)"},
    });
    // The AVAttributes elements are collected around the MemberOf between them and written first,
    // and a file size of +42 loses its plus sign.
    expect_rewritten<InstanceDescription>({
        {"<I/>", "<E/>"},
        {R"(<I serviceInstanceID="s1"><AVAttributes/><MemberOf crid="a"/><AVAttributes><FileSize>+42</FileSize></AVAttributes></I>)",
         R"(<E serviceInstanceID="s1"><AVAttributes/><AVAttributes><FileSize>42</FileSize></AVAttributes><MemberOf crid="a"/></E>)"},
        {"<I><PurchaseList/><PurchaseList/></I>", "error: duplicate field `PurchaseList`"},
    });
    // primary and closed may come as attributes or as child elements and are written as attributes
    // in both cases. The duplicate error therefore names @primary even though the input repeats a
    // child. The language text itself may be absent.
    expect_rewritten<CaptionLanguage>({
        {R"(<C primary="true" closed="false">en</C>)", R"(<E primary="true" closed="false">en</E>)"},
        {"<C><primary>true</primary><closed>0</closed></C>", R"(<E primary="true" closed="false"/>)"},
        {"<C><primary>yes</primary></C>", "error: invalid type: string \"yes\", expected a boolean"},
        {"<C><primary>1</primary><primary>1</primary></C>", "error: duplicate field `@primary`"},
    });
    // The text follows two child elements that stand for attributes, and it still reads as the
    // language alone, without the words inside those children.
    expect_rewritten<SignLanguage>({
        {"<S><type>ABC</type><translation>1</translation>sgn</S>", R"(<E translation="true" type="ABC">sgn</E>)"},
    });
}

TEST(TvaTables, SharedReferenceRecords) {
    expect_rewritten<CRIDRef>({{"<P/>", "error: missing field `@crid`"}});
    // The value has to be in lower case, and the message differs from the one that yes gives for
    // booleans such as Closed.
    expect_rewritten<Flag>({
        {R"(<F value="false"/>)", R"(<E value="false"/>)"},
        {R"(<F value="TRUE"/>)", "error: \"TRUE\" is not a valid bool"},
        {"<F/>", "error: missing field `@value`"},
    });
    expect_rewritten<Keyword>({
        {R"(<K type="secondary" xml:lang="fr">mot</K>)", R"(<E xml:lang="fr" type="secondary">mot</E>)"},
        {R"(<K type="Main">x</K>)", "error: Fail to parse the enum"},
        {"<K/>", "error: missing field `$text`"},
    });
    expect_rewritten<ValidPeriod>({{"<V/>", "<E/>"}});
    expect_rewritten<TVAExtendedURI>({{R"(<D contentType="text/html">urn:page:1</D>)", R"(<E contentType="text/html">urn:page:1</E>)"}});
    // Format holds a choice, so an unknown child is an error that lists the allowed names, unlike
    // the unknown children that plain records skip.
    expect_rewritten<RelatedMaterial>({
        {R"(<R lang="en"><Format><StillPictureFormat verticalSize="1080" horizontalSize="1920" href="h"/></Format></R>)",
         R"(<E xml:lang="en"><Format><StillPictureFormat href="h" horizontalSize="1920" verticalSize="1080"/></Format></E>)"},
        {"<R><Format><Image/></Format></R>", "error: unknown variant `Image`, expected `AVAttributes` or `StillPictureFormat`"},
    });
    // Color may be given as element text but is written as a type attribute. The frame rate of
    // 29.97 comes back with the same digits.
    expect_rewritten<VideoAttributes>({
        {"<V><Color>blackAndWhite</Color><Scan>progressive</Scan><FrameRate>29.97</FrameRate></V>",
         R"(<E><Scan>progressive</Scan><Color type="blackAndWhite"/><FrameRate>29.97</FrameRate></E>)"},
        {"<V><Scan>Interlaced</Scan></V>", "error: Fail to parse the enum"},
    });
    // The text and a type child are mixed in one element: the child becomes the attribute, and the
    // ratio keeps only its own text.
    expect_rewritten<AspectRatio>({{R"(<A>4:3<type>publication</type></A>)", R"(<E type="publication">4:3</E>)"}});
    // An unknown child is dropped, but a second Name is an error, since a genre holds one name.
    expect_rewritten<Genre>({
        {R"(<G href="h" type="main"><Name>n</Name><Other/></G>)", R"(<E href="h" type="main"><Name>n</Name></E>)"},
        {R"(<G><Name>n</Name></G>)", "error: missing field `@href`"},
        {R"(<G href="h"><Name>a</Name><Name>b</Name></G>)", "error: duplicate field `Name`"},
    });
    expect_rewritten<Synopsis>({{R"(<S length="extended" xml:lang="en">t</S>)", R"(<E xml:lang="en" length="extended">t</E>)"}});
}

}  // namespace

namespace {

TEST(TvaTables, GroupInformationTable) {
    // The two children that a group must have, shared by the rows that test the attributes, so
    // that those rows cannot fail for want of a child.
    const std::string required = R"(<GroupType/><BasicDescription/>)";
    // An absent ordered is written as false here, while SegmentGroupInformation leaves it out.
    // GroupType keeps its xsi:type and value in this record, where the segment groups drop them.
    // Unknown children and attributes do not disturb the required ones that follow.
    expect_rewritten<GroupInformation>({
        {R"(<G groupId="g">)" + required + "</G>", R"(<E groupId="g" ordered="false"><GroupType/><BasicDescription/></E>)"},
        {R"(<G groupId="g" ordered="1" lang="en">)" + required + "</G>",
         R"(<E groupId="g" ordered="true" xml:lang="en"><GroupType/><BasicDescription/></E>)"},
        {R"(<G groupId="g" metadataOriginIDRef="m" fragmentVersion="2" numOfItems="4" fragmentId="f" foo="x"><Other/>)" + required + "</G>",
         R"(<E groupId="g" ordered="false" numOfItems="4" fragmentId="f" fragmentVersion="2" metadataOriginIDRef="m"><GroupType/><BasicDescription/></E>)"},
        {R"(<G groupId="g"><GroupType xsi:type="ProgramGroupTypeType" value="series"/><BasicDescription/></G>)",
         R"(<E groupId="g" ordered="false"><GroupType xsi:type="ProgramGroupTypeType" value="series"/><BasicDescription/></E>)"},
        {R"(<G groupId="g"><BasicDescription/></G>)", "error: missing field `GroupType`"},
        {R"(<G groupId="g"><GroupType/></G>)", "error: missing field `BasicDescription`"},
        {"<G>" + required + "</G>", "error: missing field `@groupId`"},
        {R"(<G groupId="g" ordered="yes">)" + required + "</G>", "error: \"yes\" is not a valid bool"},
    });
    expect_rewritten<GroupInformationTable>({{"<T/>", "<E/>"}});
}

// Every table of the programme description and every child of the root, filled, through the
// document's own writer and reader.
TEST(TvaTables, WholeDocumentRoundTrips) {
    TVAMain m = mpeg7_test::filled<TVAMain>(0);
    // The walk goes through optionals, lists and nested records, so one call on the root repairs
    // the time points inside the whole document.
    OneTimeUnit{}.fix(m);
    for (unsigned indent : {0u, 2u}) {
        auto x = m.to_xml(indent);
        ASSERT_TRUE(x.ok()) << x.error().message;
        // The check returns its findings as text, so comparing with an empty string prints them
        // when there are some.
        EXPECT_EQ(signalling::testing::namespace_errors(*x), "");
        auto back = TVAMain::parse(*x);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_TRUE(*back == m);
    }
    // A point holding both time units deep inside the document fails the document's writer.
    TVAMain one;
    // Each emplace creates the optional's value and returns a reference to it, so the chain builds
    // the path down to the segment list. The references stay valid because nothing above them is
    // replaced afterwards.
    auto& seg = one.program_description.emplace().segment_information_table.emplace().segment_list.emplace();
    auto& point = seg.segment_information.emplace_back().segment_locator.emplace().media_rel_incr_time_point.emplace();
    point.point.media_time_unit = "PT1S";
    point.media_time_unit = "PT1N25F";
    // The failure has to travel up from the nested time point to the document's result; writing
    // the rest without that element would count as success and fail this check.
    EXPECT_FALSE(one.to_xml().ok());
}

// Reads a whole sample file as bytes, without newline translation. The directory macro has to be
// supplied by the build. A file that cannot be opened gives an empty string and no error here, so
// the caller must check for emptiness.
std::string sample(const std::string& name) {
    std::ifstream in(std::string(SKERROW_SHARED_DIR) + "/samples/tva/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The schedule templates carry a placeholder for their day; a day (and, where a schedule's
// bound gives no zone, which an RFC 3339 time needs, UTC) makes them real documents.
std::string dated(std::string text) {
    const std::string bound = "DATE_TEMPLATE ", day = "DATE_TEMPLATE";
    // The search resumes at the place just replaced. The new text does not contain the
    // placeholder, so the loop moves on and ends.
    for (auto p = text.find(bound); p != std::string::npos; p = text.find(bound, p)) {
        text.replace(p, bound.size(), "2025-01-01T");
        // The next double quote closes the attribute value, and the character before it tells
        // whether a zone is there. A value that already ends in Z is left alone.
        auto q = text.find('"', p);
        if (q != std::string::npos && text[q - 1] != 'Z') text.insert(q, "Z");
    }
    // What is left now are placeholders without a space after them, which stand for a day alone.
    for (auto p = text.find(day); p != std::string::npos; p = text.find(day, p)) text.replace(p, day.size(), "2025-01-01");
    return text;
}

// Returns a reference into m, so the document has to outlive it. When a level is absent, the
// reference goes to an empty table that is static and therefore outlives the call; callers can
// test the size instead of a pointer.
const ProgramInformationTable& programmes(const TVAMain& m) {
    static const ProgramInformationTable none;
    return m.program_description && m.program_description->program_information_table
               ? *m.program_description->program_information_table
               : none;
}

// Gives the text of the first title, or an empty string when there is none, so that front() is not
// called on an empty list.
std::string title_of(const ProgramInformation& p) {
    return p.basic_description.title.empty() ? "" : p.basic_description.title.front().textual.text;
}

TEST(TvaTables, SampleDocumentsReadAndRoundTrip) {
    struct Want {
        std::string file;
        // True for a template: its raw text must fail to parse and is read again once the day is
        // filled in.
        bool needs_day;
        std::size_t programmes;
        std::string first_title;
        std::string first_genre;
        std::size_t schedule_events;  // in the first schedule
    };
    // The counts and names are facts of the sample files, so changing a sample means changing its
    // row. Events can outnumber programmes, as in the last row with one programme and two events.
    const std::vector<Want> wants = {
        {"nownext_2024_b3c0b15.xml", false, 2, "Bargain Hunt", "urn:dvb:metadata:cs:ContentSubject:2019:3", 2},
        {"nownext_2026_7fb557e.xml", false, 2, "Bargain Hunt", "urn:dvb:metadata:cs:ContentSubject:2019:3", 2},
        // Its one event stands directly in the location table, where no event belongs: skipped.
        {"extended_program_information_2024_b3c0b15.xml", false, 1, "Bargain Hunt", "urn:dvb:metadata:cs:ContentSubject:2019:3", 0},
        {"schedule_template_cgsid_1_2024_b3c0b15.xml", true, 18, "Alone", "urn:dvb:metadata:cs:ContentSubject:2019:2", 18},
        {"schedule_template_CMAF-1_2024_b3c0b15.xml", true, 1, "Tears of steel DASH HEVC only", "urn:dvb:metadata:cs:ContentSubject:2019:2", 2},
    };
    for (const auto& w : wants) {
        // Adds the file's name to each failure inside the loop body. An ASSERT that fails still
        // ends the whole test, so later samples are not read then.
        SCOPED_TRACE(w.file);
        std::string text = sample(w.file);
        // Catches a sample that could not be opened, which would otherwise look like a parse
        // error.
        ASSERT_FALSE(text.empty());
        if (w.needs_day) {
            EXPECT_FALSE(TVAMain::parse(text).ok());  // the placeholder is no date
            text = dated(text);
        }
        auto m = TVAMain::parse(text);
        ASSERT_TRUE(m.ok()) << m.error().message;
        // Refers into *m, which is not changed again in this pass, so the reference and the
        // addresses taken from it stay good.
        const auto& pit = programmes(*m);
        // Has to be an ASSERT: each row expects at least one programme, so passing it makes the
        // front() call below valid.
        ASSERT_EQ(pit.program_information.size(), w.programmes);
        const auto& first = pit.program_information.front();
        EXPECT_EQ(title_of(first), w.first_title);
        ASSERT_FALSE(first.basic_description.genre.empty());
        EXPECT_EQ(first.basic_description.genre.front().term.href, w.first_genre);
        // The program description is used without a test because a non-empty programme table was
        // found above, and that can only come from a document that has one.
        const auto& plt = m->program_description->program_location_table;
        // No location table and no schedule both count as zero events, which is what the row with
        // the misplaced event expects.
        std::size_t events = plt && !plt->schedule.empty() ? plt->schedule.front().schedule_event.size() : 0;
        EXPECT_EQ(events, w.schedule_events);
        // Events above zero prove that plt holds a table with a schedule, so the block may use
        // both directly.
        if (events) {
            // Every event's programme is described in the document.
            auto found = plt->schedule.front().get_programs(pit);
            EXPECT_FALSE(found.empty());
            // Compares addresses: the lookup by crid must return the entry inside pit and not a
            // copy. It also ties the first event of the schedule to the first programme of the
            // table.
            EXPECT_EQ(pit.find_program(plt->schedule.front().schedule_event.front().program.crid), &first);
        }
        // Compares records and not text, since the written form may differ from the sample in the
        // order of attributes, in defaults written out and in times turned to UTC.
        for (unsigned indent : {0u, 2u}) {
            auto x = m->to_xml(indent);
            ASSERT_TRUE(x.ok()) << x.error().message;
            EXPECT_EQ(signalling::testing::namespace_errors(*x), "");
            auto back = TVAMain::parse(*x);
            ASSERT_TRUE(back.ok()) << back.error().message;
            EXPECT_TRUE(*back == *m);
        }
    }
}

}  // namespace
