/*
 * Tests parse_local_entry on migration standard output, which gives the entry path or, as its
 * error, the unknown or the conflicting setup-state text. Only LF ends a line, and one CR just
 * before it is dropped. A line counts only when it starts with the exact upper-case prefix, and
 * its value must match a known path whole. An unlisted first entry line gives the unknown text
 * even when a valid one follows; a second entry line after a valid one gives the conflicting text.
 */
#include "local_startup/local_entry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vemtra {
namespace {

struct EntryCase {
  const char* what;
  std::string output;
  // Holds either the path or one of the two failure texts; the test tells them apart by comparing
  // against those texts.
  std::string expected;  // an entry path or a failure text
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.what; }

const std::string kUnknown(kUnknownLocalSetupState);
const std::string kConflicting(kConflictingLocalSetupState);

class ParseLocalEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ParseLocalEntry, GivesTheEntryPathOrTheFailureText) {
  const EntryCase& c = GetParam();
  const auto result = parse_local_entry(c.output);
  // The error converts to std::string, so success and failure are both compared against one
  // expected string.
  EXPECT_EQ(result ? std::string(*result) : std::string(result.error()), c.expected) << c.what;
  // A success must never carry a failure text, and every other expected string must come back as a
  // success.
  EXPECT_NE(result.has_value(), c.expected == kUnknown || c.expected == kConflicting) << c.what;
}

// A CR not followed by LF stays in the value, so "/business\r" and "/business\rnext" are unlisted,
// and U+FFFD bytes from invalid input are ordinary text on their own line.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLocalEntry,
    ::testing::Values(
        EntryCase{"each known page, LF", "VEMTRA_LOCAL_ENTRY=/business\n", "/business"},
        EntryCase{"connect", "VEMTRA_LOCAL_ENTRY=/business/connect\n", "/business/connect"},
        EntryCase{"new business", "VEMTRA_LOCAL_ENTRY=/account/business?new=1\n", "/account/business?new=1"},
        EntryCase{"register", "VEMTRA_LOCAL_ENTRY=/register?intent=business\n", "/register?intent=business"},
        EntryCase{"CR LF", "VEMTRA_LOCAL_ENTRY=/business\r\n", "/business"},
        EntryCase{"last line without a line feed", "VEMTRA_LOCAL_ENTRY=/business", "/business"},
        EntryCase{"CR without LF at the end stays in the value", "VEMTRA_LOCAL_ENTRY=/business\r", kUnknown},
        EntryCase{"a lone CR is no line break", "VEMTRA_LOCAL_ENTRY=/business\rnext\n", kUnknown},
        EntryCase{"other output around it", "Migrating...\nVEMTRA_LOCAL_ENTRY=/business/connect\ndone\n",
                  "/business/connect"},
        EntryCase{"leading space", " VEMTRA_LOCAL_ENTRY=/business\n", kUnknown},
        EntryCase{"lower-case prefix", "vemtra_local_entry=/business\n", kUnknown},
        EntryCase{"trailing space", "VEMTRA_LOCAL_ENTRY=/business \n", kUnknown},
        EntryCase{"empty value", "VEMTRA_LOCAL_ENTRY=\n", kUnknown},
        EntryCase{"the prefix alone without LF", "VEMTRA_LOCAL_ENTRY=", kUnknown},
        EntryCase{"a longer path", "VEMTRA_LOCAL_ENTRY=/business/connect/x\n", kUnknown},
        EntryCase{"prefix in the middle of a line", "say VEMTRA_LOCAL_ENTRY=/business\n", kUnknown},
        EntryCase{"empty output", "", kUnknown},
        EntryCase{"no entry line", "Schema up to date\n", kUnknown},
        EntryCase{"the same line twice", "VEMTRA_LOCAL_ENTRY=/business\nVEMTRA_LOCAL_ENTRY=/business\n",
                  kConflicting},
        EntryCase{"a second line with another value",
                  "VEMTRA_LOCAL_ENTRY=/business\nnoise\nVEMTRA_LOCAL_ENTRY=/register?intent=business\n",
                  kConflicting},
        EntryCase{"a second line with an unlisted value", "VEMTRA_LOCAL_ENTRY=/business\nVEMTRA_LOCAL_ENTRY=x",
                  kConflicting},
        EntryCase{"an unlisted first value wins over a valid later line",
                  "VEMTRA_LOCAL_ENTRY=/nowhere\nVEMTRA_LOCAL_ENTRY=/business\n", kUnknown},
        EntryCase{"U+FFFD from invalid bytes is just text", "\xEF\xBF\xBD\nVEMTRA_LOCAL_ENTRY=/business\n",
                  "/business"}));

}  // namespace
}  // namespace vemtra
