// The three kinds of address conflict, one row per round: the conflicts
// known before it, the replies it heard, and what is known while it runs and
// once it has ended.

#include "app/address_conflicts.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

constexpr auto kTwoAddresses = ConflictKind::MacAtTwoAddresses;
constexpr auto kTwoMacs = ConflictKind::AddressOfTwoMacs;
constexpr auto kOwn = ConflictKind::OwnAddress;
constexpr auto kOrdinary = HeardAs::Ordinary;
constexpr auto kOwnAddress = HeardAs::OwnAddress;
constexpr auto kElsewhere = HeardAs::Elsewhere;

using Conflicts = std::vector<AddressConflict>;

} // namespace

TEST(AddressConflicts, RoundsBeginAndSettleConflicts) {
    const AddressConflict copied{kTwoAddresses, {"m1"}, {"10.0.0.1", "10.0.0.2"}};
    const AddressConflict duplicated{kTwoMacs, {"m1", "m2"}, {"10.0.0.1"}};
    const AddressConflict own{kOwn, {"m3"}, {"10.0.0.254"}};
    struct Case {
        const char* what;
        Conflicts known;
        std::vector<HeardReply> heard;
        Conflicts during;
        Conflicts after;
    };
    const Case cases[] = {
            {"one MAC at one address, twice: nothing",
             {},
             {{"m1", "10.0.0.1", kOrdinary}, {"m1", "10.0.0.1", kOrdinary}},
             {},
             {}},
            {"one MAC from two addresses",
             {},
             {{"m1", "10.0.0.1", kOrdinary}, {"m1", "10.0.0.2", kOrdinary}},
             {copied},
             {copied}},
            {"two MACs at one address",
             {},
             {{"m1", "10.0.0.1", kOrdinary}, {"m2", "10.0.0.1", kOrdinary}},
             {duplicated},
             {duplicated}},
            {"a switch with this computer's address",
             {},
             {{"m3", "10.0.0.254", kOwnAddress}},
             {own},
             {own}},
            {"a reply that its sender does not back shows nothing",
             {},
             {{"m1", "10.0.0.1", kOrdinary},
              {"m1", "10.0.0.2", kElsewhere},
              {"m2", "10.0.0.1", kElsewhere}},
             {},
             {}},
            {"heard clean: each conflict ends with the round",
             {copied, duplicated, own},
             {{"m1", "10.0.0.1", kOrdinary}, {"m3", "10.0.0.3", kOrdinary}},
             {copied, duplicated, own},
             {}},
            {"not heard at all: nothing settles",
             {copied, duplicated, own},
             {{"m9", "10.0.0.9", kOrdinary}},
             {copied, duplicated, own},
             {copied, duplicated, own}},
            {"heard again with it: kept",
             {copied},
             {{"m1", "10.0.0.2", kOrdinary}, {"m1", "10.0.0.1", kOrdinary}},
             {{kTwoAddresses, {"m1"}, {"10.0.0.2", "10.0.0.1"}}},
             {{kTwoAddresses, {"m1"}, {"10.0.0.2", "10.0.0.1"}}}},
            {"a third MAC at the address widens it",
             {duplicated},
             {{"m1", "10.0.0.1", kOrdinary},
              {"m2", "10.0.0.1", kOrdinary},
              {"m4", "10.0.0.1", kOrdinary}},
             {{kTwoMacs, {"m1", "m2", "m4"}, {"10.0.0.1"}}},
             {{kTwoMacs, {"m1", "m2", "m4"}, {"10.0.0.1"}}}},
            {"own address and an ordinary one: still own",
             {own},
             {{"m3", "10.0.0.3", kOrdinary}, {"m3", "10.0.0.254", kOwnAddress}},
             {own},
             {own}},
            {"a copied MAC at a duplicated address is both",
             {},
             {{"m1", "10.0.0.1", kOrdinary},
              {"m2", "10.0.0.1", kOrdinary},
              {"m1", "10.0.0.2", kOrdinary}},
             {duplicated, copied},
             {duplicated, copied}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConflictRound round;
        for (const HeardReply& r : c.heard) {
            round.note(r);
        }
        EXPECT_EQ(combineConflicts(c.known, round, false), c.during);
        EXPECT_EQ(combineConflicts(c.known, round, true), c.after);
    }
}

TEST(AddressConflicts, TextsNameTheMacFirst) {
    EXPECT_EQ(conflictText({kTwoAddresses, {"02c0f2000043"}, {"10.9.0.43", "10.9.0.44"}}),
              "02c0f2000043 answers from 2 addresses: 10.9.0.43 and 10.9.0.44");
    EXPECT_EQ(conflictText(
                      {kTwoMacs, {"02c0f2000043", "02c0f2000099", "02c0f20000aa"}, {"10.9.0.43"}}),
              "02c0f2000043, 02c0f2000099 and 02c0f20000aa answer at one address: 10.9.0.43");
    EXPECT_EQ(conflictText({kOwn, {"02c0f2000077"}, {"10.9.0.1"}}),
              "02c0f2000077 answers with an address of this computer: 10.9.0.1");
}

TEST(AddressConflicts, ARowIsConcernedByItsMacOrByItsDuplicatedAddress) {
    const AddressConflict duplicated{kTwoMacs, {"m1", "m2"}, {"10.0.0.1"}};
    const AddressConflict copied{kTwoAddresses, {"m1"}, {"10.0.0.1", "10.0.0.2"}};
    EXPECT_TRUE(concerns(duplicated, "m2", "10.0.0.7"));
    EXPECT_TRUE(concerns(duplicated, "", "10.0.0.1")); // added by address, not answered yet
    EXPECT_FALSE(concerns(duplicated, "m3", "10.0.0.2"));
    EXPECT_FALSE(
            concerns(copied, "m3", "10.0.0.2")); // its address alone is not this kind's subject
    EXPECT_TRUE(concerns(copied, "m1", "10.0.0.1"));
}
