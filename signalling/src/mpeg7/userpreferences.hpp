// MPEG-7 user preferences: the root of a user's preference description (user identifier,
// filtering and search preferences, browsing preferences), the containers below it (creation,
// classification, source, summary), the conditions under which preferences hold (place, times
// with their recurrence, genre), and the user identifiers. Every container carries the
// description header flattened in and, last, "@preferenceValue" (see preferencevalues.hpp).
//
// Filtering and search preferences nest in themselves; the depth is bounded by the XML
// reader's nesting cap, so a hostile document cannot exhaust the stack.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/src/record.hpp"
#include "common/src/record_extern.hpp"
#include "signalling/src/iso8601.hpp"
#include "signalling/src/mpeg7/dstype.hpp"
#include "signalling/src/mpeg7/place.hpp"
#include "signalling/src/mpeg7/preferencevalues.hpp"
#include "signalling/src/mpeg7/termuse.hpp"
#include "signalling/src/mpeg7/textual.hpp"
#include "signalling/src/mpeg7/time.hpp"
#include "signalling/src/mpeg7/values.hpp"

namespace signalling::mpeg7 {

// The MPEG-7 three-valued choice (names, not booleans: "1" is no user choice).
enum class UserChoice : std::uint8_t { True, False, User };
// The texts stand in the order of the enumerators: True (0) beside "true", False (1) beside
// "false", User (2) beside "user". A change of order must be made in both places. The unnamed
// parameter only selects the overload for this enum.
constexpr std::array<std::string_view, 3> enum_texts(UserChoice) { return {"true", "false", "user"}; }

// None is a held value of its own, distinct from an empty `std::optional<Recurrence>`.
enum class Recurrence : std::uint8_t { None, Daily, Weekly, Monthly, Annually };
// The array length is written by hand. A new enumerator needs its text here and a larger count;
// with a larger count but no new text this still compiles and leaves an empty text at the end.
constexpr std::array<std::string_view, 5> enum_texts(Recurrence) { return {"none", "daily", "weekly", "monthly", "annually"}; }

// ---------------------------------------------------------------------------------------------
// User identifiers: `UserIdentifierMpeg7` names its user in "mpeg7:Name" (a `TextualMpeg7`),
// `UserIdentifier` in "Name" (a `Textual`); one table over the names.

namespace userprefs_detail {
// A tag that is never stored: BasicUserIdentifier takes its record name from `value`, the element
// name of the user's name from `name`, and the type of that member from `Text`.
struct UserIdentifierMpeg7Names {
    static constexpr std::string_view value = "UserIdentifierMpeg7";
    static constexpr std::string_view name = "mpeg7:Name";
    using Text = TextualMpeg7;
};
struct UserIdentifierNames {
    // The record name is the only thing that tells this kind from the other in the shared table
    // besides the element name and text type below.
    static constexpr std::string_view value = "UserIdentifier";
    // Here the main name is already the unprefixed one, so the alias "Name" in the shared table
    // adds a further spelling only for the other tag.
    static constexpr std::string_view name = "Name";
    using Text = Textual;
};
}  // namespace userprefs_detail

// Each tag gives a separate type, so a UserIdentifier cannot be assigned to a UserIdentifierMpeg7
// although both have the same two members.
template <class Names>
struct BasicUserIdentifier {
    // Held directly and without a default in the table, unlike `protected_`, which falls back to
    // True. `typename` is needed because the type depends on the template parameter.
    typename Names::Text name;
    UserChoice protected_ = UserChoice::True;

    static constexpr std::string_view record_name = Names::value;
    static constexpr auto fields() {
        using common::record::field;
        // The first name of a field is the one written, an alias is only read. A
        // `UserIdentifierMpeg7` read from a "Name" element is therefore written back with
        // "mpeg7:Name".
        return std::tuple{
            field(Names::name, &BasicUserIdentifier::name).alias("Name"),
            field("@protected", &BasicUserIdentifier::protected_).or_default(UserChoice::True),
        };
    }
    // Compares member by member, so both text types must be comparable themselves; BasicTextual
    // is, through its own defaulted operator.
    bool operator==(const BasicUserIdentifier&) const = default;
};
using UserIdentifierMpeg7 = BasicUserIdentifier<userprefs_detail::UserIdentifierMpeg7Names>;
using UserIdentifier = BasicUserIdentifier<userprefs_detail::UserIdentifierNames>;

// ---------------------------------------------------------------------------------------------
// Preference conditions.

// A time of a condition: an MPEG-7 time flattened in, with its recurrence ("none" when the
// element gives none) and number of recurrences.
struct PreferenceConditionTimeMpeg7 {
    // Flattened, so the time point and the durations stand directly in the condition's time
    // element beside the two attributes below. The aliases on TimeMpeg7's "$value" field are what
    // let its time point be found there.
    TimeMpeg7 time;
    // Empty only in a record built in code: an element without the attribute reads as
    // Recurrence::None. The two states compare as different.
    std::optional<Recurrence> recurrence;
    // Unsigned, so a negative count cannot be held. It is read independently of the recurrence and
    // has no default: without the attribute it stays empty.
    std::optional<std::uint64_t> num_of_recurrences;

    static constexpr std::string_view record_name = "PreferenceConditionTimeMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = PreferenceConditionTimeMpeg7;
        // `flat` reads the count in the attribute form, which fits here because
        // "@numOfRecurrences" is an attribute; counts held in child elements use `flat_text`
        // instead.
        return std::tuple{
            base(&R::time),
            field("@recurrence", &R::recurrence).read_default(Recurrence::None),
            field("@numOfRecurrences", &R::num_of_recurrences, flat<std::uint64_t>),
        };
    }
    bool operator==(const PreferenceConditionTimeMpeg7&) const = default;
};

// The fields of a condition, for any record R with `header`, `place` and `time`. Times are a
// list, as the schema has them.
template <class R>
constexpr auto preference_condition_fields() {
    using namespace common::record;
    // The members are found by name in R, so renaming `header`, `place` or `time` in one of the
    // condition records stops this from compiling. Each pointer belongs to R itself, so the
    // records need no common base class.
    return std::tuple{
        base(&R::header),
        field("mpeg7:Place", &R::place).alias("Place"),
        field("mpeg7:Time", &R::time).alias("Time"),
    };
}

// Where and when filtering and search preferences hold.
struct PreferenceConditionMpeg7 {
    DSTypeMpeg7 header;
    // A single place at most, while the times below are a list.
    std::optional<PlaceMpeg7> place;
    std::vector<PreferenceConditionTimeMpeg7> time;

    static constexpr std::string_view record_name = "PreferenceConditionMpeg7";
    // The record can pass itself as R because a member function's body is compiled with the class
    // complete.
    static constexpr auto fields() { return preference_condition_fields<PreferenceConditionMpeg7>(); }
    bool operator==(const PreferenceConditionMpeg7&) const = default;
};

// Where, when and for which genre browsing preferences hold.
struct BrowsingPreferencesConditionMpeg7 {
    DSTypeMpeg7 header;
    std::optional<PlaceMpeg7> place;
    std::vector<PreferenceConditionTimeMpeg7> time;
    // One plain term, unlike the `genre` of ClassificationPreferencesMpeg7, which is a list of
    // term preferences.
    std::optional<TermUseMpeg7> genre;

    static constexpr std::string_view record_name = "BrowsingPreferencesConditionMpeg7";
    static constexpr auto fields() {
        using R = BrowsingPreferencesConditionMpeg7;
        // Appends the genre to the shared entries: three (header, place, time) plus one give a
        // table of four, with the genre last. A field added to the shared function therefore shows
        // up in both condition records, ahead of the genre here.
        return std::tuple_cat(preference_condition_fields<R>(),
                              std::tuple{common::record::field("mpeg7:Genre", &R::genre).alias("Genre")});
    }
    bool operator==(const BrowsingPreferencesConditionMpeg7&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Browsing and summary preferences.

// The three durations are optional, as the schema has them (so what is written reads back);
// the maximum is the schema's "MaxSummaryDuration", "maxSummaryDuration" is read too.
struct SummaryPreferencesMpeg7 {
    DSTypeMpeg7 header;
    std::vector<SummaryTypePreferenceMpeg7> summary_type;
    std::vector<TextualPreferenceMpeg7> summary_theme;
    // The three durations are read independently of each other; the table does not compare the
    // minimum with the maximum.
    std::optional<Duration> summary_duration;
    std::optional<Duration> min_summary_duration;
    std::optional<Duration> max_summary_duration;
    // The six counts are optional, so a count that was not given stays distinct from a count of 0.
    std::optional<std::uint64_t> num_of_key_frames;
    std::optional<std::uint64_t> min_num_of_key_frames;
    std::optional<std::uint64_t> max_num_of_key_frames;
    std::optional<std::uint64_t> num_of_chars;
    std::optional<std::uint64_t> min_num_of_chars;
    std::optional<std::uint64_t> max_num_of_chars;
    // The helper that adds this field to the table is given only the record type, so the
    // containers that use it keep the same member name and type.
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "SummaryPreferencesMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = SummaryPreferencesMpeg7;
        // The durations and counts are child elements, not attributes, so they need codecs that
        // take an element's text. With "PT1M30S" in the SummaryDuration element, `child_duration`
        // gets that text and parses it to 90 seconds; text that is no duration fails the read
        // instead of leaving the member empty. `flat_text` does the same for numbers: "12" in
        // NumOfKeyFrames gives 12.
        return std::tuple{
            base(&R::header),
            field("mpeg7:SummaryType", &R::summary_type).alias("SummaryType"),
            field("mpeg7:SummaryTheme", &R::summary_theme).alias("SummaryTheme"),
            field("mpeg7:SummaryDuration", &R::summary_duration, child_duration).alias("SummaryDuration"),
            field("mpeg7:MinSummaryDuration", &R::min_summary_duration, child_duration).alias("MinSummaryDuration"),
            field("mpeg7:MaxSummaryDuration", &R::max_summary_duration, child_duration)
                .alias("MaxSummaryDuration")
                .alias("maxSummaryDuration"),
            field("mpeg7:NumOfKeyFrames", &R::num_of_key_frames, flat_text<std::uint64_t>).alias("NumOfKeyFrames"),
            field("mpeg7:MinNumOfKeyFrames", &R::min_num_of_key_frames, flat_text<std::uint64_t>).alias("MinNumOfKeyFrames"),
            field("mpeg7:MaxNumOfKeyFrames", &R::max_num_of_key_frames, flat_text<std::uint64_t>).alias("MaxNumOfKeyFrames"),
            field("mpeg7:NumOfChars", &R::num_of_chars, flat_text<std::uint64_t>).alias("NumOfChars"),
            field("mpeg7:MinNumOfChars", &R::min_num_of_chars, flat_text<std::uint64_t>).alias("MinNumOfChars"),
            field("mpeg7:MaxNumOfChars", &R::max_num_of_chars, flat_text<std::uint64_t>).alias("MaxNumOfChars"),
            preference_value_field<R>(),
        };
    }
    bool operator==(const SummaryPreferencesMpeg7&) const = default;
};

// "@protected" is "true" when the element gives none, and written only when held.
struct BrowsingPreferencesMpeg7 {
    DSTypeMpeg7 header;
    std::vector<SummaryPreferencesMpeg7> summary_preferences;
    // These conditions may name a genre; those of filtering and search preferences have a type
    // without one.
    std::vector<BrowsingPreferencesConditionMpeg7> preference_condition;
    // The trailing underscore is there because `protected` is a C++ keyword.
    std::optional<UserChoice> protected_;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "BrowsingPreferencesMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = BrowsingPreferencesMpeg7;
        // `read_default` acts on reading only. A record built in code with `protected_` empty is
        // written without the attribute and reads back holding True, so it does not compare equal
        // to the one that was written. Where `or_default` is used on a plain member, no such empty
        // state exists.
        return std::tuple{
            base(&R::header),
            field("mpeg7:SummaryPreferences", &R::summary_preferences).alias("SummaryPreferences"),
            field("mpeg7:PreferenceCondition", &R::preference_condition).alias("PreferenceCondition"),
            field("@protected", &R::protected_).read_default(UserChoice::True),
            preference_value_field<R>(),
        };
    }
    bool operator==(const BrowsingPreferencesMpeg7&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Filtering and search preferences and their containers.

struct CreationPreferencesMpeg7 {
    DSTypeMpeg7 header;
    std::vector<TitlePreferenceMpeg7> title;
    std::vector<CreatorPreferenceMpeg7> creator;
    std::vector<TextualPreferenceMpeg7> keyword;
    std::vector<PlacePreferenceMpeg7> location;
    // Time preferences have a TimeMpeg7 flattened in, so the values of that time are read from
    // entries set aside by the preference; the codecs in values.hpp exist for this case.
    std::vector<TimePreferenceMpeg7> date_period;
    std::vector<TermUsePreferenceMpeg7> tool;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "CreationPreferencesMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = CreationPreferencesMpeg7;
        // The prefixed names are the ones written and the unprefixed ones are aliases for reading:
        // a "Title" element fills `title` and goes out as "mpeg7:Title". A new field needs both
        // spellings to be read in either form.
        return std::tuple{
            base(&R::header),
            field("mpeg7:Title", &R::title).alias("Title"),
            field("mpeg7:Creator", &R::creator).alias("Creator"),
            field("mpeg7:Keyword", &R::keyword).alias("Keyword"),
            field("mpeg7:Location", &R::location).alias("Location"),
            field("mpeg7:DatePeriod", &R::date_period).alias("DatePeriod"),
            field("mpeg7:Tool", &R::tool).alias("Tool"),
            preference_value_field<R>(),
        };
    }
    // Lists compare item by item in order, so the same keywords in another order make two
    // preferences unequal.
    bool operator==(const CreationPreferencesMpeg7&) const = default;
};

// Classification preferences. "Language" (extended languages) is the schema's; language
// formats take the extended language form too, which reads the schema's plain codes.
struct ClassificationPreferencesMpeg7 {
    DSTypeMpeg7 header;
    std::vector<StringPreferenceMpeg7> country;
    std::vector<TimePreferenceMpeg7> date_period;
    std::vector<ExtendedLanguagePreferenceMpeg7> language_format;
    std::vector<ExtendedLanguagePreferenceMpeg7> language;
    // Caption languages are string preferences, not the extended language form of the two lists
    // above.
    std::vector<StringPreferenceMpeg7> caption_language;
    std::vector<TermUsePreferenceMpeg7> form;
    std::vector<TermUsePreferenceMpeg7> genre;
    std::vector<TextualPreferenceMpeg7> subject;
    std::vector<ReviewPreferenceMpeg7> review;
    std::vector<ParentalGuidancePreferenceMpeg7> parental_guidance;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "ClassificationPreferencesMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = ClassificationPreferencesMpeg7;
        // Several lists share one item type: language format with language, form with genre,
        // country with caption language. Swapping the member pointers within such a pair would
        // still compile and would put values in the wrong list, so check the name against the
        // member when editing.
        return std::tuple{
            base(&R::header),
            field("mpeg7:Country", &R::country).alias("Country"),
            field("mpeg7:DatePeriod", &R::date_period).alias("DatePeriod"),
            field("mpeg7:LanguageFormat", &R::language_format).alias("LanguageFormat"),
            field("mpeg7:Language", &R::language).alias("Language"),
            field("mpeg7:CaptionLanguage", &R::caption_language).alias("CaptionLanguage"),
            field("mpeg7:Form", &R::form).alias("Form"),
            field("mpeg7:Genre", &R::genre).alias("Genre"),
            field("mpeg7:Subject", &R::subject).alias("Subject"),
            field("mpeg7:Review", &R::review).alias("Review"),
            field("mpeg7:ParentalGuidance", &R::parental_guidance).alias("ParentalGuidance"),
            preference_value_field<R>(),
        };
    }
    bool operator==(const ClassificationPreferencesMpeg7&) const = default;
};

// Preferences about where content comes from: its dissemination, the disseminator and the media
// format, with three yes-or-no wishes held as attributes.
struct SourcePreferencesMpeg7 {
    DSTypeMpeg7 header;
    std::vector<TermUsePreferenceMpeg7> dissemination_format;
    std::vector<TextualPreferenceMpeg7> dissemination_source;
    std::vector<PlacePreferenceMpeg7> dissemination_location;
    std::vector<TimePreferenceMpeg7> dissemination_date;
    std::vector<MediaAgentPreferenceMpeg7> disseminator;
    std::vector<MediaFormatPreferenceMpeg7> media_format;
    // These three flags have three states. `noRepeat="false"` holds false, while an element
    // without the attribute leaves the member empty, since the table gives no default. Test for a
    // value before reading the flag.
    std::optional<bool> no_repeat;
    std::optional<bool> no_encryption;
    std::optional<bool> no_pay_per_use;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "SourcePreferencesMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = SourcePreferencesMpeg7;
        // The flags use `flat<bool>` because they are attributes, and an absent one is not filled
        // in as false.
        return std::tuple{
            base(&R::header),
            field("mpeg7:DisseminationFormat", &R::dissemination_format).alias("DisseminationFormat"),
            field("mpeg7:DisseminationSource", &R::dissemination_source).alias("DisseminationSource"),
            field("mpeg7:DisseminationLocation", &R::dissemination_location).alias("DisseminationLocation"),
            field("mpeg7:DisseminationDate", &R::dissemination_date).alias("DisseminationDate"),
            field("mpeg7:Disseminator", &R::disseminator).alias("Disseminator"),
            field("mpeg7:MediaFormat", &R::media_format).alias("MediaFormat"),
            field("@noRepeat", &R::no_repeat, flat<bool>),
            field("@noEncryption", &R::no_encryption, flat<bool>),
            field("@noPayPerUse", &R::no_pay_per_use, flat<bool>),
            preference_value_field<R>(),
        };
    }
    bool operator==(const SourcePreferencesMpeg7&) const = default;
};

// Filtering and search preferences, nesting in themselves. "@protected" is always held
// ("true" when the element gives none) and always written.
struct FilteringAndSearchPreferencesMpeg7 {
    DSTypeMpeg7 header;
    std::vector<CreationPreferencesMpeg7> creation_preferences;
    std::vector<ClassificationPreferencesMpeg7> classification_preferences;
    std::vector<SourcePreferencesMpeg7> source_preferences;
    std::vector<PreferenceConditionMpeg7> preference_condition;
    // A vector may be declared with an item type that is not complete yet, as this record is at
    // this point; a `std::optional` of the record could not be. An empty list ends the nesting.
    std::vector<FilteringAndSearchPreferencesMpeg7> filtering_and_search_preferences;
    UserChoice protected_ = UserChoice::True;
    std::optional<std::int64_t> preference_value;

    static constexpr std::string_view record_name = "FilteringAndSearchPreferencesMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = FilteringAndSearchPreferencesMpeg7;
        // `fields()` has a deduced return type, so nothing may depend on this table while it is
        // still being formed. `self_nested<R>` names the engine's nested codec only inside its
        // member functions, which are compiled when used, after the table is known. Dropping it in
        // favour of the default codec would bring that dependency back.
        return std::tuple{
            base(&R::header),
            field("mpeg7:CreationPreferences", &R::creation_preferences).alias("CreationPreferences"),
            field("mpeg7:ClassificationPreferences", &R::classification_preferences).alias("ClassificationPreferences"),
            field("mpeg7:SourcePreferences", &R::source_preferences).alias("SourcePreferences"),
            field("mpeg7:PreferenceCondition", &R::preference_condition).alias("PreferenceCondition"),
            field("mpeg7:FilteringAndSearchPreferences", &R::filtering_and_search_preferences, self_nested<R>)
                .alias("FilteringAndSearchPreferences"),
            field("@protected", &R::protected_).or_default(UserChoice::True),
            preference_value_field<R>(),
        };
    }
    // Compares nested preferences too, so the work and the recursion depth grow with the nesting.
    bool operator==(const FilteringAndSearchPreferencesMpeg7&) const = default;
};

// ---------------------------------------------------------------------------------------------
// The root: one user's preferences. "@allowAutomaticUpdate" is "false" when the element gives
// none, and always written.

struct UserPreferencesMpeg7 {
    DSTypeMpeg7 header;
    // The kind whose user name is written as "mpeg7:Name". It may be absent, and then no user is
    // named.
    std::optional<UserIdentifierMpeg7> user_identifier;
    std::vector<FilteringAndSearchPreferencesMpeg7> filtering_and_search_preferences;
    std::vector<BrowsingPreferencesMpeg7> browsing_preferences;
    // Starts as False, the opposite of the `protected_` members that default to True; the initial
    // value here and the `or_default` in the table must stay the same, or a record built in code
    // would differ from one read without the attribute.
    UserChoice allow_automatic_update = UserChoice::False;

    static constexpr std::string_view record_name = "UserPreferencesMpeg7";
    static constexpr auto fields() {
        using namespace common::record;
        using R = UserPreferencesMpeg7;
        // The nested preferences need no `self_nested` here, because their record and its table
        // are complete by now. Unlike the preference containers below it, the root has no
        // preference value.
        return std::tuple{
            base(&R::header),
            field("mpeg7:UserIdentifier", &R::user_identifier).alias("UserIdentifier"),
            field("mpeg7:FilteringAndSearchPreferences", &R::filtering_and_search_preferences)
                .alias("FilteringAndSearchPreferences"),
            field("mpeg7:BrowsingPreferences", &R::browsing_preferences).alias("BrowsingPreferences"),
            field("@allowAutomaticUpdate", &R::allow_automatic_update).or_default(UserChoice::False),
        };
    }
    bool operator==(const UserPreferencesMpeg7&) const = default;
};

}  // namespace signalling::mpeg7

// Every line here has its RECORD_INSTANTIATE in userpreferences.cpp, and a new record needs both.
// They stand outside the namespace and so use qualified names.
RECORD_EXTERN(signalling::mpeg7::UserIdentifierMpeg7);
RECORD_EXTERN(signalling::mpeg7::UserIdentifier);
RECORD_EXTERN(signalling::mpeg7::PreferenceConditionTimeMpeg7);
RECORD_EXTERN(signalling::mpeg7::PreferenceConditionMpeg7);
RECORD_EXTERN(signalling::mpeg7::BrowsingPreferencesConditionMpeg7);
RECORD_EXTERN(signalling::mpeg7::SummaryPreferencesMpeg7);
RECORD_EXTERN(signalling::mpeg7::BrowsingPreferencesMpeg7);
RECORD_EXTERN(signalling::mpeg7::CreationPreferencesMpeg7);
RECORD_EXTERN(signalling::mpeg7::ClassificationPreferencesMpeg7);
RECORD_EXTERN(signalling::mpeg7::SourcePreferencesMpeg7);
RECORD_EXTERN(signalling::mpeg7::FilteringAndSearchPreferencesMpeg7);
RECORD_EXTERN(signalling::mpeg7::UserPreferencesMpeg7);
